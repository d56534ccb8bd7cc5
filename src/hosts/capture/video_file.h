// Where the video is written. A regular file (or a name not yet taken) is written under a
// temporary name created exclusively beside it, never through a symlink, and renamed over the
// target's name only when complete; a name that leads to anything else (a device such as
// /dev/null, a pipe) is written directly. The muxer reaches the file through an AVIOContext on our own descriptor, so every
// failed write keeps its errno for the message.
#pragma once
#include <cstdint>
#include <string>

struct AVIOContext;
struct AVFormatContext;

class VideoFile {
public:
    VideoFile() = default;
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;
    ~VideoFile();  // an open file that was not committed is discarded

    // Opens the output for `target` (made absolute here); false with *error set.
    bool Open(const std::string& target, std::string* error);
    // Hands the file to a muxer: its pb, and the io_open it needs to read the file back
    // (the MP4 muxer's faststart pass).
    bool Attach(AVFormatContext* format, std::string* error);
    // Flushes to the disk and renames the temporary file over the target.
    bool Commit(std::string* error);
    // Removes what was written (a temporary file only; a device is left alone).
    void Discard();

    const std::string& target() const { return target_; }
    int descriptor() const { return fd_; }
    bool seekable() const { return seekable_; }
    int64_t size() const { return size_; }
    // The errno of the first failed write or seek, 0 if none.
    int writeError() const { return write_errno_; }

private:
    static int Write(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    std::string target_;
    std::string temp_;  // empty: writing the target directly
    int fd_ = -1;
    bool seekable_ = false;
    int64_t position_ = 0;
    int64_t size_ = 0;
    int write_errno_ = 0;
    AVIOContext* io_ = nullptr;
};

// "1.2 MB" and the like.
std::string ByteCount(int64_t bytes);
