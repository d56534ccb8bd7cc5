// Runs a program of the build as a child process bounded in time and collects what it says. A
// run can set up what the child starts with (its environment, working directory, descriptors,
// limits, user) and, during the run, do things to it from outside: a signal, closing its window,
// closing the reading end of its stdout, removing a data file. The moment is chosen by what the
// child has done (its signal handlers in place, a line of its diagnostic log), so the aim holds
// however slowly a loaded machine starts the child.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct Intervention {
    enum class Action { Signal, CloseWindow, DestroyWindow, KillWindow, CloseStdout, RemoveFile };
    enum class Moment { HandlersInstalled, DiagLine };
    Action action = Action::Signal;
    int signal = 0;
    int target = 0;    // Action::Signal: the process signalled; 0 is the child
    std::string path;  // Action::RemoveFile
    Moment moment = Moment::HandlersInstalled;
    std::string diagLinePrefix;  // Moment::DiagLine: a log line (after its timestamp) so begun
    double delaySeconds = 0;     // after the moment
    int repeat = 1;              // times the action is done
    double repeatGapSeconds = 0.05;
};

struct ChildRun {
    std::vector<std::string> args;   // args[0] is the program's path
    std::vector<std::string> env;    // NAME=VALUE set in the child
    std::vector<std::string> unset;  // NAMEs removed from the child's environment
    std::string diagLog;             // KELVAS5_DIAG for the child, watched for the moment
    bool asNobody = false;           // run under uid and gid 65534 (when started as root)
    std::string workDir;             // the child's working directory; empty: the test's own
    bool removeWorkDir = false;      // removed (it must be empty) once the child is in it
    std::vector<int> closed;         // of descriptors 0, 1 and 2: closed when the child starts
    bool closeStdout = false;        // start with stdout's reading end already closed
    std::string stdoutPath;          // stdout opened on this file instead (/dev/full)
    long fileSizeLimit = 0;          // bytes a file of the child may reach (ulimit -f); 0: any
    long addressSpaceKb = 0;         // RLIMIT_AS of the child (as ulimit -v); 0: none
    // RLIMIT_NPROC (as ulimit -u), processes and threads of the child's user; 0: none. Root is
    // not held by it: the child then runs under a user of its own (100000 + the test process's
    // id, so no other test running beside it counts against the same user).
    long processLimit = 0;
    double timeoutSeconds = 120;     // then the child and its process group are killed
    std::vector<Intervention> interventions;  // done in order, each after the one before
};

struct ChildResult {
    int exitCode = -1;  // -1 unless the child exited by itself in time
    int killedBy = 0;   // the signal that ended it, if one did
    bool timedOut = false;
    int interventionsDone = 0;
    std::string out;
    std::string err;
};

// Runs the child to its end (and its output to the end of both pipes), or to the time limit.
ChildResult RunChild(const ChildRun& run);

// Paths of the build's programs and default data.
std::string BuildPath(const std::string& relative);
// A fresh empty directory under the system's temporary directory.
std::string MakeTempDir(const std::string& prefix);
// Stops a child process by its id: SIGTERM, then SIGKILL if it has not ended within 5 s.
void StopChild(int pid);
// The first line of a text.
std::string FirstLine(const std::string& text);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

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
