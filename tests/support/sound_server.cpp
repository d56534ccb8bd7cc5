/*
 * Starts a sound server in a private directory, gives it a null sink as the default, records that
 * sink and finds the stretches of sound in the recording. Start spawns the server processes in the
 * order they depend on each other and polls with pactl until the sink is the default. Servers and
 * clients get their environment from ClientEnv, which builds it from `dir` and `kind_`, so both
 * are set before anything is spawned. StartMonitor then records to a file that ReadRawStereo loads
 * and SoundSpans measures. Stop ends the recorder first and then the servers, and keeps the
 * directory if an error was set.
 */
#include "support/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/run_child.h"

extern char** environ;

namespace {

bool Installed(const char* program) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        if (access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Falls back to the bare name, which execve does not look up in PATH, so a program outside these
// directories fails to start in Spawn.
std::string ProgramPath(const std::string& program) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        std::string path = std::string(dir) + program;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return program;
}


}  // namespace

SoundServer::~SoundServer() {
    // After an explicit Stop there is nothing left to end here: `pids_` is empty and `monitor_` is
    // -1.
    Stop();
}

std::vector<std::string> SoundServer::ClientEnv() const {
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + dir + "/run", "HOME=" + dir + "/home",
        "PULSE_SERVER=unix:" + dir + "/run/pulse/native",
        "XDG_CONFIG_HOME=" + dir + "/home/.config", "XDG_STATE_HOME=" + dir + "/home/.state",
        "PIPEWIRE_RUNTIME_DIR=" + dir + "/run"};
    // PulseAudio gets no bus at all; PipeWire's is private.
    env.push_back(kind_ == SoundServerKind::PipeWire
                      ? "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/run/bus"
                      : "DBUS_SESSION_BUS_ADDRESS=disabled:");
    return env;
}

