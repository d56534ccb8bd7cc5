// Runs a program of the build as a child process, bounded in time, and collects what it says.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct ProgramResult {
    int exitCode = -1;  // -1 when killed by a signal or by the time limit
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ProgramRun {
    std::vector<std::string> args;  // args[0] is the program's path
    std::string workDir;            // empty: the test's own
    std::vector<std::string> env;   // extra NAME=VALUE entries
    double timeoutSeconds = 120;
    bool closeStdout = false;  // start with stdout already closed by the reader
    std::string stdoutPath;    // stdout opened on this file instead (/dev/full)
};

ProgramResult RunProgram(const ProgramRun& run);

// Paths of the build's programs and default data.
std::string BuildPath(const std::string& relative);
// A fresh empty directory under the system's temporary directory.
std::string MakeTempDir(const std::string& prefix);
// Stops a child process by its id: SIGTERM, then SIGKILL if it has not ended within 5 s.
void StopChild(int pid);
// Whether a text file (a diagnostic log being written) has a line containing `text`.
bool FileHasLine(const std::string& path, const std::string& text);
// The first line of a text.
std::string FirstLine(const std::string& text);

// Polls `done` every 10 ms until it holds or `seconds` have passed; whether it held.
template <typename Done>
bool WaitUntil(Done done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
