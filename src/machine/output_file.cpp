// Writing files without destroying what the user did not ask to have written: temporaries
// created exclusively and renamed, special files written in place, symlinks followed only
// where the user named the path.
#include "machine/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <utility>

namespace {

constexpr size_t BufferBytes = 64 * 1024;

std::atomic<unsigned> TemporaryCount{0};
[[maybe_unused]] constexpr const char* AclAttribute = "system.posix_acl_access";
std::atomic<bool (*)()> WaitCancelled{nullptr};

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x", so the result can be opened as
// a folder in each case.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may take only part of the data, so the loop goes on from where it stopped. A return of 0
// sets no errno and is reported as a full disk. `error` is set only on failure.
bool WriteAll(int fd, const uint8_t* data, size_t size, int& error) {
    while (size > 0) {
        ssize_t done = write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            error = done < 0 ? errno : ENOSPC;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

// The name of a temporary beside NAME: ".NAME.PID-N.tmp", with NAME cut short where the whole
// would pass the longest name a folder holds.
std::string TemporaryName(const std::string& name) {
    std::string suffix =
        "." + std::to_string(getpid()) + "-" + std::to_string(TemporaryCount.fetch_add(1)) + ".tmp";
    size_t room = NAME_MAX - 1 - suffix.size();
    return "." + name.substr(0, std::min(name.size(), room)) + suffix;
}

// The process that made a temporary of ours by that name (".X.PID-N.tmp"), 0 if it is none.
pid_t TemporaryOwner(const char* name) {
    static const std::regex temporary(R"(\..*\.([0-9]{1,9})-[0-9]+\.tmp)");
    std::cmatch match;
    if (!std::regex_match(name, match, temporary)) return 0;
    return static_cast<pid_t>(std::stol(match[1].str()));
}

// Removes the temporaries a killed run left in DIR_FD (their process is gone); only those
// beside NAME unless NAME is empty.
void RemoveStaleTemporaries(int dir_fd, const std::string& name) {
    int fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) close(fd);
        return;
    }
    // A temporary of a long name carries at least its first 200 characters.
    std::string prefix;
    if (!name.empty()) prefix = name.size() <= 200 ? "." + name + "." : "." + name.substr(0, 200);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' ||
            std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) {
            continue;
        }
        pid_t owner = TemporaryOwner(entry->d_name);
        if (owner <= 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
            unlinkat(dir_fd, entry->d_name, 0);
        }
    }
    rewinddir(dir);  // the position is shared with DIR_FD, which others read after
    closedir(dir);
}

// Why a regular file cannot be replaced by a new one that is the same to its users: empty if
// it can. Its owner is kept where the system lets the process give it (see Open).
std::string WhyNotReplaceable(const struct stat& info) {
    if (info.st_nlink > 1) {
        return "it has " + std::to_string(info.st_nlink) +
               " hard links, which a replacement would part";
    }
    return {};
}

// The access control list of an open file, as its extended attribute; empty if it has none.
std::string AccessControlList(int fd) {
#ifdef __EMSCRIPTEN__
    // The page's memory file system has no extended attributes.
    (void)fd;
    return {};
#else
    ssize_t size = fgetxattr(fd, AclAttribute, nullptr, 0);
    if (size <= 0) return {};
    std::string acl(static_cast<size_t>(size), '\0');
    size = fgetxattr(fd, AclAttribute, acl.data(), acl.size());
    return size > 0 ? acl.substr(0, static_cast<size_t>(size)) : std::string();
#endif
}

// The path of what an open descriptor names, as the kernel found it.
bool PathOfDescriptor(int fd, std::string& path) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0 || target[0] != '/') return false;
    path.assign(target, static_cast<size_t>(length));
    return true;
}

// A file this process already holds open under another descriptor than OPENED: the target was
// one of its descriptors named through /proc (/dev/stdout, /dev/fd/N), as a shell's redirection
// gave it.
bool IsInheritedDescriptor(int opened, const struct stat& info) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(fds)) {
        int fd = std::atoi(entry->d_name);
        struct stat held {};
        if (entry->d_name[0] == '.' || fd == opened || fd == dirfd(fds)) continue;
        if (fstat(fd, &held) == 0 && held.st_dev == info.st_dev && held.st_ino == info.st_ino) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

}  // namespace

