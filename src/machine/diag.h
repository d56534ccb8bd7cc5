// Diagnostic log behind an environment variable: KELVAS5_DIAG=FILE appends timestamped lines
// (virtual or steady clock, in milliseconds) for measuring sync and checking the timeline.
#pragma once
#include <string>

// The log's path, made absolute from the directory the program started in; empty without one.
std::string DiagnosticLogPath();

bool DiagnosticsEnabled();
// printf-style; one line, the timestamp is added in front.
void DiagnosticLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
