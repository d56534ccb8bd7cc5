// The process around the demo, as the desktop's window and the capture host both run it: the
// start directory and --data, the signals that end a run the Escape way, and the exit report.
#pragma once
#include <initializer_list>
#include <string>

#include "machine/runtime.h"

// Remembers the directory the process was started in, takes each of `paths` (an output folder)
// and the environment's `path_variables` from there, and enters `data_dir` (empty: stays).
// False after writing the line to stderr.
bool EnterDataDirectory(const std::string& data_dir, std::initializer_list<std::string*> paths,
                        std::initializer_list<const char*> path_variables);

// Every signal that would end the process ends it the Escape way (an exit request), so the exit
// steps run and a recording is finished; SIGPIPE and SIGXFSZ become write errors.
void InstallExitSignals();
void RestoreExitSignals();

// After the machine is given back: restores the signals, writes the report (a hang-up that
// raised nothing else is reported, since the terminal that would have told is gone) and
// returns the exit code.
int EndProcess(ProcessExit result);

// The signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) that asked this run to end last, 0 if none;
// and how many came.
int ExitSignal();
int ExitSignalCount();
