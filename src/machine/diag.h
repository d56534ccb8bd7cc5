// Diagnostic log behind an environment variable: KELVAS5_DIAG=FILE appends timestamped lines
// (virtual or steady clock, in milliseconds) for measuring sync and checking the timeline.
#pragma once

bool DiagnosticsEnabled();
// printf-style; one line, the timestamp is added in front.
void DiagnosticLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
