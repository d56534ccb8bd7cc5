// Analysis: the live run's sound at the sink and its picture on the screen are each placed on
// the timeline of a --record run of the same program (sample- and frame-exact, in step by
// construction) by cross-correlation in windows of 3 s: the sound by its loudness envelope, the
// picture by its mean brightness, both in 1 ms bins. In each window the picture's shift less the
// sound's is how late the picture is against the sound there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/png.h"
#include "sync_probe/probe.h"

namespace {

constexpr double RefreshHz = 25175000.0 / 359200.0;
constexpr double FrameMs = 1000.0 / RefreshHz;
constexpr int WindowMs = 1500;
// An event's picture: the frames this far either side of the one that first shows it.
constexpr size_t EventSideFrames = 4;
// The picture is looked for this close to the sound: its animations repeat, the sound does not.
constexpr long PictureSearchMs = 80;

std::vector<int16_t> ReadPcm(const std::string& path, size_t skip) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < skip) return {};
    std::vector<int16_t> pcm((bytes.size() - skip) / 2);
    std::memcpy(pcm.data(), bytes.data() + skip, pcm.size() * 2);
    return pcm;
}

// Loudness in 1 ms bins of a stereo stream whose frame f is at `ms_of(f)`.
template <typename MsOf>
std::vector<double> Envelope(const std::vector<int16_t>& pcm, MsOf ms_of, size_t bins) {
    std::vector<double> sum(bins, 0), count(bins, 0);
    for (size_t f = 0; f + 1 < pcm.size(); f += 2) {
        double ms = ms_of(f / 2);
        if (ms < 0) continue;
        size_t bin = static_cast<size_t>(ms);
        if (bin >= bins) break;
        sum[bin] += std::abs(static_cast<double>(pcm[f]) + pcm[f + 1]);
        count[bin] += 1;
    }
    for (size_t i = 0; i < bins; ++i) sum[i] = count[i] > 0 ? sum[i] / count[i] : 0;
    return sum;
}

// Pearson correlation of a[i0, i0+n) against b[i0+shift, ...).
double Correlation(const std::vector<double>& a, const std::vector<double>& b, long i0, long n,
                   long shift) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    long used = 0;
    for (long i = i0; i < i0 + n; ++i) {
        long j = i + shift;
        if (i < 0 || j < 0 || i >= static_cast<long>(a.size()) || j >= static_cast<long>(b.size())) {
            continue;
        }
        sa += a[i];
        sb += b[j];
        saa += a[i] * a[i];
        sbb += b[j] * b[j];
        sab += a[i] * b[j];
        ++used;
    }
    if (used < n / 2) return -2;
    double va = saa - sa * sa / used, vb = sbb - sb * sb / used;
    if (va <= 1e-9 || vb <= 1e-9) return -2;
    return (sab - sa * sb / used) / std::sqrt(va * vb);
}

struct Peak {
    double shift = 0;
    double score = -2;
};

// The best shift in [lo, hi] by `step`, refined to a fraction of a bin.
Peak BestShift(const std::vector<double>& a, const std::vector<double>& b, long i0, long n,
               long lo, long hi, long step) {
    Peak best;
    long at = lo;
    for (long s = lo; s <= hi; s += step) {
        double c = Correlation(a, b, i0, n, s);
        if (c > best.score) {
            best.score = c;
            at = s;
        }
    }
    best.shift = static_cast<double>(at);
    if (step == 1) {
        double l = Correlation(a, b, i0, n, at - 1), r = Correlation(a, b, i0, n, at + 1);
        double d = l - 2 * best.score + r;
        if (l > -2 && r > -2 && d < 0) best.shift += 0.5 * (l - r) / d;
    }
    return best;
}

// The same over several channels (the picture's grid cells): the mean of their correlations,
// channels without change in the window left out.
using Channels = std::vector<std::vector<double>>;

