/*
 * Converts submitted pictures to video frames on several worker threads and encodes them in order
 * on one more thread, which also encodes the sound and writes the file. Submit queues a job, a
 * worker leaves its frame in ready_ under the job's index, and EncodeFrames takes the indices one
 * after another. lock_ guards the queues and the end flags, and one condition, changed_, wakes
 * everybody; waiting sound has a lock of its own. Open comes first, BeginFinish after the last
 * Submit and AddAudio, then WaitFinished. A failure sets stop_, which ends all the threads.
 */
#include "hosts/capture/video_encoder.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "hosts/capture/frame_blend.h"
#include "hosts/capture/video_budget.h"
#include "hosts/capture/video_codecs.h"
#include "hosts/capture/video_colour.h"

VideoEncoder::VideoEncoder() : codecs_(std::make_unique<VideoCodecs>()) {}

// The threads must be gone before anything they use is freed. Frames still in ready_ after a stop
// belong to nobody else, so they are freed here. Uninit only gives up the pool: its memory goes
// once the last buffer has come back.
VideoEncoder::~VideoEncoder() {
    Abort();
    for (auto& [index, frame] : ready_) av_frame_free(&frame);
    codecs_.reset();  // the encoders' last references to pooled frames
    av_buffer_pool_uninit(&pool_);
}

bool VideoEncoder::Open(const VideoSettings& settings, const VideoFrameSize& size, FrameRate rate,
                        VideoFile& file, std::string* error) {
    file_ = &file;
    // Blocks of a megabyte and more (frames, the encoders' pictures) come straight from the
    // system and go back to it when freed; otherwise glibc raises that limit to the largest block
    // freed so far and keeps up to twice a frame unused in every thread's arena.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const AVPixelFormat format = EncoderPixelFormat(settings);
    // Convert lays its frames out with the same FrameAlign, so a pooled buffer fits exactly:
    // 1920x1080 at 4:2:0 takes 1920 * 1080 * 3 / 2 = 3110400 bytes.
    const int frame_bytes = av_image_get_buffer_size(format, size.width, size.height, FrameAlign);
    if (frame_bytes < 0) {
        *error = "cannot make video frames of " + std::to_string(size.width) + "x" +
                 std::to_string(size.height);
        return false;
    }
    const PipelineShape shape = PlanPipeline(frame_bytes, cores);
    VideoCodecs& c = *codecs_;
    if (!OpenVideoCodecs(c, settings, size, rate, file, shape.workers, error)) return false;
    // The frames' buffers are made once and used again as the encoder lets them go.
    pool_ = av_buffer_pool_init(static_cast<size_t>(frame_bytes), nullptr);
    if (pool_ == nullptr) {
        *error = "out of memory for the video frames";
        return false;
    }
    // Set before the threads start, together with the codecs and the pool, since they use all of
    // it without further checks.
    limit_ = shape.frames_in_flight;
    return StartThreads(shape.workers, error);
}

// Every worker and the encoder thread, or none: one that cannot start (a limit of threads)
// stops those begun.
bool VideoEncoder::StartThreads(int workers, std::string* error) {
    try {
        for (int i = 0; i < workers; ++i) workers_.emplace_back([this, i] { WorkerLoop(i); });
        encoder_ = std::thread([this] { EncoderLoop(); });
        return true;
    } catch (const std::system_error& e) {
        *error = "cannot start the video's threads: " + e.code().message();
    }
    Abort();
    return false;
}

// The first message is kept, as later failures tend to follow from it, and the file's own write
// error is preferred to the caller's words. Takes lock_, so it must not be called with that lock
// held.
void VideoEncoder::Fail(const std::string& message) {
    std::lock_guard<std::mutex> hold(lock_);
    if (error_.empty()) {
        error_ = file_ != nullptr && !file_->writeError().empty() ? file_->writeError() : message;
    }
    failed_.store(true);
    stop_ = true;
    changed_.notify_all();
}

std::string VideoEncoder::error() const {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
}

// Blocks while limit_ pictures are on their way, which bounds the memory: with a limit of 8, 20
// submitted and 12 encoded, it waits until the 13th is encoded. Job indices must run 0, 1, 2 and
// on without a gap, as the encoder thread waits for each in turn. False means stopped, and the job
// is dropped.
bool VideoEncoder::Submit(PictureJob job) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return stop_ || submitted_ - encoded_.load() < limit_; });
    if (stop_) return false;
    jobs_.push_back(std::move(job));
    ++submitted_;
    changed_.notify_all();
    return true;
}

