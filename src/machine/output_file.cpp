// Writing files without destroying what the user did not ask to have written: temporaries
// created exclusively and renamed, special files written in place, symlinks followed only
// where the user named the path.
#include "machine/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

constexpr size_t BufferBytes = 64 * 1024;
constexpr int MaxLinks = 40;  // as the kernel's own limit, then ELOOP

// Shared by the whole process, so two objects writing the same name on different threads still get
// different temporaries.
std::atomic<unsigned> TemporaryCount{0};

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

// Special also stands for a failed lookup: Resolve then sets `error`, which OpenNamed checks
// before it opens anything. Missing sets it too, but there it is no failure.
enum class Kind { Missing, Regular, Directory, Special, StandardStream };

// Follows symlinks from PATH to the file they name; `resolved` is its path. A link inside
// /proc (/dev/stdout is /proc/self/fd/1) names an open descriptor, not a path: it is written
// into directly, whatever it is.
Kind Resolve(const std::string& path, std::string& resolved, int& error) {
    std::string at = path;
    // Pass 0 looks at the path itself, so 40 links followed by a file still resolve on pass 40;
    // one more link ends in ELOOP.
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat info {};
        if (lstat(at.c_str(), &info) != 0) {
            error = errno;
            resolved = at;
            // A link to a file that does not exist yet ends here with the link's target in
            // `resolved`, so the new file is created there and the link stays.
            return error == ENOENT ? Kind::Missing : Kind::Special;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = at;
            if (S_ISREG(info.st_mode)) return Kind::Regular;
            return S_ISDIR(info.st_mode) ? Kind::Directory : Kind::Special;
        }
        std::string dir = DirectoryOf(at);
        char canonical[PATH_MAX];
        // The folder is tested before the link is read, because the text of a descriptor link such
        // as "pipe:[51]" is no path that could be followed.
        if (realpath(dir.c_str(), canonical) != nullptr &&
            std::strncmp(canonical, "/proc/", 6) == 0) {
            resolved = path;
            return Kind::StandardStream;
        }
        char target[PATH_MAX];
        ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
        if (length < 0) {
            error = errno;
            return Kind::Special;
        }
        // readlink writes no terminator; the buffer's last byte was held back for it.
        target[length] = '\0';
        // A relative target counts from the link's own folder: /a/b pointing to c.txt gives
        // /a/c.txt.
        at = target[0] == '/' ? std::string(target) : dir + "/" + target;
    }
    error = ELOOP;
    return Kind::Special;
}

}  // namespace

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
    // Files are later opened relative to this descriptor, so they land in the same folder even if
    // its path is renamed meanwhile.
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot write into " + path + ": " + std::strerror(errno);
        return false;
    }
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
        // Drops this object's own unfinished file first. The swaps then leave `other` closed, with
        // nothing to remove, though it receives this object's old path and message.
        Abandon();
        std::swap(fd_, other.fd_);
        std::swap(dir_fd_, other.dir_fd_);
        std::swap(own_file_, other.own_file_);
        std::swap(published_, other.published_);
        std::swap(temp_name_, other.temp_name_);
        std::swap(target_name_, other.target_name_);
        std::swap(path_, other.path_);
        std::swap(error_, other.error_);
        std::swap(buffer_, other.buffer_);
    }
    return *this;
}

OutputFile::~OutputFile() {
    Abandon();
}

// Finds the real target first, then works beside it: a rename cannot cross file systems, and
// renaming over the link would replace the link instead of its target.
bool OutputFile::OpenNamed(const std::string& path, Publish publish) {
    Abandon();
    path_ = path;
    error_.clear();
    if (path.empty()) return Fail(ENOENT);
    std::string resolved;
    int error = 0;
    switch (Resolve(path, resolved, error)) {
        case Kind::Directory:
            return Fail(EISDIR);
        case Kind::Special:
            if (error != 0) return Fail(error);
            return OpenDirect(resolved, false);
        case Kind::StandardStream: {
            struct stat info {};
            return OpenDirect(path, stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode));
        }
        case Kind::Missing:
        case Kind::Regular:
            break;
    }
    // A missing "new/" arrives here as Kind::Missing. It names a folder, and NameOf would return
    // an empty name for it.
    if (!resolved.empty() && resolved.back() == '/') return Fail(EISDIR);
    std::string dir = DirectoryOf(resolved);
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return Fail(errno);
    bool ok = Open(dir_fd, dir, NameOf(resolved), true, publish);
    // Open has made its own duplicate of this descriptor, so the file does not depend on it.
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
    // A slash would lead out of the folder. "." and ".." pass this test and are turned down in
    // Open as directories.
    if (name.empty() || name.find('/') != std::string::npos) return Fail(EINVAL);
    if (Open(folder.Descriptor(), folder.Path(), name, false, publish)) return true;
    Abandon();
    return false;
}

