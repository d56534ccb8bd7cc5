/*
 * Calls the program function and turns its return or the exception it ends with into a ProcessExit
 * value. A SeekRestart is dealt with in the inner loop, which calls the program again, so
 * RunProgram's handlers see just the final outcome.
 */
#include "hosts/shared/run_program.h"

#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "machine/transport_run.h"

namespace {

// The program, run again from its start for every seek.
void RunWithSeeks(void (*program)()) {
    for (;;) {
        try {
            program();
            return;
        } catch (const SeekRestart&) {
            ProcessExit failure;
            // Thrown out of the loop, the failure reaches RunProgram's ProcessExit handler and
            // becomes the result.
            if (!PrepareRestart(failure)) throw failure;
        }
    }
}

}  // namespace

ProcessExit RunProgram(void (*program)()) {
    try {
        RunWithSeeks(program);
        return ProcessExit{0, ""};
    } catch (const ProcessExit& exit) {
        return exit;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and report
        // an internal error.
        return ProcessExit{1, "kelvas5: out of memory\n"};
    } catch (const std::exception& failure) {
        // What std::thread throws when the system has no room for another thread.
        const auto* system = dynamic_cast<const std::system_error*>(&failure);
        if (system != nullptr && system->code() == std::errc::resource_unavailable_try_again) {
            return ProcessExit{
                1, "kelvas5: cannot start a thread: " + system->code().message() + "\n"};
        }
        return ProcessExit{1, std::string("kelvas5: internal error: ") + failure.what() + "\n"};
    }
}

bool Raised(const ProcessExit& exit) {
    return exit.code != 0 || !exit.report.empty();
}