void SetOutputWaitCancel(bool (*cancelled)()) {
    WaitCancelled.store(cancelled);
}

// --- OutputFolder

OutputFolder::~OutputFolder() {
    Close();
}

bool OutputFolder::Open(const std::string& path, bool create) {
    Close();
    path_ = path;
    error_.clear();
    std::error_code failure;
    if (create) std::filesystem::create_directories(path, failure);
    if (failure) {
        error_ = "cannot create " + path + ": " + std::strerror(failure.value());
        return false;
    }
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot write into " + path + ": " + std::strerror(errno);
        return false;
    }
    RemoveStaleTemporaries(fd_, "");
    return true;
}

bool OutputFolder::Lock() {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    error_ = errno == EWOULDBLOCK
                 ? "cannot write into " + path_ + ": another run is writing into it"
                 : "cannot lock " + path_ + ": " + std::strerror(errno);
    return false;
}

// The lock taken by Lock belongs to this descriptor and is given up with it; Open calls this
// first, so reopening needs a new Lock.
void OutputFolder::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// --- OutputFile

OutputFile::OutputFile(OutputFile&& other) noexcept {
    *this = std::move(other);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        Abandon();
        std::swap(fd_, other.fd_);
        std::swap(dir_fd_, other.dir_fd_);
        std::swap(own_file_, other.own_file_);
        std::swap(published_, other.published_);
        std::swap(temp_name_, other.temp_name_);
        std::swap(target_name_, other.target_name_);
        std::swap(made_name_, other.made_name_);
        std::swap(replaced_acl_, other.replaced_acl_);
        std::swap(path_, other.path_);
        std::swap(error_, other.error_);
        std::swap(buffer_, other.buffer_);
    }
    return *this;
}

OutputFile::~OutputFile() {
    Abandon();
}

bool OutputFile::OpenNamed(const std::string& path, Publish publish) {
    Abandon();
    path_ = path;
    error_.clear();
    if (path.empty()) return Fail(ENOENT);
    // The target is opened as the user would open it, so the kernel decides: whether they may
    // write it, and which symlinks it follows (not one planted in a sticky folder by another
    // user). A FIFO is opened without waiting for its reader.
    constexpr int Flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    int fd = open(path.c_str(), Flags);
    // A FIFO waits for its reader, as for a shell's redirection, but an exit request ends the
    // wait (a blocking open would outlast every signal the program catches).
    for (struct stat fifo{};
         fd < 0 && errno == ENXIO && stat(path.c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode);
         fd = open(path.c_str(), Flags)) {
        bool (*cancelled)() = WaitCancelled.load();
        if (cancelled != nullptr && cancelled()) {
            return FailWith("no reader came to the FIFO before the run was asked to end");
        }
        usleep(20000);
    }
    if (fd < 0 && errno == ENOENT) {
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to a file yet to be made: made where the link points, as a shell's > would.
            fd = open(path.c_str(), Flags | O_CREAT, 0666);
            created = fd >= 0;
        } else {
            if (path.back() == '/') return Fail(EISDIR);
            std::string dir = DirectoryOf(path);
            int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir_fd < 0) return Fail(errno);
            RemoveStaleTemporaries(dir_fd, NameOf(path));
            bool ok = Open(dir_fd, NameOf(path), nullptr, publish);
            close(dir_fd);
            if (!ok) Abandon();
            return ok;
        }
    }
    if (fd < 0) return Fail(errno);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        int error = errno;
        close(fd);
        return Fail(error);
    }
    if (!S_ISREG(info.st_mode) || IsInheritedDescriptor(fd, info)) {
        // A device, a FIFO, or standard output redirected to a file (appended to, as the shell
        // opened it): written into, never replaced.
        int flags = fcntl(fd, F_GETFL) & ~O_NONBLOCK;
        fcntl(fd, F_SETFL, S_ISREG(info.st_mode) ? flags | O_APPEND : flags);
        fd_ = fd;
        return true;
    }
    std::string resolved;
    bool found = PathOfDescriptor(fd, resolved);
    if (created && found) made_name_ = resolved;
    std::string why = WhyNotReplaceable(info);
    replaced_acl_ = AccessControlList(fd);
    close(fd);
    if (!why.empty()) return FailWith(why);
    if (!found) return FailWith("cannot find where it lies");
    std::string dir = DirectoryOf(resolved);
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return Fail(errno);
    RemoveStaleTemporaries(dir_fd, NameOf(resolved));
    bool ok = Open(dir_fd, NameOf(resolved), &info, publish);
    close(dir_fd);
    if (!ok) Abandon();
    return ok;
}