// A frame here is a pair of samples, left and right, hence 2 * frames values. The separate lock
// keeps the sound from waiting on the picture queue.
void VideoEncoder::AddAudio(const int16_t* stereo, uint64_t frames) {
    std::lock_guard<std::mutex> hold(audio_lock_);
    audio_in_.insert(audio_in_.end(), stereo, stereo + 2 * frames);
    audio_received_ += frames;
}

// Call it after the last Submit: total_ takes the count so far, and a total_ of 0 or more tells
// the workers to leave once the queue is empty and the encoder thread where to end.
void VideoEncoder::BeginFinish(uint64_t audio_frames, const std::vector<VideoChapter>& chapters,
                               FrameRate refresh, int64_t refreshes) {
    std::lock_guard<std::mutex> hold(lock_);
    // The encoder thread reaches the trailer only once total_ is set.
    if (!SetVideoChapters(*codecs_, chapters, refresh, refreshes)) {
        // Set by hand instead of through Fail, which would lock lock_ a second time and hang.
        error_ = "out of memory for the chapters";
        failed_.store(true);
        stop_ = true;
    }
    total_ = submitted_;
    audio_total_ = audio_frames;
    changed_.notify_all();
}

// True means that the work has ended, well or not; error() tells which. False means that the time
// ran out.
bool VideoEncoder::WaitFinished(int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                      [&] { return finished_ || stop_; });
    return finished_ || stop_;
}

// May be called again, as joined threads are skipped, but not from one of the threads, which would
// join itself. stop_ changes under the lock so that no thread misses it between its test and its
// sleep; the joins run without the lock, which the threads need in order to leave.
void VideoEncoder::Abort() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
        changed_.notify_all();
    }
    for (std::thread& t : workers_) {
        if (t.joinable()) t.join();
    }
    if (encoder_.joinable()) encoder_.join();
}

void VideoEncoder::WorkerLoop(int worker) {
    pthread_setname_np(pthread_self(), "k5-video-scale");
    for (;;) {
        PictureJob job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stop_ || !jobs_.empty() || total_ >= 0; });
            // Once total_ is set the jobs still queued are done first; only an empty queue or a
            // stop ends the worker.
            if (stop_ || jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.erase(jobs_.begin());
        }
        AVFrame* frame = nullptr;
        try {
            frame = Convert(worker, job);
        } catch (const std::bad_alloc&) {
        }
        if (frame == nullptr) {
            Fail("out of memory for a video frame");
            return;
        }
        std::lock_guard<std::mutex> hold(lock_);
        // From here the map owns the frame, until EncodeFrames takes it out or the destructor
        // frees it. Workers finish in no fixed order, so frames are kept by index.
        ready_[job.index] = frame;
        changed_.notify_all();
    }
}

