#include "hosts/capture/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <pthread.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "hosts/capture/frame_blend.h"
#include "hosts/capture/rgb_scaler.h"

namespace {

constexpr int InputRateHz = 44100;
constexpr int SliceRows = 16;
constexpr int AudioBitRate = 192000;
constexpr int DefaultX264Crf = 18;
constexpr const char* DefaultX264Preset = "medium";
constexpr int DefaultVp9Crf = 31;
constexpr int DefaultVp9Speed = 2;
constexpr int64_t InFlightBytes = 100 << 20;

// FFmpeg's own log stays quiet; its last error line explains a failure in our message.
std::mutex LogLock;
std::string LastLibraryError;

void KeepLastError(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::lock_guard<std::mutex> hold(LogLock);
    LastLibraryError = text;
}

std::string LibraryError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string message = text;
    std::lock_guard<std::mutex> hold(LogLock);
    if (!LastLibraryError.empty()) message += " (" + LastLibraryError + ")";
    return message;
}

}  // namespace

struct VideoEncoder::Codecs {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    int audio_frame_size = 0;
    int64_t audio_pts = 0;        // samples handed to the audio encoder, at its rate
    uint64_t audio_fed = 0;       // input samples handed to the resampler
    bool header_written = false;
    // One of each per worker.
    std::vector<RgbScaler> scalers;
    std::vector<SwsContext*> converters;
    std::vector<std::vector<uint32_t>> slices;
    std::vector<ColourPicture> blends;

    ~Codecs() {
        for (SwsContext* c : converters) sws_freeContext(c);
        av_packet_free(&packet);
        if (fifo != nullptr) av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr) {
            format->pb = nullptr;  // the VideoFile's
            avformat_free_context(format);
        }
    }
};

VideoEncoder::VideoEncoder() : codecs_(std::make_unique<Codecs>()) {}

VideoEncoder::~VideoEncoder() {
    Abort();
    for (auto& [index, frame] : ready_) av_frame_free(&frame);
}

namespace {

AVCodecContext* NewContext(const char* name, const AVCodec** codec, std::string* error) {
    *codec = avcodec_find_encoder_by_name(name);
    AVCodecContext* context = *codec ? avcodec_alloc_context3(*codec) : nullptr;
    if (context == nullptr) *error = std::string("this FFmpeg has no encoder ") + name;
    return context;
}

}  // namespace