bool OutputFile::OpenInFolder(const OutputFolder& folder, const std::string& name,
                              Publish publish) {
    Abandon();
    path_ = folder.Path() + "/" + name;
    error_.clear();
    if (!folder.IsOpen()) return Fail(EBADF);
    if (name.empty() || name.find('/') != std::string::npos) return Fail(EINVAL);
    struct stat info {};
    if (fstatat(folder.Descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return Fail(errno);
        if (Open(folder.Descriptor(), name, nullptr, publish)) return true;
    } else {
        // A symlink by a name of the program's is replaced, never followed. Anything else that
        // is not a regular file was put there and is left alone.
        if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            return FailWith("not a regular file");
        }
        if (S_ISREG(info.st_mode)) {
            // The user must be one who may write the file that is replaced.
            int fd = openat(folder.Descriptor(), name.c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return Fail(errno);
            std::string why = WhyNotReplaceable(info);
            replaced_acl_ = AccessControlList(fd);
            close(fd);
            if (!why.empty()) return FailWith(why);
        }
        if (Open(folder.Descriptor(), name, S_ISREG(info.st_mode) ? &info : nullptr, publish)) {
            return true;
        }
    }
    Abandon();
    return false;
}

bool OutputFile::Open(int dir_fd, const std::string& name, const struct stat* replaced,
                      Publish publish) {
    dir_fd_ = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (dir_fd_ < 0) return Fail(errno);
    target_name_ = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name_ = TemporaryName(name);
        fd_ = openat(dir_fd_, temp_name_.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        int error = errno;
        temp_name_.clear();
        return Fail(error);
    }
    own_file_ = true;
    if (replaced != nullptr) {
        // A replaced file keeps its owner, group and permissions (not a set-user-ID bit: the
        // content is new), or is not replaced.
        struct stat made {};
        fstat(fd_, &made);
        if ((made.st_uid != replaced->st_uid || made.st_gid != replaced->st_gid) &&
            fchown(fd_, replaced->st_uid, replaced->st_gid) != 0) {
            return FailWith(made.st_uid != replaced->st_uid
                                ? "it belongs to user " + std::to_string(replaced->st_uid) +
                                      ", which a replacement would not keep"
                                : "it belongs to group " + std::to_string(replaced->st_gid) +
                                      ", which a replacement would not keep");
        }
        if (fchmod(fd_, replaced->st_mode & 0777) != 0) return Fail(errno);
#ifndef __EMSCRIPTEN__
        if (!replaced_acl_.empty() &&
            fsetxattr(fd_, AclAttribute, replaced_acl_.data(), replaced_acl_.size(), 0) != 0) {
            return FailWith(std::string("its access control list cannot be kept: ") +
                            std::strerror(errno));
        }
#endif
    }
    if (publish == Publish::AtOnce) {
        if (renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name.c_str()) != 0) return Fail(errno);
        published_ = true;
    }
    return true;
}

bool OutputFile::Fail(int error_number) {
    return FailWith(std::strerror(error_number));
}

bool OutputFile::FailWith(const std::string& reason) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": " + reason;
    return false;
}

bool OutputFile::FlushBuffer() {
    if (!error_.empty()) return false;
    if (fd_ < 0) return Fail(EBADF);
    int error = 0;
    bool ok = WriteAll(fd_, buffer_.data(), buffer_.size(), error);
    // Emptied after a failure too: part of it may already be in the file, and a second attempt
    // would repeat those bytes.
    buffer_.clear();
    return ok || Fail(error);
}

