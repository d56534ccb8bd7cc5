// The process around the demo, as the desktop's window and the capture host both run it: the
// start directory and --data, the signals that end a run the Escape way, and the exit report.
#pragma once
#include <initializer_list>
#include <string>

#include "machine/runtime.h"

// Remembers the directory the process was started in, takes each of `paths` (an output folder)
// and the environment's `path_variables` from there, and enters `data_dir` (without it, the
// installed data set where the current directory has none of the demo's files). False after
// writing the line to stderr (and into *line where given).
bool EnterDataDirectory(const std::string& data_dir, std::initializer_list<std::string*> paths,
                        std::initializer_list<const char*> path_variables,
                        std::string* line = nullptr);

// Every signal that would end the process ends it the Escape way (an exit request), so the exit
// steps run and a recording is finished; SIGPIPE and SIGXFSZ become write errors.
void InstallExitSignals();
void RestoreExitSignals();

// Around a call that waits for the display's answer (opening it, a round trip). An exit signal
// that comes while one has not returned for 2 s ends the process at once with its exit code and
// a line: the display stopped answering, and nothing else would end the run.
class DisplayCall {
public:
    DisplayCall();
    ~DisplayCall();
    DisplayCall(const DisplayCall&) = delete;
    DisplayCall& operator=(const DisplayCall&) = delete;
};

// After the machine is given back: restores the signals, writes the report (a hang-up that
// raised nothing else is reported, since the terminal that would have told is gone) and
// returns the exit code: 128 + the signal's number for a run an exit signal ended.
int EndProcess(ProcessExit result);

// The signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) that asked this run to end last, 0 if none;
// and how many came.
int ExitSignal();
int ExitSignalCount();
// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", else "a signal" (safe in a signal handler).
const char* ExitSignalName(int signal);