bool OutputFile::Open(int dir_fd, const std::string& dir, const std::string& name, bool follow,
                      Publish publish) {
    struct stat info {};
    // Looks at the name itself, not through a link: a link counts as replaceable, and the rename
    // puts the new file in its place.
    bool exists = fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(info.st_mode)) return Fail(EISDIR);
    if (exists && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        // A device or a FIFO is written into. The program's own folder may hold one that was
        // put there: it is opened without waiting for a FIFO's reader.
        if (follow) return OpenDirect(dir + "/" + name, false);
        int fd = openat(dir_fd, name.c_str(),
                        O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return Fail(errno);
        // O_NONBLOCK was for the open alone; left on, a full FIFO would make writes fail with
        // EAGAIN instead of waiting.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        fd_ = fd;
        return true;
    }
    // Commit and Reset rename or unlink relative to this folder long after the caller may have
    // closed its descriptor.
    dir_fd_ = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (dir_fd_ < 0) return Fail(errno);
    target_name_ = name;
    // For "a.png" in process 812 the first name is ".a.png.812-0.tmp". EEXIST means some file
    // already has that name, so the next count is tried; any other error ends the loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name_ = "." + name + "." + std::to_string(getpid()) + "-" +
                     std::to_string(TemporaryCount.fetch_add(1)) + ".tmp";
        fd_ = openat(dir_fd_, temp_name_.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        int error = errno;
        temp_name_.clear();
        return Fail(error);
    }
    // From here on Reset removes the temporary unless it is published, which covers a failing
    // rename below.
    own_file_ = true;
    // A replaced file keeps its permissions (not a set-user-ID bit: the content is new).
    if (exists && S_ISREG(info.st_mode)) fchmod(fd_, info.st_mode & 0777);
    if (publish == Publish::AtOnce) {
        // The descriptor stays with the file through the rename, so later writes go on under the
        // target's name.
        if (renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name.c_str()) != 0) return Fail(errno);
        published_ = true;
    }
    return true;
}

// Neither creates nor truncates the target. own_file_ stays false, which makes Commit skip the
// rename and WriteAt, Seek, Read and Truncate refuse.
bool OutputFile::OpenDirect(const std::string& path, bool regular) {
    // Standard output redirected to a file is appended to, as the shell opened it.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_APPEND : 0));
    if (fd < 0) return Fail(errno);
    fd_ = fd;
    return true;
}

// Keeps the first message, since later failures tend to follow from it. The message blocks further
// writes until the next OpenNamed or OpenInFolder clears it. Returns false so that callers can
// return it directly.
bool OutputFile::Fail(int error_number) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(error_number);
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

// The position stays where it was: writing on from beyond the new end leaves a gap of zeros, so
// Seek first.
bool OutputFile::Truncate(uint64_t size) {
    if (!own_file_) return Fail(ESPIPE);
    if (!FlushBuffer()) return false;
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

// May be called repeatedly or on an unopened object. The path and error message survive, so
// Error() can still be read afterwards.
void OutputFile::Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    Reset();
}

// Callers close fd_ first. The unlink needs dir_fd_ and the flags, so it comes before they are
// cleared.
void OutputFile::Reset() {
    if (own_file_ && !published_ && !temp_name_.empty()) unlinkat(dir_fd_, temp_name_.c_str(), 0);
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
// The callers' open call runs while the arguments are evaluated, so `file` is already open, or
// holds its error, on entry.
bool WriteOpened(OutputFile& file, bool opened, const void* data, size_t size,
                 std::string* error) {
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