bool OutputFile::Write(const void* data, size_t size) {
    if (!error_.empty()) return false;
    if (fd_ < 0) return Fail(EBADF);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With 60000 bytes waiting, 10000 more exceed 65536: the 60000 are written and the 10000
    // buffered. A piece of 65536 or more then goes straight to the file, after the flush, so the
    // order holds.
    if (buffer_.size() + size > BufferBytes) {
        if (!FlushBuffer()) return false;
        if (size >= BufferBytes) {
            int error = 0;
            return WriteAll(fd_, bytes, size, error) || Fail(error);
        }
    }
    if (buffer_.capacity() < BufferBytes) buffer_.reserve(BufferBytes);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool OutputFile::Flush() {
    return FlushBuffer();
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (!own_file_) return Fail(ESPIPE);
    // Buffered bytes belong at the current position, so they go out before the patch; flushed
    // later, they could overwrite it.
    if (!FlushBuffer()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t done = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return Fail(done < 0 ? errno : ENOSPC);
        bytes += done;
        offset += static_cast<uint64_t>(done);
        size -= static_cast<size_t>(done);
    }
    return true;
}

int64_t OutputFile::Seek(int64_t offset, int whence) {
    if (!own_file_) return Fail(ESPIPE), -1;
    // The buffer belongs to the old position, and SEEK_END would otherwise miss its bytes. A
    // failed seek is kept like any other error and stops later writes.
    if (!FlushBuffer()) return -1;
    off_t at = lseek(fd_, static_cast<off_t>(offset), whence);
    if (at < 0) return Fail(errno), -1;
    return at;
}

// Makes one successful read, which may return fewer bytes than asked for; the caller loops if it
// needs them all.
int64_t OutputFile::Read(void* data, size_t size) {
    if (!own_file_) return Fail(ESPIPE), -1;
    if (!FlushBuffer()) return -1;
    for (;;) {
        ssize_t got = read(fd_, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(errno), -1;
        return got;
    }
}

bool OutputFile::Truncate(uint64_t size) {
    if (!own_file_) return Fail(ESPIPE);
    if (error_.empty() && !FlushBuffer()) return false;
    buffer_.clear();
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 || Fail(errno);
}

// Closes before renaming, because close can still report a failed write, and a bad file must not
// replace the target. Without an open file it fails with EBADF.
bool OutputFile::Commit() {
    bool ok = FlushBuffer();
    if (fd_ >= 0 && close(fd_) != 0 && ok) ok = Fail(errno);
    fd_ = -1;
    if (ok && own_file_ && !published_) {
        if (renameat(dir_fd_, temp_name_.c_str(), dir_fd_, target_name_.c_str()) != 0) {
            ok = Fail(errno);
        } else {
            published_ = true;
        }
    }
    Reset();
    return ok;
}

void OutputFile::Discard() {
    if (own_file_ && published_ && fd_ >= 0) {
        struct stat ours {};
        struct stat there {};
        if (fstat(fd_, &ours) == 0 &&
            fstatat(dir_fd_, target_name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            ours.st_dev == there.st_dev && ours.st_ino == there.st_ino) {
            unlinkat(dir_fd_, target_name_.c_str(), 0);
        }
        published_ = false;
        temp_name_.clear();
    }
    Abandon();
}

// May be called repeatedly or on an unopened object. The path and error message survive, so
// Error() can still be read afterwards.
void OutputFile::Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    Reset();
}

void OutputFile::Reset() {
    if (own_file_ && !published_ && !temp_name_.empty()) unlinkat(dir_fd_, temp_name_.c_str(), 0);
    // The empty file made through a link to a missing one goes with the write that made it.
    if (!published_ && !made_name_.empty()) unlink(made_name_.c_str());
    made_name_.clear();
    replaced_acl_.clear();
    if (dir_fd_ >= 0) close(dir_fd_);
    dir_fd_ = -1;
    own_file_ = false;
    published_ = false;
    temp_name_.clear();
    target_name_.clear();
    buffer_.clear();
}

// --- Whole files

namespace {
bool WriteOpened(OutputFile& file, bool opened, const void* data, size_t size, std::string* error) {
    if (opened && file.Write(data, size) && file.Commit()) return true;
    if (error != nullptr) *error = file.Error();
    file.Abandon();
    return false;
}
}  // namespace

bool WriteNamedFile(const std::string& path, const void* data, size_t size, std::string* error) {
    OutputFile file;
    return WriteOpened(file, file.OpenNamed(path), data, size, error);
}

bool WriteFileInFolder(const OutputFolder& folder, const std::string& name, const void* data,
                       size_t size, std::string* error) {
    OutputFile file;
    return WriteOpened(file, file.OpenInFolder(folder, name), data, size, error);
}
