#include "hosts/desktop/failure_dialog.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "machine/diag.h"

bool StartedWithoutTerminal() {
    // A terminal or a pipe on either output has a reader: a shell, a script, a test runner,
    // `kelvas5 2>&1 | less`. From a menu both go to a log (the journal, ~/.xsession-errors).
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        if (isatty(fd) || (fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))) return false;
    }
    int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        close(tty);
        return false;
    }
    return true;
}

void ShowFailureDialog(const std::string& report) {
    if (report.empty()) return;
    if (!StartedWithoutTerminal()) {
        DiagnosticLog("failure dialog: not shown, a terminal or a pipe reads the output");
        return;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        DiagnosticLog("failure dialog: not shown, no display");
        return;
    }
    std::string text = report;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "kelvas5", text.c_str(), nullptr) != 0) {
        DiagnosticLog("failure dialog: not shown: %s", SDL_GetError());
    } else {
        DiagnosticLog("failure dialog: closed");
    }
}
