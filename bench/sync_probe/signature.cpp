// The recording's side: its musical events and what each alone changes in the picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hosts/shared/native/png.h"
#include "sync_probe/probe.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 200;
// The old value must have held this many frames (86 ms): the title's animation steps every
// frame, and so does the colour of a text it carries once the text is there.
constexpr int HoldFrames = 6;
// A new value that holds this many frames more is looked for as itself; one that moves on
// (a text in the animation's colours) only as a departure from the old.
constexpr int SteadyFrames = 3;
// A change smaller than this is a palette step the live scaling may blur.
constexpr float LeastStep = 60;
// Fewer pixels than this do not make a signature; more than the most are thinned out evenly
// (the capture writes every watched pixel at each change of the screen).
constexpr size_t LeastPixels = 16;
constexpr size_t MostPixels = 256;

bool FrameBrightness(const std::string& record_dir, int64_t k, std::vector<float>& out) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(k));
    PalettedImage image;
    std::string error;
    if (k < 0 || !ReadPalettedPng(record_dir + name, image, &error) || image.width != Width ||
        image.height != Height) {
        return false;
    }
    out.resize(Width * Height);
    for (int i = 0; i < Width * Height; ++i) {
        const uint8_t* c = &image.palette[3 * image.pixels[i]];
        out[i] = Brightness(c[0], c[1], c[2]);
    }
    return true;
}

}  // namespace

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
        // before it. The frame drawn after the query is shown from the next refresh.
        int64_t frame = static_cast<int64_t>(std::floor(ms / frame_ms + 0.01)) + 1;
        double shown = static_cast<double>(frame) * frame_ms;
        if (std::getenv("K5_SYNC_VERBOSE") != nullptr) {
            std::printf("%s -> %.2f\n", text.c_str(), shown - start->second);
        }
        events.push_back({shown, start->second, frame, text});
    }
    return events;
}

std::vector<EventSignature> Signatures(const std::string& record_dir,
                                       const std::vector<TimelineEvent>& events) {
    std::vector<EventSignature> out;
    for (const TimelineEvent& e : events) {
        EventSignature s{e, {}, {}, {}};
        // frame - HoldFrames .. frame + SteadyFrames
        std::vector<std::vector<float>> frames(HoldFrames + 1 + SteadyFrames);
        bool all = true;
        for (int i = 0; i < static_cast<int>(frames.size()) && all; ++i) {
            all = FrameBrightness(record_dir, e.frame - HoldFrames + i, frames[i]);
        }
        if (all) {
            for (int p = 0; p < Width * Height; ++p) {
                float before = frames[HoldFrames - 1][p], after = frames[HoldFrames][p];
                bool held = true;
                for (int i = 0; i < HoldFrames - 1 && held; ++i) held = frames[i][p] == before;
                if (held && std::abs(after - before) >= LeastStep) {
                    bool steady = true;
                    for (int i = 1; i <= SteadyFrames && steady; ++i) {
                        steady = frames[HoldFrames + i][p] == after;
                    }
                    s.pixels.push_back(p);
                    s.before.push_back(before);
                    s.after.push_back(steady ? after : -1);
                }
            }
        }
        if (s.pixels.size() > MostPixels) {
            EventSignature thin{e, {}, {}, {}};
            for (size_t i = 0; i < MostPixels; ++i) {
                size_t at = i * s.pixels.size() / MostPixels;
                thin.pixels.push_back(s.pixels[at]);
                thin.before.push_back(s.before[at]);
                thin.after.push_back(s.after[at]);
            }
            s = std::move(thin);
        }
        if (s.pixels.size() < LeastPixels) s.pixels.clear(), s.before.clear(), s.after.clear();
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<int> WatchedPixels(const std::vector<EventSignature>& signatures) {
    std::vector<int> all;
    for (const EventSignature& s : signatures) all.insert(all.end(), s.pixels.begin(), s.pixels.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// The window enlarges by whole factors with nearest neighbours, then linearly the rest of the
// way: the middle of a pixel's block is its own colour.
int ScreenX(const Rect& rect, int x) {
    return rect.x + static_cast<int>((x + 0.5) * rect.w / Width);
}

int ScreenY(const Rect& rect, int y) {
    return rect.y + static_cast<int>((y + 0.5) * rect.h / Height);
}