Peak BestShiftOf(const Channels& a, const Channels& b, long i0, long n, long lo, long hi) {
    auto score = [&](long s) {
        double total = 0;
        int used = 0;
        for (size_t c = 0; c < a.size(); ++c) {
            double r = Correlation(a[c], b[c], i0, n, s);
            if (r > -2) total += r, ++used;
        }
        return used > 0 ? total / used : -2;
    };
    Peak best;
    long at = lo;
    for (long s = lo; s <= hi; ++s) {
        double c = score(s);
        if (c > best.score) best.score = c, at = s;
    }
    best.shift = static_cast<double>(at);
    double l = score(at - 1), r = score(at + 1), d = l - 2 * best.score + r;
    if (l > -2 && r > -2 && d < 0) best.shift += 0.5 * (l - r) / d;
    return best;
}

// The cells the event itself changes: a step between the frames just before the one that first
// shows it and the frames from it on, large against each side's own motion. The title's
// animation moves every refresh from its scene's start, while a text that arrives stands still
// once it is there; so only the text's cells say when the text arrived.
std::vector<size_t> EventCells(const Channels& frame_cells, size_t k) {
    std::vector<size_t> cells;
    size_t frames = frame_cells.empty() ? 0 : frame_cells[0].size();
    if (k < EventSideFrames || k + EventSideFrames > frames) return cells;
    for (size_t c = 0; c < frame_cells.size(); ++c) {
        const std::vector<double>& v = frame_cells[c];
        auto side = [&](size_t from, double& mean, double& range) {
            double lo = v[from], hi = v[from], sum = 0;
            for (size_t i = from; i < from + EventSideFrames; ++i) {
                lo = std::min(lo, v[i]), hi = std::max(hi, v[i]), sum += v[i];
            }
            mean = sum / EventSideFrames, range = hi - lo;
        };
        double before = 0, before_range = 0, after = 0, after_range = 0;
        side(k - EventSideFrames, before, before_range);
        side(k, after, after_range);
        double step = std::abs(after - before);
        // Brightness runs 0 to 2040: a step of 16 is about one palette step of a whole cell.
        if (step > 16 && step > 3 * (before_range + after_range)) cells.push_back(c);
    }
    return cells;
}

std::vector<double> Downsample(const std::vector<double>& v, size_t k) {
    std::vector<double> out(v.size() / k, 0);
    for (size_t i = 0; i < out.size(); ++i) {
        for (size_t j = 0; j < k; ++j) out[i] += v[i * k + j];
        out[i] /= static_cast<double>(k);
    }
    return out;
}

void Report(const std::string& label, std::vector<double> offsets) {
    if (offsets.empty()) {
        std::printf("%s: no measurable windows\n", label.c_str());
        return;
    }
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[sorted.size() / 2];
    double worst = 0;
    for (double o : offsets) worst = std::max(worst, std::abs(o));
    std::printf("%s: %zu events, picture after sound: median %+.1f ms, worst %.1f ms "
                "(range %+.1f .. %+.1f)\n",
                label.c_str(), offsets.size(), median, worst, sorted.front(), sorted.back());
}

// The timeline events of a --record run's log that follow a new answer of the query: where
// the frame showing each appears (the refresh after the query) and where its row began.
struct TimelineEvent {
    double shown_ms = 0;
    double row_ms = 0;
};

std::vector<TimelineEvent> ReadEvents(const std::string& diag_path, double refresh_hz) {
    std::ifstream in(diag_path);
    std::string line;
    std::map<std::pair<int, int>, double> row_start;
    std::vector<TimelineEvent> events;
    double frame_ms = 1000.0 / refresh_hz;
    int last_position = -2, last_row = -2;
    auto number = [](const std::string& text, const std::string& name) {
        size_t at = text.find(" " + name + "=");
        return at == std::string::npos ? -1e9 : std::atof(text.c_str() + at + name.size() + 2);
    };
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    // A row is logged once heard, which is after the frame that shows it was drawn.
    for (const std::string& l : lines) {
        std::string text = l.substr(l.find(' ') + 1);
        if (text.rfind("row audible", 0) != 0) continue;
        row_start.emplace(std::make_pair(static_cast<int>(number(text, "position")),
                                         static_cast<int>(number(text, "row"))),
                          number(text, "at_ms"));
    }
    for (const std::string& l : lines) {
        double ms = std::atof(l.c_str());
        std::string text = l.substr(l.find(' ') + 1);
        if (text.rfind("row ", 0) == 0 || number(text, "scene") < -1e8) continue;
        int position = static_cast<int>(number(text, "position"));
        int row = static_cast<int>(number(text, "row"));
        bool fresh = position != last_position || row != last_row;
        last_position = position, last_row = row;
        if (!fresh || position < 0) continue;
        auto start = row_start.find({position, row});
        if (start == row_start.end()) continue;
        // The log rounds the clock to a sample: a query at a refresh's start must not fall
        // before it.
        double shown = (std::floor(ms / frame_ms + 0.01) + 1) * frame_ms;
        if (std::getenv("K5_SYNC_VERBOSE") != nullptr) {
            std::printf("%s -> %.2f\n", text.c_str(), shown - start->second);
        }
        events.push_back({shown, start->second});
    }
    return events;
}

}  // namespace

