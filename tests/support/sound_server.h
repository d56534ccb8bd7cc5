// A private sound server for tests: PulseAudio, or PipeWire with pipewire-pulse and WirePlumber
// on a session bus of its own, or PipeWire and WirePlumber alone (no PulseAudio server at all),
// each in a runtime directory of its own with its stock configuration plus a null sink (the default
// sink), so no user's session is touched. The sink's monitor can be recorded. Everything started is
// stopped by its process id.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

enum class SoundServerKind { PulseAudio, PipeWire, PipeWireAlone };

class SoundServer {
public:
    SoundServer() = default;
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    ~SoundServer();

    // Starts the server and waits until its null sink is the default; false with error set
    // (also when the server's programs are not installed).
    bool Start(SoundServerKind kind);
    void Stop();

    // NAME=VALUE entries that point a client at this server and nowhere else.
    std::vector<std::string> ClientEnv() const;
    // Records the null sink's monitor, 44100 Hz 16-bit stereo, raw, to `path` (named .raw, as
    // pw-record chooses its format by the name) until StopMonitor.
    bool StartMonitor(const std::string& path);
    void StopMonitor();
    // Runs a client program (pactl, pw-dump) against this server; true when it succeeds.
    bool RunClient(const std::vector<std::string>& args, std::string* out = nullptr);
    // Runs pactl against this server with `args`; true when it succeeds.
    bool Pactl(const std::vector<std::string>& args, std::string* out = nullptr);
    static constexpr const char* SinkName = "k5null";

    std::string error;
    std::string dir;  // the private directory: runtime dir, home, logs

private:
    pid_t Spawn(const std::vector<std::string>& args, const std::string& log);
    bool WaitForSink();
    bool WaitForPipeWireSink();

    std::vector<pid_t> pids_;  // in start order; stopped in reverse
    pid_t monitor_ = -1;
    SoundServerKind kind_ = SoundServerKind::PulseAudio;
};

// The monitor's recording as stereo frames.
std::vector<short> ReadRawStereo(const std::string& path);
// Spans of sound in a recording: [first, last) frame of each run of 10 ms windows whose peak is
// over `threshold`, runs closer than `gap_frames` joined.
struct SoundSpan {
    size_t first = 0;
    size_t last = 0;
};
std::vector<SoundSpan> SoundSpans(const std::vector<short>& stereo, int threshold,
                                  size_t gap_frames);
