// Measures the music as the kit renders it: length, peak and RMS of every order position.
#include <cmath>
#include <cstdio>

#include "dataset.h"
#include "music/offline_render.h"

namespace k5data {
namespace {

constexpr double RateHz = 44100.0;

double Dbfs(double level) {
    // Levels are on the 16-bit sample scale, so 32768 is 0 dBFS and 16384 gives about -6.02.
    // Silence has no logarithm and gets the floor of -200.
    return level > 0 ? 20.0 * std::log10(level / 32768.0) : -200.0;
}

}  // namespace

bool MeasureMix(const std::vector<uint8_t>& moduleBytes, MixReport& report, std::string* error) {
    RenderedModule out;
    if (!RenderModule(moduleBytes, SongEndPosition, 200.0, out, error)) return false;
    report = {};
    const uint64_t frames = out.stereo.size() / 2;
    report.secondsToEnd = frames / RateHz;
    double songPeak = 0;
    for (int pos = 0; pos < SongEndPosition; ++pos) {
        // Both start at frames, which doubles as the mark for "not found". A position that no row
        // names keeps an empty range and takes the else branch below; the last one played keeps
        // its end at frames.
        uint64_t begin = frames, end = frames;
        for (const RowStart& r : out.rows) {
            if (r.position == pos && begin == frames) begin = r.sample;
            // The range closes at the first later position, tested only once this one has begun. A
            // pattern cut short by a break therefore counts just the rows it played.
            if (r.position > pos && begin != frames) {
                end = r.sample;
                break;
            }
        }
        PositionLevel level;
        level.position = pos;
        if (begin < end) {
            double peak = 0, sum = 0;
            for (uint64_t i = 2 * begin; i < 2 * end; ++i) {
                const double v = out.stereo[i];
                peak = std::max(peak, std::fabs(v));
                sum += v * v;
            }
            level.seconds = (end - begin) / RateHz;
            level.peakDbfs = Dbfs(peak);
            // The sum covers left and right samples, hence twice the frame count: 100 frames add
            // 200 squares.
            level.rmsDbfs = Dbfs(std::sqrt(sum / (2.0 * (end - begin))));
            songPeak = std::max(songPeak, peak);
        } else {
            level.peakDbfs = level.rmsDbfs = -200.0;
        }
        report.positions.push_back(level);
    }
    report.peakDbfs = Dbfs(songPeak);
    return true;
}

std::string FormatMixReport(const MixReport& report) {
    std::string text = "position  seconds  peak dBFS  RMS dBFS\n";
    char line[96];
    for (const PositionLevel& p : report.positions) {
        std::snprintf(line, sizeof line, "%8d  %7.2f  %9.1f  %8.1f\n", p.position, p.seconds,
                      p.peakDbfs, p.rmsDbfs);
        text += line;
    }
    std::snprintf(line, sizeof line, "position %d reached after %.2f s; peak %.1f dBFS\n",
                  SongEndPosition, report.secondsToEnd, report.peakDbfs);
    text += line;
    return text;
}

}  // namespace k5data