// Runs without lock_: a worker touches only the scaler, slice and blend at its own index, the
// shared fields no longer change, and FFmpeg's buffer pool may be used from several threads. Null
// means out of memory.
AVFrame* VideoEncoder::Convert(int worker, const PictureJob& job) {
    VideoCodecs& c = *codecs_;
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return nullptr;
    frame->format = c.pixel_format;
    frame->width = c.width;
    frame->height = c.height;
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (frame->buf[0] == nullptr ||
        av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, c.pixel_format,
                             c.width, c.height, FrameAlign) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    const uint32_t* picture = job.pictures[0]->data();
    if (job.pictures.size() > 1) {
        const uint32_t* sources[8];
        int count = static_cast<int>(std::min<size_t>(job.pictures.size(), 8));
        for (int i = 0; i < count; ++i) sources[i] = job.pictures[i]->data();
        BlendPictures(sources, job.weights.data(), count, c.blends[worker].data(), 320 * 200);
        picture = c.blends[worker].data();
    }
    RgbScaler& scaler = c.scalers[worker];
    // Must come before the ScaleRgbRows calls, which take only the scaler and a range of rows and
    // no picture.
    WidenRgbPicture(scaler, picture);
    if (c.pixel_format == AV_PIX_FMT_BGR0) {
        ScaleRgbRows(scaler, 0, c.height, reinterpret_cast<uint32_t*>(frame->data[0]),
                     frame->linesize[0] / 4);
    } else {
        // In slices that stay in the cache: enlarged rows, then their colours converted.
        const bool half = c.pixel_format == AV_PIX_FMT_YUV420P;
        auto convert = half                                ? RgbToYuv420
                       : c.pixel_format == AV_PIX_FMT_GBRP ? RgbToGbr
                                                           : RgbToYuv444;
        uint32_t* slice = c.slices[worker].data();
        for (int y = 0; y < c.height; y += SliceRows) {
            int rows = std::min(SliceRows, c.height - y);
            ScaleRgbRows(scaler, y, y + rows, slice, c.width);
            PlaneRows out;
            for (int p = 0; p < 3; ++p) {
                // At 4:2:0 the colour planes have half the rows, so the slice at y = 32 starts at
                // their row 16. SliceRows is even, so no 2x2 block is split between slices.
                int row = p > 0 && half ? y / 2 : y;
                out.plane[p] = frame->data[p] + static_cast<ptrdiff_t>(row) * frame->linesize[p];
                out.pitch[p] = frame->linesize[p];
            }
            convert(slice, c.width, c.width, rows, out);
        }
        if (half) {
            // Then Y again, knowing the colour each pixel will get from the samples around it.
            ChromaPlanes chroma;
            for (int p = 0; p < 2; ++p) {
                chroma.plane[p] = frame->data[p + 1];
                chroma.pitch[p] = frame->linesize[p + 1];
            }
            chroma.width = c.width / 2;
            chroma.height = c.height / 2;
            // This has to be a second pass over the frame: row 15, the last of the first slice,
            // leans on colour rows 7 and 8, and row 8 is written only with the second slice. The
            // rows are enlarged again because the buffer holds just one slice.
            for (int y = 0; y < c.height; y += SliceRows) {
                int rows = std::min(SliceRows, c.height - y);
                ScaleRgbRows(scaler, y, y + rows, slice, c.width);
                RgbToLuma420(slice, c.width, c.width, rows, y, chroma,
                             frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                             frame->linesize[0]);
            }
        }
    }
    frame->pts = job.index;
    return frame;
}

namespace {

// Every packet the encoder has ready, into the file.
int DrainPackets(AVFormatContext* format, AVCodecContext* codec, AVStream* stream,
                 AVPacket* packet) {
    for (;;) {
        int result = avcodec_receive_packet(codec, packet);
        // Both are normal ends: the encoder wants more input, or it has been flushed and is empty.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) return result;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, so it can be used again. The
        // muxer may hold packets back to put sound and picture in order of time.
        result = av_interleaved_write_frame(format, packet);
        if (result < 0) return result;
    }
}

}  // namespace

bool VideoEncoder::EncodeAudio(bool final) {
    VideoCodecs& c = *codecs_;
    std::vector<int16_t> input;
    {
        std::lock_guard<std::mutex> hold(audio_lock_);
        input.swap(audio_in_);
    }
    if (final) {
        // The sound lasts exactly as long as the refreshes: cut or padded with silence.
        uint64_t have = c.audio_fed + input.size() / 2;
        // With audio_total_ 1000 and 900 already fed, 150 new pairs are cut to 100, and 50 new
        // pairs get 50 of silence.
        if (have > audio_total_) {
            input.resize(2 * (audio_total_ > c.audio_fed ? audio_total_ - c.audio_fed : 0));
        } else {
            input.resize(input.size() + 2 * (audio_total_ - have), 0);
        }
    }
    int in_frames = static_cast<int>(input.size() / 2);
    c.audio_fed += static_cast<uint64_t>(in_frames);
    // Resample or convert into the FIFO; the final call also drains the resampler.
    for (int pass = 0; pass < (final ? 2 : 1); ++pass) {
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(input.data())};
        int count = pass == 0 ? in_frames : 0;
        if (pass == 0 && count == 0) continue;
        // An upper bound that counts the samples the resampler still holds as well as the new
        // ones.
        int room = swr_get_out_samples(c.resampler, count);
        if (room <= 0) continue;
        uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, 2, room, c.audio->sample_fmt,
                                               0) < 0) {
            Fail("out of memory for the sound");
            return false;
        }
        int made = swr_convert(c.resampler, converted, room, pass == 0 ? source : nullptr, count);
        if (made > 0) av_audio_fifo_write(c.fifo, reinterpret_cast<void**>(converted), made);
        // The samples are one block, to which the first pointer leads, and the array of pointers
        // is another.
        av_freep(&converted[0]);
        av_freep(&converted);
    }
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        Fail("out of memory for the sound");
        return false;
    }
    int result = 0;
    // Encoders take full frames, except for the last. With frames of 1024 and 2500 samples
    // waiting, two go out and 452 stay for the next call; the final call sends such a rest as a
    // short frame.
    while (result >= 0 && (av_audio_fifo_size(c.fifo) >= c.audio_frame_size ||
                           (final && av_audio_fifo_size(c.fifo) > 0))) {
        int n = std::min(av_audio_fifo_size(c.fifo), c.audio_frame_size);
        av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = c.audio->sample_fmt;
        frame->sample_rate = c.audio->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c.audio->ch_layout);
        result = av_frame_get_buffer(frame, 0);
        if (result < 0) break;
        av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(frame->data), n);
        frame->pts = c.audio_pts;
        c.audio_pts += n;
        result = avcodec_send_frame(c.audio, frame);
        if (result >= 0) result = DrainPackets(c.format, c.audio, c.audio_stream, c.packet);
    }
    av_frame_free(&frame);
    if (result >= 0 && final) {
        // A null frame flushes the encoder, which accepts nothing afterwards, so the final call
        // can come only once.
        result = avcodec_send_frame(c.audio, nullptr);
        if (result >= 0) result = DrainPackets(c.format, c.audio, c.audio_stream, c.packet);
    }
    if (result < 0) {
        Fail("cannot encode the sound: " + LibraryError(result));
        return false;
    }
    return true;
}

