#include "machine/diag.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "machine/output_file.h"
#include "machine/retrace_clock.h"

namespace {

// The directory the process started in, taken before main() and so before --data changes
// directory: a relative KELVAS5_DIAG means a file there, never one in the data folder.
std::string StartDirectory() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string();
}
const std::string StartDir = StartDirectory();

std::once_flag OpenOnce;
OutputFile DiagFile;
std::mutex DiagLock;

bool OpenDiagFile() {
    std::call_once(OpenOnce, [] {
        const char* value = std::getenv("KELVAS5_DIAG");
        if (value == nullptr || *value == '\0') return;
        std::string path = DiagnosticLogPath();
        if (path.empty()) {
            std::fprintf(stderr,
                         "kelvas5: KELVAS5_DIAG: cannot write %s: the directory the program "
                         "started in is gone; no diagnostic log\n",
                         value);
            return;
        }
        // A log grows under its name, for whoever watches it.
        if (!DiagFile.OpenNamed(path, OutputFile::Publish::AtOnce)) {
            std::fprintf(stderr, "kelvas5: KELVAS5_DIAG: %s; no diagnostic log\n",
                         DiagFile.Error().c_str());
        }
    });
    return DiagFile.IsOpen();
}

}  // namespace

std::string DiagnosticLogPath() {
    const char* value = std::getenv("KELVAS5_DIAG");
    if (value == nullptr || *value == '\0') return {};
    if (value[0] == '/') return value;
    return StartDir.empty() ? std::string() : StartDir + "/" + value;
}

bool DiagnosticsEnabled() {
    return OpenDiagFile();
}

void DiagnosticLog(const char* format, ...) {
    if (!OpenDiagFile()) return;
    double ms = CurrentClockKind() == ClockKind::Virtual
                    ? static_cast<double>(VirtualClockSample()) * 1000.0 / AudioRateHz
                    : static_cast<double>(MonotonicNs()) / 1e6;
    char line[1024];
    int at = std::snprintf(line, sizeof line, "%.3f ", ms);
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line + at, sizeof line - static_cast<size_t>(at) - 1, format, args);
    va_end(args);
    size_t end = static_cast<size_t>(at) +
                 (length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof line - at - 2));
    line[end++] = '\n';
    std::lock_guard<std::mutex> hold(DiagLock);
    // Each line reaches the file at once: a reader waits for lines while the program runs.
    if (!DiagFile.Write(line, end) || !DiagFile.Flush()) {
        static bool told = false;
        if (!told) std::fprintf(stderr, "kelvas5: KELVAS5_DIAG: %s\n", DiagFile.Error().c_str());
        told = true;
    }
}
