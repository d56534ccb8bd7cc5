/*
 * Hands the program to one of two hosts, giving each its own options beside the shared data
 * directory and machine.
 */
#include "hosts/run.h"

#include "hosts/capture/capture_host.h"
#include "hosts/desktop/desktop_run.h"

int RunOnHost(const RunOptions& options, void (*program)()) {
    if (options.capture.Wanted()) {
        return RunCapture(options.dataDir, options.machine, options.capture, program);
    }
    return RunDesktop(options.dataDir, options.machine, options.desktop, program);
}
