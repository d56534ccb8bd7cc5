// The progress of --video on stderr: on a terminal one line redrawn a few times a second
// (percent, frames, speed as a multiple of real time, elapsed and remaining time); elsewhere
// nothing until the final line.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

class VideoProgress {
public:
    VideoProgress();
    // `done_seconds` of video encoded in `frames` frames, of about `total_seconds` (0: unknown).
    void Update(int64_t frames, double done_seconds, double total_seconds, bool force = false);
    // Ends the line (on a terminal) and writes `final_line`.
    void End(const std::string& final_line);
    // Ends the line before a message of someone else's.
    void Break();
    bool onTerminal() const { return terminal_; }

private:
    bool terminal_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

// "1:23" or "1:02:03".
std::string ClockText(double seconds);
