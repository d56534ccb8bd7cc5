/*
 * Prepares the standard descriptors, the file size signal and the base for relative paths, and
 * checks at exit that standard output went out. The path functions share StartDir, which has to be
 * filled before any change of directory: while it is empty, each lookup asks for the directory
 * current at that moment.
 */
#include "machine/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {
std::string StartDir;
}  // namespace

int ExitAfterOutput(const char* program, int code) {
    std::cout.flush();
    // ferror catches a write that failed earlier, which a last fflush with nothing left to write
    // would not report.
    bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed) return code;
    // The stream kept no reason; one more byte, which fails as the output did, gives it.
    int error = write(STDOUT_FILENO, "\n", 1) < 0 ? errno : EIO;
    std::fprintf(stderr, "%s: cannot write the standard output: %s\n", program,
                 std::strerror(error));
    return 1;
}

void FileSizeLimitIsAWriteError() {
    // An ignored signal stays ignored across exec, so child programs inherit this.
    std::signal(SIGXFSZ, SIG_IGN);
}

void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is the one just found closed.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool RememberStartDirectory(std::string* error) {
    std::error_code failure;
    std::filesystem::path here = std::filesystem::current_path(failure);
    if (failure) {
        *error = "cannot use the current directory: " + failure.message();
        return false;
    }
    StartDir = here.string();
    return true;
}

std::string StartDirectory() {
    if (!StartDir.empty()) return StartDir;
    std::error_code failure;
    return std::filesystem::current_path(failure).string();
}

std::string FromStartDirectory(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string dir = StartDirectory();
    // "/" and "a" give "/a"; an empty directory, from a failed lookup, leaves "a" relative instead
    // of making it "/a".
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + path;
}
