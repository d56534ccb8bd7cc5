// Where the video is written: the project's OutputFile (a temporary beside the target, renamed
// over it when complete; a device or a pipe written directly), reached by the muxer through an
// AVIOContext, and read back through a second one for the MP4 muxer's faststart pass.
#pragma once
#include <cstdint>
#include <string>

#include "machine/output_file.h"

struct AVIOContext;
struct AVFormatContext;

class VideoFile {
public:
    VideoFile() = default;
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;
    ~VideoFile();  // an open file that was not committed is discarded

    // Opens the output for `target`; false with *error set ("cannot write PATH: REASON").
    bool Open(const std::string& target, std::string* error);
    // Hands the file to a muxer: its pb, and the io_open that reads the file back.
    bool Attach(AVFormatContext* format, std::string* error);
    // Renames the temporary file over the target.
    bool Commit(std::string* error);
    // Removes what was written (a temporary file only; a device keeps what it got).
    void Discard();

    // The target as an absolute path, for messages.
    const std::string& target() const { return shown_; }
    bool seekable() const { return file_.Seekable(); }
    int64_t size() const { return size_; }
    // "cannot write PATH: REASON" once a write or a seek has failed, else empty.
    std::string writeError() const { return failed_ ? file_.Error() : std::string(); }

private:
    friend struct VideoFileIo;
    OutputFile file_;
    std::string shown_;
    int64_t write_at_ = 0;   // where the muxer writes next
    int64_t file_at_ = 0;    // where the descriptor stands
    int64_t size_ = 0;
    bool failed_ = false;
    AVIOContext* io_ = nullptr;
};

// "1.2 MB" and the like.
std::string ByteCount(int64_t bytes);