bool VideoEncoder::Open(const VideoSettings& settings, const VideoFrameSize& size, FrameRate rate,
                        VideoFile& file, std::string* error) {
    av_log_set_callback(KeepLastError);
    file_ = &file;
    Codecs& c = *codecs_;
    c.width = size.width;
    c.height = size.height;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const char* muxer = settings.container == VideoContainer::Mp4    ? "mp4"
                        : settings.container == VideoContainer::Mkv ? "matroska"
                                                                    : "webm";
    int result = avformat_alloc_output_context2(&c.format, nullptr, muxer, nullptr);
    if (result < 0 || c.format == nullptr) {
        *error = "cannot make the " + std::string(muxer) + " muxer: " + LibraryError(result);
        return false;
    }
    if (!file.seekable() && settings.container == VideoContainer::Mp4) {
        *error = "cannot write " + file.target() +
                 ": an .mp4 needs a file it can seek in; write .mkv or .webm to a pipe";
        return false;
    }
    if (!file.Attach(c.format, error)) return false;

    // --- Video.
    const AVCodec* video_codec = nullptr;
    const char* video_name = settings.container == VideoContainer::Mp4    ? "libx264"
                             : settings.container == VideoContainer::Mkv ? "ffv1"
                                                                         : "libvpx-vp9";
    c.video = NewContext(video_name, &video_codec, error);
    if (c.video == nullptr) return false;
    AVCodecContext* v = c.video;
    v->width = size.width;
    v->height = size.height;
    v->time_base = AVRational{static_cast<int>(rate.denominator), static_cast<int>(rate.numerator)};
    v->framerate = AVRational{static_cast<int>(rate.numerator), static_cast<int>(rate.denominator)};
    v->sample_aspect_ratio = AVRational{1, 1};
    AVDictionary* options = nullptr;
    switch (settings.container) {
        case VideoContainer::Mp4:
        case VideoContainer::Webm:
            c.pixel_format = AV_PIX_FMT_YUV420P;
            v->color_primaries = AVCOL_PRI_BT709;
            v->color_trc = AVCOL_TRC_BT709;
            v->colorspace = AVCOL_SPC_BT709;
            v->color_range = AVCOL_RANGE_MPEG;
            break;
        case VideoContainer::Mkv:
            // The picture's own colours, losslessly: no conversion at all.
            c.pixel_format = AV_PIX_FMT_BGR0;
            v->colorspace = AVCOL_SPC_RGB;
            v->color_range = AVCOL_RANGE_JPEG;
            break;
    }
    v->pix_fmt = c.pixel_format;
    if (settings.container == VideoContainer::Mp4) {
        v->thread_count = 0;  // x264's own choice for this machine
        av_dict_set(&options, "preset",
                    settings.preset.empty() ? DefaultX264Preset : settings.preset.c_str(), 0);
        av_dict_set_int(&options, "crf", settings.crf.value_or(DefaultX264Crf), 0);
    } else if (settings.container == VideoContainer::Webm) {
        v->thread_count = cores;
        v->bit_rate = 0;  // constant quality
        av_dict_set_int(&options, "crf", settings.crf.value_or(DefaultVp9Crf), 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used",
                    settings.preset.empty() ? std::to_string(DefaultVp9Speed).c_str()
                                            : settings.preset.c_str(),
                    0);
        av_dict_set(&options, "row-mt", "1", 0);
    } else {
        v->thread_count = cores;
        v->gop_size = 1;  // every frame a key frame: any cut is exact
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
    }
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(v, video_codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        *error = std::string("cannot open the ") + video_name + " encoder: " + LibraryError(result);
        return false;
    }
    c.video_stream = avformat_new_stream(c.format, nullptr);
    if (c.video_stream == nullptr) {
        *error = "out of memory";
        return false;
    }
    c.video_stream->time_base = v->time_base;
    c.video_stream->avg_frame_rate = v->framerate;
    c.video_stream->r_frame_rate = v->framerate;
    avcodec_parameters_from_context(c.video_stream->codecpar, v);

    // --- Audio.
    const AVCodec* audio_codec = nullptr;
    const char* audio_name = settings.container == VideoContainer::Mp4    ? "aac"
                             : settings.container == VideoContainer::Mkv ? "flac"
                                                                         : "libopus";
    c.audio = NewContext(audio_name, &audio_codec, error);
    if (c.audio == nullptr) return false;
    AVCodecContext* a = c.audio;
    a->sample_rate = settings.container == VideoContainer::Webm ? 48000 : InputRateHz;
    a->sample_fmt = audio_codec->sample_fmts ? audio_codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&a->ch_layout, 2);
    a->time_base = AVRational{1, a->sample_rate};
    if (settings.container != VideoContainer::Mkv) a->bit_rate = AudioBitRate;
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(a, audio_codec, nullptr);
    if (result < 0) {
        *error = std::string("cannot open the ") + audio_name + " encoder: " + LibraryError(result);
        return false;
    }
    c.audio_frame_size = a->frame_size > 0 ? a->frame_size : 4096;
    c.audio_stream = avformat_new_stream(c.format, nullptr);
    if (c.audio_stream == nullptr) {
        *error = "out of memory";
        return false;
    }
    c.audio_stream->time_base = a->time_base;
    avcodec_parameters_from_context(c.audio_stream->codecpar, a);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    result = swr_alloc_set_opts2(&c.resampler, &a->ch_layout, a->sample_fmt, a->sample_rate,
                                 &stereo, AV_SAMPLE_FMT_S16, InputRateHz, 0, nullptr);
    if (result >= 0) result = swr_init(c.resampler);
    c.fifo = av_audio_fifo_alloc(a->sample_fmt, 2, c.audio_frame_size * 4);
    c.packet = av_packet_alloc();
    if (result < 0 || c.fifo == nullptr || c.packet == nullptr) {
        *error = "cannot set up the sound's conversion: " + LibraryError(result);
        return false;
    }

    // --- The file's header.
    if (settings.container == VideoContainer::Mp4) {
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    result = avformat_write_header(c.format, &options);
    av_dict_free(&options);
    if (result < 0) {
        *error = !file.writeError().empty() ? file.writeError()
                                            : "cannot start the file: " + LibraryError(result);
        return false;
    }
    c.header_written = true;

    // --- The workers: a few are enough, the encoder needs the cores.
    int workers = std::clamp((cores + 2) / 4, 1, 4);
    // Frames in flight: enough to keep every worker busy and to carry the encoder over a moment
    // in which the demo's thread is not scheduled, but never more than about 100 MB of them (at
    // 2160p an RGB frame is 25 MB).
    int64_t frame_bytes = static_cast<int64_t>(size.width) * size.height *
                          (c.pixel_format == AV_PIX_FMT_BGR0 ? 4 : 2);
    limit_ = static_cast<int>(std::clamp<int64_t>(InFlightBytes / frame_bytes, workers + 1, 32));
    c.scalers.resize(workers);
    c.slices.resize(workers);
    c.blends.resize(workers);
    for (int i = 0; i < workers; ++i) {
        PrepareRgbScaler(c.scalers[i], size.width, size.height);
        c.slices[i].assign(static_cast<size_t>(size.width) * SliceRows, 0);
        c.blends[i].assign(320 * 200, 0);
        if (c.pixel_format == AV_PIX_FMT_BGR0) continue;
        SwsContext* converter =
            sws_getContext(size.width, size.height, AV_PIX_FMT_BGR0, size.width, size.height,
                           c.pixel_format, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (converter == nullptr) {
            *error = "cannot set up the colour conversion";
            return false;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        c.converters.push_back(converter);
    }
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this, i] { WorkerLoop(i); });
    encoder_ = std::thread([this] { EncoderLoop(); });
    return true;
}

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