int Analyse(const std::string& record_dir, const std::string& record_log,
            const std::string& capture_dir, const std::string& label) {
    // The recording: its audio and the brightness of each frame.
    std::vector<int16_t> rec_audio = ReadPcm(record_dir + "/audio.wav", 44);
    Channels frame_cells(GridCells);
    size_t frames = 0;
    for (int k = 0;; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%06d.png", k);
        PalettedImage image;
        std::string error;
        if (!ReadPalettedPng(record_dir + name, image, &error)) break;
        double cells[GridCells] = {};
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint8_t* c = &image.palette[3 * image.pixels[y * 320 + x]];
                cells[(y * GridRows / 200) * GridCols + x * GridCols / 320] +=
                    2.0 * c[0] + 5.0 * c[1] + c[2];
            }
        }
        for (int c = 0; c < GridCells; ++c) frame_cells[c].push_back(cells[c] / (10.0 * 10.0));
        ++frames;
    }
    size_t rec_bins = std::min(rec_audio.size() / 2 * 1000 / 44100,
                               static_cast<size_t>(static_cast<double>(frames) * FrameMs));
    if (rec_bins < 2 * WindowMs) {
        std::fprintf(stderr, "sync_probe: the recording is too short\n");
        return 1;
    }
    std::vector<double> rec_env =
        Envelope(rec_audio, [](size_t f) { return static_cast<double>(f) * 1000 / 44100; }, rec_bins);
    // The capture: when each of the monitor's samples played at the sink (a line through the
    // stream clock's readings), and the screen's grid.
    std::vector<int16_t> sink = ReadPcm(capture_dir + "/sink.raw", 0);
    std::ifstream times(capture_dir + "/sink.times");
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    double u = 0, t = 0, last_u = -1;
    while (times >> u >> t) {
        if (u <= last_u) continue;  // the clock stands while the sink is suspended
        last_u = u;
        n += 1, sx += u, sy += t, sxx += u * u, sxy += u * t;
    }
    if (n < 10) {
        std::fprintf(stderr, "sync_probe: no sound was captured\n");
        return 1;
    }
    double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // ns per stream microsecond
    double origin = (sy - slope * sx) / n;                      // ns when stream time 0 played
    auto played_ns = [&](size_t frame) {
        return origin + slope * static_cast<double>(frame) * 1e6 / 44100;
    };
    std::vector<std::vector<double>> screen;
    {
        std::ifstream screen_file(capture_dir + "/screen.bin", std::ios::binary);
        int64_t at = 0;
        float cells[GridCells];
        while (screen_file.read(reinterpret_cast<char*>(&at), sizeof at) &&
               screen_file.read(reinterpret_cast<char*>(cells), sizeof cells)) {
            std::vector<double> v(1 + GridCells);
            v[0] = static_cast<double>(at);
            for (int c = 0; c < GridCells; ++c) v[1 + c] = cells[c];
            screen.push_back(std::move(v));
        }
    }
    if (screen.empty()) {
        std::fprintf(stderr, "sync_probe: the screen never changed\n");
        return 1;
    }
    double t0 = std::min(played_ns(0), screen.front()[0]);
    size_t live_bins = static_cast<size_t>((played_ns(sink.size() / 2) - t0) / 1e6) + 1;
    std::vector<double> live_env =
        Envelope(sink, [&](size_t fr) { return (played_ns(fr) - t0) / 1e6; }, live_bins);
    // The picture in 1 ms bins, the recording's and the screen's, only where an event is.
    auto rec_pic = [&](const std::vector<size_t>& cells, long from, long n) {
        Channels out(cells.size(), std::vector<double>(static_cast<size_t>(n)));
        for (long i = 0; i < n; ++i) {
            size_t k = std::min(frames - 1, static_cast<size_t>(static_cast<double>(from + i) / FrameMs));
            for (size_t c = 0; c < cells.size(); ++c) out[c][i] = frame_cells[cells[c]][k];
        }
        return out;
    };
    auto live_pic = [&](const std::vector<size_t>& cells, long from, long n) {
        Channels out(cells.size(), std::vector<double>(static_cast<size_t>(n)));
        auto it = screen.begin();
        for (long j = 0; j < n; ++j) {
            double at = t0 + static_cast<double>(from + j) * 1e6;
            while (std::next(it) != screen.end() && (*std::next(it))[0] <= at) ++it;
            for (size_t c = 0; c < cells.size(); ++c) out[c][j] = (*it)[1 + cells[c]];
        }
        return out;
    };

    // Where the recording sits in the capture, roughly (10 ms bins), then window by window.
    std::vector<double> rec10 = Downsample(rec_env, 10), live10 = Downsample(live_env, 10);
    Peak coarse = BestShift(rec10, live10, 0, static_cast<long>(rec10.size()),
                            -static_cast<long>(rec10.size()), static_cast<long>(live10.size()), 1);
    long base = static_cast<long>(coarse.shift) * 10;
    std::vector<double> offsets;
    FILE* detail = std::fopen((capture_dir + "/windows.txt").c_str(), "w");
    // Each musical event of the recording: its sound placed by 1.5 s of music around it, its
    // picture by the cells it changes in the frames around the one that first shows it, looked
    // for near the sound.
    for (const TimelineEvent& e : ReadEvents(record_log, RefreshHz)) {
        long sound_from = static_cast<long>(e.row_ms) - WindowMs / 2;
        long side_ms = static_cast<long>(std::ceil(EventSideFrames * FrameMs));
        long picture_from = static_cast<long>(e.shown_ms) - side_ms;
        size_t shown_frame = static_cast<size_t>(std::lround(e.shown_ms / FrameMs));
        std::vector<size_t> cells = EventCells(frame_cells, shown_frame);
        if (sound_from < 0 || picture_from < 0 ||
            sound_from + WindowMs > static_cast<long>(rec_bins)) {
            continue;
        }
        Peak sound = BestShift(rec_env, live_env, sound_from, WindowMs, base - 2500, base + 2500, 1);
        long near = static_cast<long>(std::lround(sound.shift));
        Peak picture;
        if (!cells.empty()) {
            long live_from = picture_from + near - PictureSearchMs - 1;
            picture = BestShiftOf(rec_pic(cells, picture_from, 2 * side_ms),
                                  live_pic(cells, live_from, 2 * side_ms + 2 * PictureSearchMs + 3),
                                  0, 2 * side_ms, 1, 2 * PictureSearchMs + 1);
            picture.shift += static_cast<double>(near - PictureSearchMs - 1);
        }
        bool usable = sound.score > 0.5 && picture.score > 0.7 &&
                      std::abs(picture.shift - sound.shift) < PictureSearchMs - 1;
        if (detail != nullptr) {
            std::fprintf(detail, "%.0f sound=%.2f (%.2f) picture=%.2f (%.2f) cells=%zu %s\n",
                         e.row_ms, sound.shift, sound.score, picture.shift, picture.score,
                         cells.size(), usable ? "" : "unused");
        }
        // The recording's own offset (the frame's quantisation) is part of the event's.
        if (usable) offsets.push_back(picture.shift - sound.shift + e.shown_ms - e.row_ms);
    }
    if (detail != nullptr) std::fclose(detail);
    Report(label, offsets);
    return offsets.empty() ? 1 : 0;
}

int AnalyseVirtual(const std::string& diag_path, double refresh_hz) {
    std::vector<double> offsets;
    for (const TimelineEvent& e : ReadEvents(diag_path, refresh_hz)) {
        offsets.push_back(e.shown_ms - e.row_ms);
    }
    Report("virtual clock (--record)", offsets);
    return offsets.empty() ? 1 : 0;
}
