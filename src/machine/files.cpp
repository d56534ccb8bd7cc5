// DOS file functions on the host's files, read-only. Handles are numbered from 5, after the
// five standard handles, and there are as many as FILES= allows; host errors become DOS codes.
#include "machine/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <cstring>
#include <vector>

#include "machine/video.h"

namespace {

constexpr int FirstHandle = 5;
constexpr int DefaultHandleLimit = 15;

std::vector<int> HandleFds(DefaultHandleLimit, -1);  // host descriptor per DOS handle, -1 free
int LastErrno = 0;
constexpr int ENotRegular = -1;  // LastErrno for a FIFO or a device

// DOS reads come 128 bytes at a time; the host is asked in larger pieces, as the disk cache of
// a DOS machine would, so a frame costs a few system calls instead of hundreds. The buffers
// belong to the handle numbers and are kept across opens: reopening a stream allocates nothing.
constexpr size_t HostReadBytes = 32768;
struct ReadAhead {
    std::vector<uint8_t> bytes;
    size_t next = 0;
    size_t fill = 0;
};
std::vector<ReadAhead> ReadAheads(DefaultHandleLimit);

int DosCodeForOpen(int error, const char* name) {
    switch (error) {
        case ENOENT: {
            // DOS tells a missing file (2) from a missing directory on the way to it (3).
            std::string path(name);
            size_t slash = path.find_last_of('/');
            if (slash == std::string::npos) return 2;
            std::string dir = slash == 0 ? "/" : path.substr(0, slash);
            struct stat info {};
            return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 2 : 3;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        default:
            return 5;
    }
}

// DOS names have no case: a file copied from a DOS disk as GAGGU.ZR7 is gaggu.zr7. The exact
// name wins; otherwise the one entry of the directory that matches whatever the case. Two that
// match are an error naming both. Returns the path to open, or empty with the error set.
std::string AmbiguousName;

bool SameIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string FindIgnoringCase(const char* name, int* code) {
    std::string path(name);
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return "";
    std::vector<std::string> found;
    while (dirent* entry = readdir(listing)) {
        if (SameIgnoringCase(base, entry->d_name)) found.push_back(entry->d_name);
    }
    closedir(listing);
    if (found.size() == 1) {
        return slash == std::string::npos ? found[0] : path.substr(0, slash + 1) + found[0];
    }
    if (found.size() > 1) {
        std::sort(found.begin(), found.end());
        AmbiguousName = "two files differ only in case: " + found[0] + " and " + found[1];
        *code = 5;
    }
    return "";
}

int* HostFd(DosHandle handle) {
    int index = static_cast<int>(handle) - FirstHandle;
    if (index < 0 || index >= static_cast<int>(HandleFds.size()) || HandleFds[index] < 0) {
        return nullptr;
    }
    return &HandleFds[index];
}

}  // namespace

int DosOpenRead(const char* name, DosHandle& handle) {
    int index = 0;
    while (index < static_cast<int>(HandleFds.size()) && HandleFds[index] >= 0) ++index;
    if (index == static_cast<int>(HandleFds.size())) {
        LastErrno = EMFILE;
        return 4;
    }
    AmbiguousName.clear();
    // Without waiting: a FIFO would hold the open until a writer came, out of reach of the
    // exit request.
    constexpr int OpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = open(name, OpenFlags);
    if (fd < 0 && errno == ENOENT) {
        int code = 0;
        std::string other = FindIgnoringCase(name, &code);
        if (code != 0) {
            LastErrno = 0;
            return code;
        }
        if (!other.empty()) fd = open(other.c_str(), OpenFlags);
        if (fd < 0 && !other.empty()) {
            LastErrno = errno;
            return DosCodeForOpen(LastErrno, other.c_str());
        }
        if (fd < 0) errno = ENOENT;
    }
    if (fd < 0) {
        LastErrno = errno;
        return DosCodeForOpen(LastErrno, name);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A directory, a FIFO or a device opens on the host but is no file to DOS: access
        // denied.
        LastErrno = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : ENotRegular;
        close(fd);
        return 5;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    HandleFds[index] = fd;
    if (ReadAheads.size() < HandleFds.size()) ReadAheads.resize(HandleFds.size());
    ReadAheads[index].next = ReadAheads[index].fill = 0;
    handle = static_cast<DosHandle>(FirstHandle + index);
    return 0;
}

int DosRead(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t& bytesRead) {
    // A refill is a service point: an Escape queued meanwhile is handled before the read.
    ServicePoint();
    bytesRead = 0;
    int* fd = HostFd(handle);
    if (fd == nullptr) {
        LastErrno = EBADF;
        return 6;
    }
    ReadAhead& ahead = ReadAheads[static_cast<size_t>(handle - FirstHandle)];
    if (ahead.bytes.empty()) ahead.bytes.resize(HostReadBytes);
    size_t done = 0;
    while (done < count) {
        if (ahead.next == ahead.fill) {
            ssize_t got = read(*fd, ahead.bytes.data(), ahead.bytes.size());
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                LastErrno = errno;
                return errno == EISDIR ? 5 : 30;  // 30: read fault
            }
            ahead.next = 0;
            ahead.fill = static_cast<size_t>(got);
        }
        size_t take = std::min(static_cast<size_t>(count) - done, ahead.fill - ahead.next);
        std::memcpy(buffer + done, ahead.bytes.data() + ahead.next, take);
        ahead.next += take;
        done += take;
    }
    bytesRead = static_cast<uint16_t>(done);
    return 0;
}

int DosClose(DosHandle handle) {
    int* fd = HostFd(handle);
    if (fd == nullptr) {
        LastErrno = EBADF;
        return 6;
    }
    close(*fd);
    *fd = -1;
    return 0;
}

std::string DosErrorText(int code) {
    switch (code) {
        case 2:
            return "file not found";
        case 3:
            return "path not found";
        case 4:
            return "too many open files";
        case 5:
            return "file access denied";
        case 6:
            return "invalid file handle";
        case 30:
            return "read fault";
        case 100:
            return "disk read error";
        case 101:
            return "disk write error";
        default:
            return "DOS error " + std::to_string(code);
    }
}

std::string LastHostError() {
    if (!AmbiguousName.empty()) return AmbiguousName;
    if (LastErrno == ENotRegular) return "not a regular file";
    return LastErrno != 0 ? std::strerror(LastErrno) : "no error";
}

int DosFileSize(DosHandle handle, uint64_t& size) {
    int* fd = HostFd(handle);
    struct stat info {};
    if (fd == nullptr || fstat(*fd, &info) != 0) {
        LastErrno = fd == nullptr ? EBADF : errno;
        return 6;
    }
    size = static_cast<uint64_t>(info.st_size);
    return 0;
}

void SetDosHandleLimit(int handles) {
    size_t limit = handles < 0 ? 0 : static_cast<size_t>(handles);
    for (size_t i = limit; i < HandleFds.size(); ++i) {
        if (HandleFds[i] >= 0) close(HandleFds[i]);
    }
    HandleFds.resize(limit, -1);
}

void ResetFiles() {
    for (int& fd : HandleFds) {
        if (fd >= 0) close(fd);
    }
    HandleFds.assign(DefaultHandleLimit, -1);
    LastErrno = 0;
    AmbiguousName.clear();
}