// Returns the process id without waiting for the program to be up; a failed exec shows only as a
// child that ends with 127. Output is appended to `log` inside `dir`, which must exist by then.
pid_t SoundServer::Spawn(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> env = ClientEnv();
    pid_t pid = fork();
    if (pid == 0) {
        int out = open((dir + "/" + log).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        // Nothing of the user's session: no PulseAudio cookie or display of theirs.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    return pid;
}

// `args` must begin with a program name, which is resolved to a full path in the copy. `out`
// receives what the client printed even when it failed, so callers test the return value first.
bool SoundServer::RunClient(const std::vector<std::string>& args, std::string* out) {
    ChildRun run;
    run.args = args;
    run.args[0] = ProgramPath(args[0]);
    run.env = ClientEnv();
    run.timeoutSeconds = 20;
    ChildResult result = RunChild(run);
    if (out != nullptr) *out = result.out;
    return !result.timedOut && result.exitCode == 0;
}

// The server is ready when it answers and its null sink is there; polled, not timed.
bool SoundServer::WaitForSink() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out;
        // This is a prefix test because pactl ends the name with a newline: "k5null\n" would not
        // compare equal to the sink's name.
        if (RunClient({"pactl", "get-default-sink"}, &out) && out.rfind(SinkName, 0) == 0) {
            return true;
        }
        // A server that has already ended will not answer any more, so the wait is cut short
        // instead of lasting its full 30 s. WNOHANG makes waitpid return 0 for one still running.
        for (pid_t pid : pids_) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                error = "a server process ended at start; see " + dir;
                return false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "the server's null sink did not appear; see " + dir;
    return false;
}

// On failure, processes already started stay in `pids_` for Stop to end, and `error`, once set,
// makes Stop leave their logs in place.
bool SoundServer::Start(SoundServerKind kind) {
    const char* programs[2][4] = {{"pulseaudio", "pactl", "parec", nullptr},
                                  {"pipewire", "pipewire-pulse", "wireplumber", "dbus-daemon"}};
    // The comparison serves as the row index, false for 0 and true for 1; the nullptr fills up the
    // shorter row and is skipped.
    for (const char* program : programs[kind == SoundServerKind::PipeWire]) {
        if (program != nullptr && !Installed(program)) {
            error = std::string(program) + " is not installed (scripts/install-deps)";
            return false;
        }
    }
    kind_ = kind;
    dir = MakeTempDir("k5-sound");
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::create_directories(dir + "/home/.config");
    // A runtime directory is meant to be open to its owner alone, whereas create_directories
    // leaves the mode to the umask.
    chmod((dir + "/run").c_str(), 0700);
    if (kind == SoundServerKind::PulseAudio) {
        // The stock configuration, and a null sink that is the default.
        std::ofstream config(dir + "/server.pa");
        config << ".include /etc/pulse/default.pa\n"
               << "load-module module-null-sink sink_name=" << SinkName << "\n"
               << "set-default-sink " << SinkName << "\n";
        // Closing flushes the script to disk before the server is started to read it.
        config.close();
        // With -n the server loads no script but the one given by -F, which includes the stock one
        // itself. Staying in the foreground keeps the spawned process id the server's own, and the
        // idle time of -1 stops it from leaving while no client is connected.
        pids_.push_back(Spawn({ProgramPath("pulseaudio"), "-n", "-F", dir + "/server.pa",
                               "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--log-target=file:" + dir + "/pulseaudio.log"},
                              "pulseaudio.out"));
        return WaitForSink();
    }
    // PipeWire: WirePlumber wants a session bus; this one is private too.
    pids_.push_back(Spawn({ProgramPath("dbus-daemon"), "--session", "--nofork",
                           "--address=unix:path=" + dir + "/run/bus"},
                          "dbus.log"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The programs started next are given this bus address, so its socket has to exist before
    // them.
    while (access((dir + "/run/bus").c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            error = "the session bus did not start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pids_.push_back(Spawn({ProgramPath("pipewire")}, "pipewire.log"));
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // WirePlumber and pipewire-pulse are both clients of this socket, so neither is started until
    // it is there.
    while (access((dir + "/run/pipewire-0").c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            error = "pipewire did not start; see " + dir;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pids_.push_back(Spawn({ProgramPath("wireplumber")}, "wireplumber.log"));
    pids_.push_back(Spawn({ProgramPath("pipewire-pulse")}, "pipewire-pulse.log"));
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // An answer to "info" shows that pipewire-pulse takes clients; only then can the sink be
    // loaded through it.
    while (!RunClient({"pactl", "info"})) {
        if (std::chrono::steady_clock::now() > deadline) {
            error = "pipewire-pulse did not answer; see " + dir;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!RunClient({"pactl", "load-module", "module-null-sink",
                    std::string("sink_name=") + SinkName}) ||
        !RunClient({"pactl", "set-default-sink", SinkName})) {
        // WirePlumber may not have taken the sink yet: the wait below retries the default.
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string out;
    // The loop ends only when the server itself names the sink as default; a successful set
    // command is not taken as proof.
    while (!(RunClient({"pactl", "get-default-sink"}, &out) && out.rfind(SinkName, 0) == 0)) {
        if (std::chrono::steady_clock::now() > deadline) {
            error = "the null sink did not become the default; see " + dir;
            return false;
        }
        RunClient({"pactl", "set-default-sink", SinkName});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool SoundServer::StartMonitor(const std::string& path) {
    StopMonitor();
    std::vector<std::string> env = ClientEnv();
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int log = open((dir + "/parec.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out < 0) _exit(127);
        dup2(out, 1);
        if (log >= 0) dup2(log, 2);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::string device = std::string("--device=") + SinkName + ".monitor";
        std::string parec = ProgramPath("parec");
        // The format has to agree with the readers below: ReadRawStereo expects headerless 16-bit
        // pairs, and SoundSpans counts 441 frames as 10 ms, which holds at 44100 Hz.
        const char* argv[] = {parec.c_str(),       device.c_str(), "--format=s16le",
                              "--rate=44100",      "--channels=2", "--raw",
                              "--latency-msec=10", nullptr};
        execve(argv[0], const_cast<char* const*>(argv), environ);
        _exit(127);
    }
    if (pid < 0) return false;
    // Stored before the wait, so that StopMonitor can end the recorder even if the wait fails.
    monitor_ = pid;
    // Recording has begun when the server lists the record stream.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out;
        // Any record stream counts, which works because the server is private and this recorder is
        // the one expected on it.
        if (RunClient({"pactl", "list", "short", "source-outputs"}, &out) && !out.empty()) {
            return true;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "the monitor did not start recording";
    return false;
}

bool SoundServer::Pactl(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all = {"pactl"};
    all.insert(all.end(), args.begin(), args.end());
    return RunClient(all, out);
}

void SoundServer::StopMonitor() {
    // parec writes what it has on SIGTERM... give it SIGINT, which it handles as a clean stop.
    if (monitor_ > 0) {
        kill(monitor_, SIGINT);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(monitor_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                StopChild(monitor_);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    monitor_ = -1;
}

void SoundServer::Stop() {
    StopMonitor();
    // Reverse order ends the clients before what they connect to: pipewire-pulse and WirePlumber,
    // then PipeWire, then the bus.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) StopChild(*it);
    pids_.clear();
    // The error messages point to the logs in this directory, so it is removed only when no error
    // was set.
    if (!dir.empty() && error.empty()) std::filesystem::remove_all(dir);
}

std::vector<short> ReadRawStereo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Incomplete data at the end is dropped in two steps: 11 bytes give 5 samples, and the resize
    // below cuts these to 4, which is 2 whole frames. A file that cannot be opened gives an empty
    // result.
    std::vector<short> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    samples.resize(samples.size() & ~size_t{1});
    return samples;
}

std::vector<SoundSpan> SoundSpans(const std::vector<short>& stereo, int threshold,
                                  size_t gap_frames) {
    constexpr size_t Window = 441;
    std::vector<SoundSpan> spans;
    size_t frames = stereo.size() / 2;
    // Only whole windows are examined: of 1000 frames, those from 0 and 441 are, and the last 118
    // are left out.
    for (size_t start = 0; start + Window <= frames; start += Window) {
        int peak = 0;
        for (size_t i = 2 * start; i < 2 * (start + Window); ++i) {
            // Samples alternate between the channels, so the peak is the louder of the two.
            // Widening to int first lets -32768 become 32768 without overflow.
            peak = std::max(peak, std::abs(static_cast<int>(stereo[i])));
        }
        if (peak <= threshold) continue;
        // With `gap_frames` 441, loud windows at 0 and 882 join into [0, 1323), since 882 <= 441 +
        // 441; with 440 they stay two spans. Adjacent windows join even at 0.
        if (!spans.empty() && start <= spans.back().last + gap_frames) {
            spans.back().last = start + Window;
        } else {
            spans.push_back({start, start + Window});
        }
    }
    return spans;
}
