#include "hosts/capture/video_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

constexpr int IoBufferBytes = 256 * 1024;

std::string Reason(int error) {
    return std::strerror(error);
}

// Reading the file back, through its own descriptor, for the MP4 muxer's second pass.
struct ReadBack {
    int fd = -1;
    int64_t position = 0;
};

int ReadBackRead(void* opaque, uint8_t* data, int size) {
    auto* r = static_cast<ReadBack*>(opaque);
    ssize_t n = pread(r->fd, data, static_cast<size_t>(size), r->position);
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    r->position += n;
    return static_cast<int>(n);
}

int64_t ReadBackSeek(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<ReadBack*>(opaque);
    struct stat st {};
    if (whence == AVSEEK_SIZE) return fstat(r->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_SET) {
        r->position = offset;
    } else if (whence == SEEK_CUR) {
        r->position += offset;
    } else if (whence == SEEK_END && fstat(r->fd, &st) == 0) {
        r->position = st.st_size + offset;
    } else {
        return AVERROR(EINVAL);
    }
    return r->position;
}

int OpenReadBack(AVFormatContext* format, AVIOContext** pb, const char*, int flags,
                 AVDictionary**) {
    auto* file = static_cast<VideoFile*>(format->opaque);
    if ((flags & AVIO_FLAG_WRITE) != 0 || file == nullptr) return AVERROR(EPERM);
    avio_flush(format->pb);
    auto* r = new ReadBack;
    r->fd = fcntl(file->descriptor(), F_DUPFD_CLOEXEC, 0);
    if (r->fd < 0) {
        int e = errno;
        delete r;
        return AVERROR(e);
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
    *pb = buffer ? avio_alloc_context(buffer, IoBufferBytes, 0, r, ReadBackRead, nullptr,
                                      ReadBackSeek)
                 : nullptr;
    if (*pb == nullptr) {
        av_free(buffer);
        close(r->fd);
        delete r;
        return AVERROR(ENOMEM);
    }
    return 0;
}

int CloseReadBack(AVFormatContext*, AVIOContext* pb) {
    if (pb == nullptr) return 0;
    auto* r = static_cast<ReadBack*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    if (r != nullptr) {
        close(r->fd);
        delete r;
    }
    return 0;
}

}  // namespace

VideoFile::~VideoFile() {
    Discard();
}

bool VideoFile::Open(const std::string& target, std::string* error) {
    std::error_code failure;
    target_ = std::filesystem::absolute(target, failure).string();
    if (failure) target_ = target;
    struct stat st {};
    // What the name leads to decides: a device or a pipe (/dev/stdout is a symlink to one) is
    // written as it is; a regular file or a new name gets a temporary file beside it, which
    // then replaces the name itself (a symlink there included, never what it points to).
    if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write " + target + ": " + Reason(EISDIR);
            return false;
        }
        fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            *error = "cannot write " + target + ": " + Reason(errno);
            return false;
        }
        seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
        return true;
    }
    std::filesystem::path path(target_);
    std::string dir = path.parent_path().string();
    std::string base = path.filename().string();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(random() & 0xFFFFFF));
        temp_ = dir + "/." + base + "." + suffix + ".part";
        // O_EXCL: a new file of our own; nothing already there, a symlink included, is used.
        fd_ = open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        int e = errno;
        temp_.clear();
        *error = "cannot write " + target + ": " + Reason(e);
        return false;
    }
    seekable_ = true;
    return true;
}

int VideoFile::Write(void* opaque, uint8_t* data, int size) {
    auto* file = static_cast<VideoFile*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = file->seekable_ ? pwrite(file->fd_, data + done, size - done, file->position_)
                                    : write(file->fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (file->write_errno_ == 0) file->write_errno_ = n < 0 ? errno : ENOSPC;
            return AVERROR(file->write_errno_);
        }
        done += static_cast<int>(n);
        file->position_ += n;
        file->size_ = std::max(file->size_, file->position_);
    }
    return size;
}

int64_t VideoFile::Seek(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<VideoFile*>(opaque);
    if (!file->seekable_) return AVERROR(ESPIPE);
    if (whence == AVSEEK_SIZE) return file->size_;
    whence &= ~AVSEEK_FORCE;
    int64_t to = whence == SEEK_SET   ? offset
                 : whence == SEEK_CUR ? file->position_ + offset
                 : whence == SEEK_END ? file->size_ + offset
                                      : -1;
    if (to < 0) return AVERROR(EINVAL);
    file->position_ = to;
    return to;
}

bool VideoFile::Attach(AVFormatContext* format, std::string* error) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
    io_ = buffer ? avio_alloc_context(buffer, IoBufferBytes, 1, this, nullptr, Write, Seek)
                 : nullptr;
    if (io_ == nullptr) {
        av_free(buffer);
        *error = "out of memory";
        return false;
    }
    io_->seekable = seekable_ ? AVIO_SEEKABLE_NORMAL : 0;
    format->pb = io_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->opaque = this;
    format->io_open = OpenReadBack;
    format->io_close2 = CloseReadBack;
    av_freep(&format->url);
    format->url = av_strdup(temp_.empty() ? target_.c_str() : temp_.c_str());
    return true;
}

bool VideoFile::Commit(std::string* error) {
    if (io_ != nullptr) avio_flush(io_);
    int e = write_errno_;
    if (e == 0 && !temp_.empty() && fsync(fd_) != 0) e = errno;
    if (e == 0 && !temp_.empty() && rename(temp_.c_str(), target_.c_str()) != 0) e = errno;
    if (e != 0) {
        *error = "cannot write " + target_ + ": " + Reason(e);
        Discard();
        return false;
    }
    temp_.clear();
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    close(fd_);
    fd_ = -1;
    return true;
}

void VideoFile::Discard() {
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

std::string ByteCount(int64_t bytes) {
    char text[32];
    if (bytes >= 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    }
    return text;
}