// Both encoders must be emptied before the trailer, which closes the file's index. The video
// encoder may still hold frames for its lookahead. The flush comes last, as a write error may show
// only when the buffered bytes go out.
bool VideoEncoder::EndStream() {
    VideoCodecs& c = *codecs_;
    if (!EncodeAudio(true)) return false;
    int result = avcodec_send_frame(c.video, nullptr);
    if (result >= 0) result = DrainPackets(c.format, c.video, c.video_stream, c.packet);
    if (result >= 0) result = av_write_trailer(c.format);
    if (result >= 0 && c.format->pb != nullptr) {
        avio_flush(c.format->pb);
        result = c.format->pb->error;
    }
    if (result < 0) {
        Fail("cannot finish the file: " + LibraryError(result));
        return false;
    }
    return true;
}

void VideoEncoder::EncoderLoop() {
    // Linux allows 15 characters for a thread's name, and this one uses them all.
    pthread_setname_np(pthread_self(), "k5-video-encode");
    try {
        // An exception that left the thread's function would end the whole program.
        EncodeFrames();
    } catch (const std::bad_alloc&) {
        Fail("out of memory while encoding");
    }
}

void VideoEncoder::EncodeFrames() {
    VideoCodecs& c = *codecs_;
    int64_t next = 0;
    for (;;) {
        AVFrame* frame = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] {
                return stop_ || ready_.count(next) != 0 || (total_ >= 0 && next >= total_);
            });
            if (stop_) return;
            auto found = ready_.find(next);
            if (found == ready_.end()) break;  // all frames done
            frame = found->second;
            ready_.erase(found);
        }
        // Sound goes in before each picture, so both advance together in the file.
        bool ok = EncodeAudio(false);
        int result = ok ? avcodec_send_frame(c.video, frame) : 0;
        // The encoder holds its own reference if it needs the picture longer; the pooled buffer
        // returns when the last one is dropped.
        av_frame_free(&frame);
        if (ok && result >= 0) {
            result = DrainPackets(c.format, c.video, c.video_stream, c.packet);
        }
        // EncodeAudio has already reported its failure through Fail.
        if (!ok) return;
        if (result < 0) {
            Fail("cannot encode the video: " + LibraryError(result));
            return;
        }
        ++next;
        // Stored before the lock is taken for the wake-up: a Submit that is testing its limit
        // either sees the new count or is already asleep when the notice comes.
        encoded_.store(next);
        std::lock_guard<std::mutex> hold(lock_);
        changed_.notify_all();
    }
    // Runs without lock_, as Fail may need it. If it fails, finished_ stays false and the stop_
    // set by Fail lets WaitFinished return.
    bool ok = EndStream();
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = ok;
    changed_.notify_all();
}
