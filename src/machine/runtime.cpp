// The runtime's two exits. Both throw ProcessExit so that the program's flow unwinds to its
// entry, where the platform gives the machine back before anything is written to stderr.
#include "machine/runtime.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "machine/dos.h"

namespace {

std::vector<ExitStep> ExitSteps;

// A fixed code address for each place that can fail: the segment from the source file's name,
// the offset from its line, so a report names the same place in every build.
FarPointer CodeAddress(const CodeLocation& where) {
    std::string_view file = where.file;
    if (size_t slash = file.find_last_of('/'); slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    uint32_t hash = 2166136261u;
    for (char c : file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    uint16_t segment = static_cast<uint16_t>(0x1000 + ((hash ^ (hash >> 16)) & 0x7FFF));
    return FarPointer{segment, static_cast<uint16_t>(where.line)};
}

}  // namespace

void RunError(int code, const std::string& cause, CodeLocation where) {
    FarPointer at = CodeAddress(where);
    char first[64];
    std::snprintf(first, sizeof first, "Runtime error %03d at %04X:%04X.", code % 1000, at.segment,
                  at.offset);
    throw ProcessExit{code, std::string(first) + "\nkelvas5: " + cause + "\n"};
}

void ExitProcess(int code) {
    throw ProcessExit{code, ""};
}

void AddExitStep(ExitStep step) {
    ExitSteps.push_back(step);
}

void RunExitSteps(ProcessExit& exit) {
    // Each step runs once, even when a step itself ends in an error.
    bool raised = exit.code != 0 || !exit.report.empty();
    while (!ExitSteps.empty()) {
        ExitStep step = ExitSteps.back();
        ExitSteps.pop_back();
        try {
            step();
        } catch (const ProcessExit& failure) {
            if (!raised && (failure.code != 0 || !failure.report.empty())) {
                exit = failure;
                raised = true;
            }
        }
    }
}

void ResetExitSteps() {
    ExitSteps.clear();
}
