// Runs kelvas5 as a child bounded in time and, during the run, does things to it from outside:
// a signal, closing its window, closing the reading end of its stdout, removing a data file. The
// moment is chosen by what the child has done (its signal handlers in place, a line of its
// diagnostic log), so the aim holds however slowly a loaded machine starts the child.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/x_display.h"  // HaveTool, and XDisplay for the runs with a window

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

struct SupervisedRun {
    std::vector<std::string> args;   // args[0] is the program
    std::vector<std::string> env;    // NAME=VALUE set in the child
    std::vector<std::string> unset;  // NAMEs removed from the child's environment
    std::string diagLog;             // KELVAS5_DIAG for the child, watched for the moment
    bool asNobody = false;           // run under uid and gid 65534 (when started as root)
    std::string workDir;             // the child's working directory; empty: the test's own
    bool removeWorkDir = false;      // removed (it must be empty) once the child is in it
    std::vector<int> closed;         // of descriptors 0, 1 and 2: closed when the child starts
    long fileSizeLimit = 0;          // bytes a file of the child may reach (ulimit -f); 0: any
    long addressSpaceKb = 0;         // RLIMIT_AS of the child (as ulimit -v); 0: none
    // RLIMIT_NPROC (as ulimit -u), processes and threads of the child's user; 0: none. Root is
    // not held by it: the child then runs under `limitedUid`, a user of its own, which no other
    // test's processes count against.
    long processLimit = 0;
    unsigned limitedUid = 64533;
    double timeoutSeconds = 60;
    std::vector<Intervention> interventions;  // done in order, each after the one before
};

struct SupervisedResult {
    int exitCode = -1;  // -1 unless the child exited by itself
    int killedBy = 0;   // the signal that ended it, if one did
    bool timedOut = false;
    int interventionsDone = 0;
    std::string out;
    std::string err;
};

SupervisedResult Supervise(const SupervisedRun& run);

// Lines of a diagnostic log without their timestamps, only those that begin with one of the
// prefixes (all lines when none is given).
std::vector<std::string> DiagEvents(const std::string& path,
                                    const std::vector<std::string>& prefixes = {});
// The timeline's lines of a diagnostic log: scenes, stages and the steps inside scenes 3 and 4.
std::vector<std::string> TimelineEvents(const std::string& path);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
