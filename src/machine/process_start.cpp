#include "machine/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace {
std::string StartDir;
}  // namespace

void FileSizeLimitIsAWriteError() {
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
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + path;
}
