/*
 * Carries the muxer's output to the OutputFile through two sets of FFmpeg I/O callbacks, one
 * writing and one reading back what was written. Open comes first, then Attach, which points the
 * muxer at the file; after muxing, Commit makes the result final, and a failed Commit or the
 * destructor discards it. The shared state is the file's position and size in VideoFile, and a
 * failure flag that, once set by a failed write, makes Commit fail.
 */
#include "hosts/capture/video_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {
constexpr int IoBufferBytes = 256 * 1024;
}  // namespace

// The AVIO callbacks. The writer and the reader share one descriptor, so each moves it to its
// own position first.
struct VideoFileIo {
    // file_at_ remembers where the descriptor stands, so a run of writes in sequence costs no seek
    // calls. Whoever moves the descriptor must update it, or the next transfer lands at the wrong
    // offset.
    static bool MoveTo(VideoFile& f, int64_t at) {
        if (f.file_at_ == at) return true;
        if (f.file_.Seek(at, SEEK_SET) != at) return false;
        f.file_at_ = at;
        return true;
    }

    static int Write(void* opaque, uint8_t* data, int size) {
        auto& f = *static_cast<VideoFile*>(opaque);
        // A failure is sticky: later writes are refused, so a file with a hole in it never reaches
        // the rename in Commit.
        if (f.failed_) return AVERROR(EIO);
        // A pipe is written without any seek; its bytes can only go out in order.
        if ((f.seekable() && !MoveTo(f, f.write_at_)) || !f.file_.Write(data, size)) {
            f.failed_ = true;
            return AVERROR(EIO);
        }
        f.write_at_ += size;
        f.file_at_ = f.write_at_;
        // Only the furthest end counts. With 1000 bytes written, going back to patch 8 bytes at
        // offset 40 leaves size_ at 1000.
        f.size_ = std::max(f.size_, f.write_at_);
        return size;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto& f = *static_cast<VideoFile*>(opaque);
        if (!f.seekable()) return AVERROR(ESPIPE);
        // FFmpeg asks for the size through the seek callback; the position must stay as it was.
        if (whence == AVSEEK_SIZE) return f.size_;
        // The force flag is or-ed into whence and would defeat the comparisons below.
        whence &= ~AVSEEK_FORCE;
        int64_t to = whence == SEEK_SET   ? offset
                     : whence == SEEK_CUR ? f.write_at_ + offset
                     : whence == SEEK_END ? f.size_ + offset
                                          : -1;
        if (to < 0) return AVERROR(EINVAL);
        // Only the wanted position is recorded; the descriptor moves in the next Write, since the
        // reader may use it in between.
        f.write_at_ = to;
        return to;
    }

    // Reading back, for the MP4 muxer's second pass (moving its index to the front).
    struct Reader {
        VideoFile* file;
        int64_t at;
    };

    static int Read(void* opaque, uint8_t* data, int size) {
        auto& r = *static_cast<Reader*>(opaque);
        VideoFile& f = *r.file;
        if (!MoveTo(f, r.at)) return AVERROR(EIO);
        int64_t got = f.file_.Read(data, static_cast<size_t>(size));
        if (got < 0) return AVERROR(EIO);
        // FFmpeg expects the end of the file as this code, not as a count of 0.
        if (got == 0) return AVERROR_EOF;
        r.at += got;
        f.file_at_ = r.at;
        return static_cast<int>(got);
    }

    static int64_t ReadSeek(void* opaque, int64_t offset, int whence) {
        auto& r = *static_cast<Reader*>(opaque);
        if (whence == AVSEEK_SIZE) return r.file->size_;
        whence &= ~AVSEEK_FORCE;
        int64_t to = whence == SEEK_SET   ? offset
                     : whence == SEEK_CUR ? r.at + offset
                     : whence == SEEK_END ? r.file->size_ + offset
                                          : -1;
        if (to < 0) return AVERROR(EINVAL);
        r.at = to;
        return to;
    }

    // libavformat calls this to open a second context on the output. The name it passes is
    // ignored, as the only file served is the one in format->opaque, and only for reading.
    static int OpenReadBack(AVFormatContext* format, AVIOContext** pb, const char*, int flags,
                            AVDictionary**) {
        auto* f = static_cast<VideoFile*>(format->opaque);
        if ((flags & AVIO_FLAG_WRITE) != 0 || f == nullptr || !f->seekable()) {
            return AVERROR(EPERM);
        }
        // Bytes still in the writer's buffer are not in the file yet; without the flush the reader
        // would miss them.
        avio_flush(format->pb);
        // The reader starts at offset 0 with a position of its own. The context holds it as
        // opaque, and CloseReadBack deletes it.
        auto* reader = new Reader{f, 0};
        auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
        *pb = buffer ? avio_alloc_context(buffer, IoBufferBytes, 0, reader, Read, nullptr,
                                          ReadSeek)
                     : nullptr;
        if (*pb == nullptr) {
            av_free(buffer);
            delete reader;
            return AVERROR(ENOMEM);
        }
        return 0;
    }

    static int CloseReadBack(AVFormatContext*, AVIOContext* pb) {
        if (pb == nullptr) return 0;
        delete static_cast<Reader*>(pb->opaque);
        // The buffer is freed through the context because FFmpeg may have replaced the one
        // allocated at opening, and avio_context_free does not free it.
        av_freep(&pb->buffer);
        avio_context_free(&pb);
        return 0;
    }
};

VideoFile::~VideoFile() {
    Discard();
}

bool VideoFile::Open(const std::string& target, std::string* error) {
    std::error_code failure;
    shown_ = std::filesystem::absolute(target, failure).string();
    if (failure) shown_ = target;
    if (!file_.OpenNamed(shown_)) {
        *error = file_.Error();
        return false;
    }
    return true;
}

bool VideoFile::Attach(AVFormatContext* format, std::string* error) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
    io_ = buffer ? avio_alloc_context(buffer, IoBufferBytes, 1, this, nullptr, VideoFileIo::Write,
                                      VideoFileIo::Seek)
                 : nullptr;
    if (io_ == nullptr) {
        av_free(buffer);
        *error = "out of memory";
        return false;
    }
    // With 0 here the muxer knows it cannot go back to patch earlier bytes.
    io_->seekable = seekable() ? AVIO_SEEKABLE_NORMAL : 0;
    format->pb = io_;
    // Marks pb as the caller's, so libavformat leaves closing it to Commit or Discard.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->opaque = this;
    format->io_open = VideoFileIo::OpenReadBack;
    format->io_close2 = VideoFileIo::CloseReadBack;
    // libavformat owns url and frees it with its own allocator, hence av_freep for the old string
    // and av_strdup for the new.
    av_freep(&format->url);
    format->url = av_strdup(shown_.c_str());
    return true;
}

bool VideoFile::Commit(std::string* error) {
    // The flush must precede the test of failed_, as the last buffered bytes may fail only now.
    if (io_ != nullptr) avio_flush(io_);
    if (failed_ || !file_.Commit()) {
        *error = file_.Error();
        Discard();
        return false;
    }
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    return true;
}

// May run more than once: avio_context_free sets io_ to null, so the context is released a single
// time.
void VideoFile::Discard() {
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    file_.Abandon();
}

// Units are decimal: 1,234,567 bytes give "1.2 MB", 1500 give "1.5 kB" and 999 stay "999 bytes".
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
