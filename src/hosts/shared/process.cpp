#include "hosts/shared/process.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosts/shared/installed_paths.h"
#include "hosts/shared/run_program.h"
#include "machine/keys.h"
#include "machine/output_file.h"
#include "machine/process_start.h"

namespace {

constexpr int ExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<bool> HungUp{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The last of them and how many came, for the video exporter (lock-free, as the handler needs).
std::atomic<int> LastSignal{0};
std::atomic<int> SignalCount{0};

// A call into the display that does not come back once the run was asked to end: the server
// stopped answering (stopped, or hung). The run can then end no other way than at once.
constexpr unsigned StallSeconds = 2;
std::atomic<int> DisplayCallDepth{0};
std::atomic<unsigned> DisplayCallSerial{0};
std::atomic<unsigned> StalledSerial{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void CheckForStall() {
    StalledSerial.store(DisplayCallSerial.load());
    alarm(StallSeconds);
}

void OnStallAlarm(int) {
    if (DisplayCallDepth.load() == 0 || DisplayCallSerial.load() != StalledSerial.load()) return;
    // Only what a signal handler may do: one line, and the exit code of the signal.
    char line[128] = "kelvas5: the display does not answer; ended at once on ";
    std::strcat(line, ExitSignalName(LastSignal.load()));
    std::strcat(line, "\n");
    ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
    (void)written;
    _exit(128 + LastSignal.load());
}

void OnSignal(int signal) {
    if (signal == SIGHUP) HungUp.store(true);
    LastSignal.store(signal);
    SignalCount.fetch_add(1);
    QueueExitRequest();
    if (DisplayCallDepth.load() > 0) CheckForStall();
}

}  // namespace

bool EnterDataDirectory(const std::string& data_dir, std::initializer_list<std::string*> paths,
                        std::initializer_list<const char*> path_variables, std::string* line) {
    auto fail = [line](const std::string& text) {
        std::fprintf(stderr, "kelvas5: %s\n", text.c_str());
        if (line != nullptr) *line = "kelvas5: " + text + "\n";
        return false;
    };
    std::string start_error;
    if (!RememberStartDirectory(&start_error)) return fail(start_error);
    // Paths on the command line and in the environment mean what they meant where the user
    // typed them, also once the data directory is the current one.
    for (std::string* path : paths) {
        if (!path->empty()) *path = FromStartDirectory(*path);
    }
    for (const char* name : path_variables) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            setenv(name, FromStartDirectory(value).c_str(), 1);
        }
    }
    // Without --data, an installed program plays its own data set where the current directory
    // has none of the demo's files.
    std::string dir = data_dir.empty() ? DefaultDataDirectory() : data_dir;
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        return fail("cannot use the data directory " + dir + ": " + std::strerror(errno));
    }
    return true;
}

void InstallExitSignals() {
    HungUp.store(false);
    LastSignal.store(0);
    SignalCount.store(0);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal : ExitSignals) std::signal(signal, OnSignal);
    std::signal(SIGALRM, OnStallAlarm);
    SetOutputWaitCancel([] { return SignalCount.load() > 0; });
}

void RestoreExitSignals() {
    for (int signal : ExitSignals) std::signal(signal, SIG_DFL);
    alarm(0);
    std::signal(SIGALRM, SIG_DFL);
}

DisplayCall::DisplayCall() {
    DisplayCallSerial.fetch_add(1);
    DisplayCallDepth.fetch_add(1);
    if (SignalCount.load() > 0) CheckForStall();
}

DisplayCall::~DisplayCall() {
    DisplayCallDepth.fetch_sub(1);
}

int EndProcess(ProcessExit result) {
    RestoreExitSignals();
    if (HungUp.load() && !Raised(result)) {
        result.report = "kelvas5: hang-up (SIGHUP): ended as if Escape had been pressed\n";
    }
    // A run that a signal ended, the Escape way, did not end by itself: its code says which.
    if (result.code == 0 && ExitSignal() != 0) result.code = 128 + ExitSignal();
    if (!result.report.empty()) {
        std::fputs(result.report.c_str(), stderr);
        std::fflush(stderr);
    }
    return result.code;
}

int ExitSignal() {
    return LastSignal.load();
}

int ExitSignalCount() {
    return SignalCount.load();
}

const char* ExitSignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return "a signal";
    }
}