bool VideoEncoder::Submit(PictureJob job) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return stop_ || submitted_ - encoded_.load() < limit_; });
    if (stop_) return false;
    jobs_.push_back(std::move(job));
    ++submitted_;
    changed_.notify_all();
    return true;
}

void VideoEncoder::AddAudio(const int16_t* stereo, uint64_t frames) {
    std::lock_guard<std::mutex> hold(audio_lock_);
    audio_in_.insert(audio_in_.end(), stereo, stereo + 2 * frames);
    audio_received_ += frames;
}

void VideoEncoder::BeginFinish(uint64_t audio_frames) {
    std::lock_guard<std::mutex> hold(lock_);
    total_ = submitted_;
    audio_total_ = audio_frames;
    changed_.notify_all();
}

bool VideoEncoder::WaitFinished(int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                      [&] { return finished_ || stop_; });
    return finished_ || stop_;
}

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
            if (stop_ || jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.erase(jobs_.begin());
        }
        AVFrame* frame = Convert(worker, job);
        if (frame == nullptr) {
            Fail("out of memory for a video frame");
            return;
        }
        std::lock_guard<std::mutex> hold(lock_);
        ready_[job.index] = frame;
        changed_.notify_all();
    }
}

AVFrame* VideoEncoder::Convert(int worker, const PictureJob& job) {
    Codecs& c = *codecs_;
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return nullptr;
    frame->format = c.pixel_format;
    frame->width = c.width;
    frame->height = c.height;
    if (av_frame_get_buffer(frame, 0) < 0) {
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
    WidenRgbPicture(scaler, picture);
    if (c.pixel_format == AV_PIX_FMT_BGR0) {
        ScaleRgbRows(scaler, 0, c.height, reinterpret_cast<uint32_t*>(frame->data[0]),
                     frame->linesize[0] / 4);
    } else {
        // In slices that stay in the cache: enlarged rows, then their colours converted.
        uint32_t* slice = c.slices[worker].data();
        for (int y = 0; y < c.height; y += SliceRows) {
            int rows = std::min(SliceRows, c.height - y);
            ScaleRgbRows(scaler, y, y + rows, slice, c.width);
            const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(slice)};
            const int stride[1] = {c.width * 4};
            sws_scale(c.converters[worker], source, stride, y, rows, frame->data, frame->linesize);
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
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) return result;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        result = av_interleaved_write_frame(format, packet);
        if (result < 0) return result;
    }
}

}  // namespace

bool VideoEncoder::EncodeAudio(bool final) {
    Codecs& c = *codecs_;
    std::vector<int16_t> input;
    {
        std::lock_guard<std::mutex> hold(audio_lock_);
        input.swap(audio_in_);
    }
    if (final) {
        // The sound lasts exactly as long as the refreshes: cut or padded with silence.
        uint64_t have = c.audio_fed + input.size() / 2;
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
        av_freep(&converted[0]);
        av_freep(&converted);
    }
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        Fail("out of memory for the sound");
        return false;
    }
    int result = 0;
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
        result = avcodec_send_frame(c.audio, nullptr);
        if (result >= 0) result = DrainPackets(c.format, c.audio, c.audio_stream, c.packet);
    }
    if (result < 0) {
        Fail("cannot encode the sound: " + LibraryError(result));
        return false;
    }
    return true;
}

bool VideoEncoder::EndStream() {
    Codecs& c = *codecs_;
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
    pthread_setname_np(pthread_self(), "k5-video-encode");
    Codecs& c = *codecs_;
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
        bool ok = EncodeAudio(false);
        int result = ok ? avcodec_send_frame(c.video, frame) : 0;
        av_frame_free(&frame);
        if (ok && result >= 0) {
            result = DrainPackets(c.format, c.video, c.video_stream, c.packet);
        }
        if (!ok) return;
        if (result < 0) {
            Fail("cannot encode the video: " + LibraryError(result));
            return;
        }
        ++next;
        encoded_.store(next);
        std::lock_guard<std::mutex> hold(lock_);
        changed_.notify_all();
    }
    bool ok = EndStream();
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = ok;
    changed_.notify_all();
}
