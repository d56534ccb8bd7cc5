// Analysis: for each musical event of a --record run of the same program (sample- and
// frame-exact, in step by construction), the live sound at the sink is placed on the
// recording's timeline by cross-correlating its loudness envelope (1 ms bins) around the event,
// and the event's picture is found on the screen as the first poll at which most of the pixels
// that the event alone changes show their new value. The offset is when that picture appeared
// against when the event's row was heard.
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

#include "hosts/shared/native/png.h"
#include "sync_probe/probe.h"

namespace {

constexpr double RefreshHz = 25175000.0 / 359200.0;
constexpr double FrameMs = 1000.0 / RefreshHz;
constexpr int WindowMs = 1500;
// An event's picture: the frames this far either side of the one that first shows it.
constexpr size_t EventSideFrames = 4;
// The picture is looked for this close to the sound: its animations repeat, the sound does not.
constexpr long PictureSearchMs = 80;
// The sink stood still at least this long more than its stream clock says. (PipeWire's reports
// move in steps of its graph cycle, up to 43 ms, not smoothly.)
constexpr double StallMs = 60;
// The event's region must have stood still on the screen this long before it changed.
constexpr int64_t StillBeforeNs = 45000000;
// The share of an event's pixels that says it has come.
constexpr double ArrivedShare = 0.85;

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
    size_t half = sorted.size() / 2;
    double median = sorted.size() % 2 == 1 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
    double worst = 0;
    for (double o : offsets) worst = std::max(worst, std::abs(o));
    std::printf("%s: %zu events, picture after sound: median %+.1f ms, worst %.1f ms "
                "(range %+.1f .. %+.1f)\n",
                label.c_str(), offsets.size(), median, worst, sorted.front(), sorted.back());
}

}  // namespace

