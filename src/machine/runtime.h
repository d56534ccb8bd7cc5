// The language runtime's exits: the error report and the normal exit. Both end the program's
// flow by throwing ProcessExit, which the program's entry catches; the platform then gives the
// machine back (audio, window) and only after that writes any report.
#pragma once
#include <string>

struct ProcessExit {
    int code = 0;
    std::string report;  // lines for stderr, written after the machine is given back
};

// "Runtime error NNN at SSSS:OOOO." then "kelvas5: <cause>" on stderr, exit code NNN.
// The location names the call site: the file picks the code segment, the line the offset.
struct CodeLocation {
    const char* file;
    unsigned line;
};
[[noreturn]] void RunError(int code, const std::string& cause,
                           CodeLocation where = {__builtin_FILE(), __builtin_LINE()});

// The runtime's normal exit with an exit code.
[[noreturn]] void ExitProcess(int code);

// A step that the platform runs before the process ends on any path (normal, Escape, error),
// in reverse order of registration: the sound kit registers its close here.
using ExitStep = void (*)();
void AddExitStep(ExitStep step);
// Runs every step once, also after one ends in ProcessExit. The process ends with the first
// report raised: `exit`, the program's own end, unless it was a plain exit (code 0, no report)
// and a step raised one.
void RunExitSteps(ProcessExit& exit);

// Back to no exit steps (ResetMachine).
void ResetExitSteps();
