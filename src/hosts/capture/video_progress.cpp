/*
 * Draws the progress line over itself on stderr when that is a terminal, at most once per interval
 * unless forced. The drawn_ flag links the methods: Update sets it while the cursor stands on an
 * unfinished line, and Break, which End calls first, finishes that line so other text starts on a
 * fresh one.
 */
#include "hosts/capture/video_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr auto RedrawEvery = std::chrono::milliseconds(200);
}  // namespace

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" and not "0:60"; 3725 gives
// "1:02:05". Negative times count as 0.
std::string ClockText(double seconds) {
    long long s = std::llround(std::max(seconds, 0.0));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

VideoProgress::VideoProgress()
    : terminal_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void VideoProgress::Update(int64_t frames, double done_seconds, double total_seconds,
                           bool force) {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < RedrawEvery) return;
    last_ = now;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    double speed = elapsed > 0 ? done_seconds / elapsed : 0;
    char percent[16] = "  ?%";
    char left[32] = "";
    // The time left assumes the average speed so far: 30 of 120 seconds done in 10 gives 3x, and
    // the other 90 need 30 more. Since the total is approximate, done is capped at it, keeping the
    // share within 100% and the rest from going negative.
    if (total_seconds > 0) {
        double share = std::min(done_seconds / total_seconds, 1.0);
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(share * 100));
        if (speed > 0) {
            std::snprintf(left, sizeof left, "  %s left",
                          ClockText((total_seconds - std::min(done_seconds, total_seconds)) /
                                    speed)
                              .c_str());
        }
    }
    // The carriage return overwrites the old line, and the escape sequence erases what a longer
    // one left behind.
    std::fprintf(stderr, "\rkelvas5: video %s  %lld frames  %.1fx real time  %s elapsed%s\033[K",
                 percent, static_cast<long long>(frames), speed, ClockText(elapsed).c_str(), left);
    std::fflush(stderr);
    drawn_ = true;
}

void VideoProgress::Break() {
    if (drawn_) std::fputs("\n", stderr);
    drawn_ = false;
}

void VideoProgress::End(const std::string& final_line) {
    Break();
    std::fprintf(stderr, "%s\n", final_line.c_str());
    std::fflush(stderr);
}