int Analyse(const std::string& record_dir, const std::string& record_log,
            const std::string& capture_dir, const std::string& label) {
    // The recording: its audio, its events and what each changes in the picture.
    std::vector<int16_t> rec_audio = ReadPcm(record_dir + "/audio.wav", 44);
    size_t rec_bins = rec_audio.size() / 2 * 1000 / 44100;
    if (rec_bins < 2 * WindowMs) {
        std::fprintf(stderr, "sync_probe: the recording is too short\n");
        return 1;
    }
    std::vector<double> rec_env =
        Envelope(rec_audio, [](size_t f) { return static_cast<double>(f) * 1000 / 44100; }, rec_bins);
    std::vector<EventSignature> signatures = Signatures(record_dir, ReadEvents(record_log, RefreshHz));
    std::vector<int> watched = WatchedPixels(signatures);

    // The capture: when each of the monitor's samples played at the sink (a line through the
    // stream clock's readings), and the screen's grid.
    std::vector<int16_t> sink = ReadPcm(capture_dir + "/sink.raw", 0);
    std::ifstream times(capture_dir + "/sink.times");
    // At each read, the samples read so far and the stream time say how many are still in
    // the pipe (the record latency): the last one read played that long before the moment of
    // the read. A line through these after the last stall (a sink resuming, a new stream waiting
    // for the sink's block: the monitor's samples then stop or fill a hole while the clock runs
    // on) maps every sample to the moment it played.
    std::vector<std::pair<double, double>> readings;  // frame, ns it played
    std::string line;
    // The server's own reports, where the capture has them: at the report's moment the sample at
    // the write index had just left the sink's input, and plays the sink's latency later (less
    // the source's), so the sample playing then is that far before it.
    std::ifstream reports(capture_dir + "/sink.reports");
    while (std::getline(reports, line)) {
        double at = 0, write = 0, sink_us = 0, source_us = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &at, &write, &sink_us, &source_us) != 4) {
            continue;
        }
        readings.emplace_back(write / 4 + (source_us - sink_us) * 44100 / 1e6, at);
    }
    if (readings.size() < 10) readings.clear();
    bool from_reports = !readings.empty();
    double u = 0, t = 0, bytes = 0;
    while (!from_reports && std::getline(times, line)) {
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &u, &t, &bytes) != 3) continue;
        double frames_read = bytes / 4;
        double pipe_ns = u * 1e3 - frames_read * 1e9 / 44100;
        readings.emplace_back(frames_read, t - pipe_ns);
    }
    size_t from = 0;
    for (size_t i = 1; i < readings.size(); ++i) {
        double wall_ms = (readings[i].second - readings[i - 1].second) / 1e6;
        double stream_ms = (readings[i].first - readings[i - 1].first) * 1e3 / 44100;
        if (std::abs(wall_ms - stream_ms) > StallMs) from = i;
    }
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = from; i < readings.size(); ++i) {
        double x = readings[i].first, y = readings[i].second;
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    if (n < 10) {
        std::fprintf(stderr, "sync_probe: no sound was captured\n");
        return 1;
    }
    double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // ns per frame
    double origin = (sy - slope * sx) / n;                      // ns when frame 0 played
    // On PipeWire a report's moment is when the server answered, at or after the start of the
    // graph cycle whose count it gives (the count moves once a cycle), so a line through the
    // reports lies half a cycle late: it goes through the earliest of them instead (the 2nd
    // percentile, so that a stray one does not decide). PulseAudio measures at the answer.
    std::string server;
    std::getline(std::ifstream(capture_dir + "/server"), server);
    if (from_reports && server.find("PipeWire") != std::string::npos) {
        std::vector<double> late;
        for (size_t i = from; i < readings.size(); ++i) {
            late.push_back(readings[i].second - (origin + slope * readings[i].first));
        }
        std::sort(late.begin(), late.end());
        origin += late[late.size() / 50];
    }
    auto played_ns = [&](size_t frame) { return origin + slope * static_cast<double>(frame); };
    std::printf("%s: the monitor's samples run at %.5f of the nominal rate (%zu of %zu reads "
                "after the last stall)\n",
                label.c_str(), 1e9 / 44100 / slope, readings.size() - from, readings.size());
    // The screen: the watched pixels' brightness at each poll that changed any.
    std::vector<int64_t> poll_ns;
    std::vector<uint16_t> polls;
    {
        std::ifstream screen_file(capture_dir + "/screen.bin", std::ios::binary);
        int64_t at = 0;
        std::vector<uint16_t> values(watched.size());
        while (screen_file.read(reinterpret_cast<char*>(&at), sizeof at) &&
               screen_file.read(reinterpret_cast<char*>(values.data()),
                                static_cast<std::streamsize>(values.size() * 2))) {
            poll_ns.push_back(at);
            polls.insert(polls.end(), values.begin(), values.end());
        }
    }
    if (poll_ns.empty()) {
        std::fprintf(stderr, "sync_probe: the screen never changed\n");
        return 1;
    }
    double t0 = std::min(played_ns(0), static_cast<double>(poll_ns.front()));
    size_t live_bins = static_cast<size_t>((played_ns(sink.size() / 2) - t0) / 1e6) + 1;
    std::vector<double> live_env =
        Envelope(sink, [&](size_t fr) { return (played_ns(fr) - t0) / 1e6; }, live_bins);
    // The share of an event's pixels that have left the value they held, at poll i.
    auto shown_share = [&](const EventSignature& sig, size_t i) {
        size_t matched = 0;
        for (size_t k = 0; k < sig.pixels.size(); ++k) {
            size_t column = static_cast<size_t>(
                std::lower_bound(watched.begin(), watched.end(), sig.pixels[k]) - watched.begin());
            double v = polls[i * watched.size() + column];
            double step = sig.after[k] < 0 ? 0 : std::abs(sig.after[k] - sig.before[k]);
            double tolerance = std::max(24.0, 0.3 * step);
            if (std::abs(v - sig.before[k]) > tolerance) ++matched;
        }
        return static_cast<double>(matched) / static_cast<double>(sig.pixels.size());
    };

    // The live run's own belief (its diagnostic log, if any): when it took each row to be heard,
    // on CLOCK_MONOTONIC, to tell an error of the sound's clock from one of the picture's.
    std::map<std::string, double> believed_ns;
    {
        std::ifstream diag(capture_dir + "/diag.log");
        std::string l;
        double base_ns = NAN;
        std::vector<std::pair<std::string, double>> heard;
        while (std::getline(diag, l)) {
            double at_ms = std::atof(l.c_str());
            size_t shown = l.find("first frame shown monotonic_ns=");
            if (shown != std::string::npos) {
                base_ns = std::atof(l.c_str() + shown + 31) - at_ms * 1e6;
            }
            size_t row = l.find("row audible ");
            size_t at = l.find(" at_ms=");
            if (row != std::string::npos && at != std::string::npos) {
                heard.emplace_back(l.substr(row + 12, at - row - 12), std::atof(l.c_str() + at + 7));
            }
        }
        for (const auto& [key, ms] : heard) believed_ns.emplace(key, base_ns + ms * 1e6);
    }

    // Where the recording sits in the capture, roughly (10 ms bins), then window by window.
    std::vector<double> rec10 = Downsample(rec_env, 10), live10 = Downsample(live_env, 10);
    Peak coarse = BestShift(rec10, live10, 0, static_cast<long>(rec10.size()),
                            -static_cast<long>(rec10.size()), static_cast<long>(live10.size()), 1);
    long base = static_cast<long>(coarse.shift) * 10;
    // The live sound against the recording's timeline is a line (the sink's clock against the
    // samples) after the last stall: placed by windows every second through the run, the
    // outliers of a weak correlation dropped, it places each event's sound more surely than the
    // event's own window.
    std::vector<std::pair<double, double>> placed;  // recording ms, shift
    for (long at = WindowMs / 2; at + WindowMs / 2 < static_cast<long>(rec_bins); at += 1000) {
        Peak p = BestShift(rec_env, live_env, at - WindowMs / 2, WindowMs, base - 200, base + 200, 1);
        if (p.score > 0.4) placed.emplace_back(static_cast<double>(at), p.shift);
    }
    double line_a = 0, line_b = 0;
    size_t line_points = 0;
    for (int pass = 0; pass < 3; ++pass) {
        double n2 = 0, x1 = 0, y1 = 0, xx = 0, xy = 0;
        for (const auto& [x, y] : placed) {
            if (pass > 0 && std::abs(y - (line_a + line_b * x)) > 3) continue;
            n2 += 1, x1 += x, y1 += y, xx += x * x, xy += x * y;
        }
        if (n2 < 10) {
            line_points = 0;
            break;
        }
        line_b = (n2 * xy - x1 * y1) / (n2 * xx - x1 * x1);
        line_a = (y1 - line_b * x1) / n2;
        line_points = static_cast<size_t>(n2);
    }
    if (line_points > 0) {
        std::printf("%s: the sound placed by a line through %zu of %zu windows\n", label.c_str(),
                    line_points, placed.size());
    }
    std::vector<double> offsets, sound_late;
    FILE* detail = std::fopen((capture_dir + "/windows.txt").c_str(), "w");
    // Each musical event of the recording: its sound placed by 1.5 s of music around it; its
    // picture on the screen is the first poll, near where the sound puts it, at which most of
    // the pixels it changes have left the value they held.
    for (const EventSignature& sig : signatures) {
        const TimelineEvent& e = sig.event;
        long sound_from = static_cast<long>(e.row_ms) - WindowMs / 2;
        if (sound_from < 0 || sound_from + WindowMs > static_cast<long>(rec_bins)) continue;
        Peak sound = BestShift(rec_env, live_env, sound_from, WindowMs, base - 2500, base + 2500, 1);
        bool placed_well = sound.score > 0.5;
        if (line_points > 0) {
            sound.shift = line_a + line_b * e.row_ms;
            placed_well = true;
        }
        double expected_ns = t0 + (e.shown_ms + sound.shift) * 1e6;
        size_t i = static_cast<size_t>(
            std::lower_bound(poll_ns.begin(), poll_ns.end(),
                             static_cast<int64_t>(expected_ns - PictureSearchMs * 1e6)) -
            poll_ns.begin());
        // The event has come when almost all of its pixels have left their old value, in a
        // step over the poll before, from a region that mostly stood still just before. (The
        // live run's own frames can move part of it earlier: its animations count refreshes,
        // and a run that started its sound later than the recording is in another phase.)
        double appeared_ms = NAN, step = 0;
        for (; !sig.pixels.empty() && i > 0 && i < poll_ns.size() &&
               static_cast<double>(poll_ns[i]) <= expected_ns + PictureSearchMs * 1e6;
             ++i) {
            double share = shown_share(sig, i);
            if (share < ArrivedShare) continue;
            step = share - shown_share(sig, i - 1);
            size_t j = i;
            while (j > 0 && poll_ns[i] - poll_ns[j] < StillBeforeNs) --j;
            if (step >= 0.3 && shown_share(sig, j) < 0.6) {
                appeared_ms = (static_cast<double>(poll_ns[i]) - t0) / 1e6 - sound.shift;
            }
            break;
        }
        if (const char* trace = std::getenv("K5_SYNC_TRACE"); trace != nullptr &&
            std::abs(std::atof(trace) - e.row_ms) < 1) {
            for (size_t j = 0; j < poll_ns.size(); ++j) {
                double ms = (static_cast<double>(poll_ns[j]) - t0) / 1e6 - sound.shift - e.row_ms;
                if (std::abs(ms) < 200) std::printf("trace %+.2f %.2f\n", ms, shown_share(sig, j));
            }
        }
        bool usable = placed_well && !std::isnan(appeared_ms);
        size_t key_at = e.text.find("position=");
        auto believed = believed_ns.find(key_at == std::string::npos ? "" : e.text.substr(key_at));
        if (believed != believed_ns.end() && placed_well) {
            // How much later the row reached the sink than the program took it to.
            sound_late.push_back((t0 + (e.row_ms + sound.shift) * 1e6 - believed->second) / 1e6);
        }
        if (detail != nullptr) {
            std::fprintf(detail,
                         "%.0f %s: sound=%.2f (%.2f) pixels=%zu step %.2f picture %+.2f ms %s\n",
                         e.row_ms, e.text.c_str(), sound.shift, sound.score, sig.pixels.size(),
                         step, appeared_ms - e.row_ms, usable ? "" : "unused");
        }
        if (usable) offsets.push_back(appeared_ms - e.row_ms);
    }
    if (detail != nullptr) std::fclose(detail);
    if (!sound_late.empty()) {
        std::sort(sound_late.begin(), sound_late.end());
        std::printf("%s: the sound reached the sink %+.1f ms (median; %+.1f .. %+.1f) after the "
                    "program took it to be heard\n",
                    label.c_str(), sound_late[sound_late.size() / 2], sound_late.front(),
                    sound_late.back());
    }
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
