/*
 * Appends time-stamped lines to the file named by KELVAS5_DIAG, opened on first use; if the
 * variable is unset or empty, or the open fails, each log call returns early.
 */
#include "platform/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/timer.h"

namespace {
std::once_flag OpenOnce;
FILE* DiagFile = nullptr;
std::mutex DiagLock;

FILE* OpenDiagFile() {
    std::call_once(OpenOnce, [] {
        const char* path = std::getenv("KELVAS5_DIAG");
        if (path && *path) DiagFile = std::fopen(path, "w");
    });
    return DiagFile;
}
}  // namespace

bool DiagnosticsEnabled() { return OpenDiagFile() != nullptr; }

void DiagnosticLog(const char* format, ...) {
    FILE* f = OpenDiagFile();
    if (!f) return;
    // Both branches give milliseconds: AudioRateHz virtual samples print as 1000.000.
    double ms = CurrentClockKind() == ClockKind::Virtual
                    ? static_cast<double>(VirtualClockSample()) * 1000.0 / AudioRateHz
                    : static_cast<double>(MonotonicNs()) / 1e6;
    // Held until the newline is flushed, so lines from two threads cannot mix.
    std::lock_guard<std::mutex> hold(DiagLock);
    std::fprintf(f, "%.3f ", ms);
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fflush(f);
}
