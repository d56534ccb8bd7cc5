/*
 * Picks the muxer and the two encoders by the settings' container, opens them and leaves the run's
 * FFmpeg objects in one VideoCodecs. The order in OpenVideoCodecs matters: an encoder opens before
 * its parameters are copied to its stream, both streams exist before the header is written, and
 * the workers' buffers come last. A step that fails returns at once; what was made so far stays in
 * the struct, whose destructor frees it. SetVideoChapters adds to the open muxer afterwards.
 * Messages pair FFmpeg's error code with the last error line of its log, kept here for the whole
 * process.
 */
#include "hosts/capture/video_codecs.h"

extern "C" {
#include <libavformat/version.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>

#include "hosts/capture/video_budget.h"

namespace {

constexpr int AudioBitRate = 192000;
constexpr int DefaultX264Crf = 18;
constexpr const char* DefaultX264Preset = "medium";
constexpr int DefaultVp9Crf = 31;
constexpr int DefaultVp9Speed = 2;
// With the buffer below, peaks are held to what 62.5 Mbit can absorb: a full buffer is 62500000 /
// 50000000 = 1.25 seconds at the maximum rate.
constexpr int64_t PlaybackMaxBitRate = 50000000;
constexpr int PlaybackBufferBits = 62500000;

// FFmpeg's own log stays quiet; its last error line explains a failure in our message. Kept in a
// fixed buffer: the callback runs inside FFmpeg's C code, where nothing may throw (an
// allocation that fails would).
std::mutex LogLock;
char LastLibraryError[512];

// FFmpeg may call this from several threads. Lower levels are more severe, so the first test drops
// warnings and everything chattier. The line is formatted into a local buffer, so the lock is held
// only for the copy.
void KeepLastError(void*, int level, const char* format, va_list args) noexcept {
    if (level > AV_LOG_ERROR) return;
    char line[sizeof LastLibraryError];
    std::vsnprintf(line, sizeof line, format, args);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == ' ')) --length;
    line[length] = '\0';
    std::lock_guard<std::mutex> hold(LogLock);
    std::memcpy(LastLibraryError, line, length + 1);
}

AVCodecContext* NewContext(const char* name, const AVCodec** codec, std::string* error) {
    *codec = avcodec_find_encoder_by_name(name);
    AVCodecContext* context = *codec ? avcodec_alloc_context3(*codec) : nullptr;
    if (context == nullptr) *error = std::string("this FFmpeg has no encoder ") + name;
    return context;
}

}  // namespace

AVPixelFormat EncoderPixelFormat(const VideoSettings& settings) {
    switch (settings.chroma) {
        case VideoChroma::Yuv420:
            return AV_PIX_FMT_YUV420P;
        case VideoChroma::Yuv444:
            return AV_PIX_FMT_YUV444P;
        case VideoChroma::Rgb:
            break;
    }
    // Packed BGR0 has the byte order of a 0x00RRGGBB pixel on a little-endian machine, so Convert
    // can enlarge straight into the frame. WebM takes separate G, B and R planes, which RgbToGbr
    // fills.
    return settings.container == VideoContainer::Webm ? AV_PIX_FMT_GBRP : AV_PIX_FMT_BGR0;
}

std::string LibraryError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string message = text;
    std::lock_guard<std::mutex> hold(LogLock);
    if (LastLibraryError[0] != '\0') message += std::string(" (") + LastLibraryError + ")";
    return message;
}

// Needs `c` freshly made, and `workers` equal to the number of worker threads, since each uses the
// scaler and buffers at its own index. The file must stay alive as long as the muxer writes.
bool OpenVideoCodecs(VideoCodecs& c, const VideoSettings& settings, const VideoFrameSize& size,
                     FrameRate rate, VideoFile& file, int workers, std::string* error) {
    av_log_set_callback(KeepLastError);
    c.width = size.width;
    c.height = size.height;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const char* muxer = settings.container == VideoContainer::Mp4   ? "mp4"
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
    // The encoder follows `lossless` while the pixel format follows `chroma`, so the two settings
    // have to agree: libx264rgb takes BGR0, libx264 takes the Y'CbCr formats.
    const char* video_name = settings.container == VideoContainer::Mp4
                                 ? (settings.lossless ? "libx264rgb" : "libx264")
                             : settings.container == VideoContainer::Mkv ? "ffv1"
                                                                         : "libvpx-vp9";
    c.video = NewContext(video_name, &video_codec, error);
    if (c.video == nullptr) return false;
    AVCodecContext* v = c.video;
    v->width = size.width;
    v->height = size.height;
    // One tick is one frame, the inverse of the frame rate, so a frame's index serves as its
    // timestamp. At 60000/1001 frames a second a tick is 1001/60000 s, and frame 3 starts at
    // 3003/60000 s.
    v->time_base = AVRational{static_cast<int>(rate.denominator), static_cast<int>(rate.numerator)};
    v->framerate = AVRational{static_cast<int>(rate.numerator), static_cast<int>(rate.denominator)};
    v->sample_aspect_ratio = AVRational{1, 1};
    AVDictionary* options = nullptr;
    c.pixel_format = EncoderPixelFormat(settings);
    if (settings.chroma == VideoChroma::Rgb) {
        // The picture's own colours, losslessly: no conversion at all.
        v->colorspace = AVCOL_SPC_RGB;
        v->color_range = AVCOL_RANGE_JPEG;
        if (settings.container == VideoContainer::Webm) {
            v->color_primaries = AVCOL_PRI_BT709;
            v->color_trc = AVCOL_TRC_IEC61966_2_1;
        }
    } else {
        // These tags only describe the samples; they have to match the arithmetic of
        // video_colour.cpp, or a player would decode with another matrix or range and show shifted
        // colours.
        v->color_primaries = AVCOL_PRI_BT709;
        v->color_trc = AVCOL_TRC_BT709;
        v->colorspace = AVCOL_SPC_BT709;
        v->color_range = AVCOL_RANGE_MPEG;
        // Where VideoColour puts each colour sample: the middle of its pixels.
        if (settings.chroma == VideoChroma::Yuv420) v->chroma_sample_location = AVCHROMA_LOC_CENTER;
    }
    v->pix_fmt = c.pixel_format;
    if (settings.container == VideoContainer::Mp4) {
        const X264Threading threading = PlanX264Threading(size.width, size.height, cores);
        v->thread_count = threading.threads;  // 0: x264's own choice for this machine
        if (threading.sliced) {
            av_dict_set(
                &options, "x264-params",
                ("sliced-threads=1:rc-lookahead=" + std::to_string(threading.lookahead)).c_str(),
                0);
        }
        av_dict_set(&options, "preset",
                    settings.preset.empty() ? DefaultX264Preset : settings.preset.c_str(), 0);
        if (settings.lossless) {
            av_dict_set_int(&options, "qp", 0, 0);
        } else {
            av_dict_set_int(&options, "crf", settings.crf.value_or(DefaultX264Crf), 0);
        }
        if (settings.h264_level > 0) {
            // The level's limits: x264 keeps its references to the level's buffer, and the
            // bit rate stays under the High profile's 62.5 Mbit/s at 4.1 and 4.2.
            v->level = settings.h264_level;
            v->rc_max_rate = PlaybackMaxBitRate;
            v->rc_buffer_size = PlaybackBufferBits;
        }
    } else if (settings.container == VideoContainer::Webm) {
        v->thread_count = cores;
        v->bit_rate = 0;  // constant quality
        if (settings.lossless) {
            av_dict_set_int(&options, "lossless", 1, 0);
        } else {
            av_dict_set_int(&options, "crf", settings.crf.value_or(DefaultVp9Crf), 0);
        }
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used",
                    settings.preset.empty() ? std::to_string(DefaultVp9Speed).c_str()
                                            : settings.preset.c_str(),
                    0);
        av_dict_set(&options, "row-mt", "1", 0);
    } else {
        v->thread_count = cores;
        v->gop_size = 1;  // every frame a key frame: any cut is exact
        // Version 3 of FFV1 splits a frame into slices, which threads code side by side; the
        // checksum in each slice lets a decoder find a damaged one.
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
    }
    // Such containers keep the codec's headers once at the front, not in the packets. The flag
    // must be set before the encoder opens, which then puts them into its extradata.
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(v, video_codec, &options);
    // avcodec_open2 takes out the entries it used. Freeing the rest also sets the pointer to null,
    // so the dictionary starts empty again for the muxer's options below.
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
    // Only a wish: avformat_write_header may choose another time base for the stream, which is why
    // DrainPackets rescales the packets.
    c.video_stream->time_base = v->time_base;
    c.video_stream->avg_frame_rate = v->framerate;
    c.video_stream->r_frame_rate = v->framerate;
    // Done after the open, so that the encoder's extradata is copied as well.
    avcodec_parameters_from_context(c.video_stream->codecpar, v);

    // --- Audio.
    const AVCodec* audio_codec = nullptr;
    const char* audio_name = settings.container == VideoContainer::Mp4   ? "aac"
                             : settings.container == VideoContainer::Mkv ? "flac"
                                                                         : "libopus";
    c.audio = NewContext(audio_name, &audio_codec, error);
    if (c.audio == nullptr) return false;
    AVCodecContext* a = c.audio;
    // Opus does not take 44100 Hz, so WebM sound is resampled to 48000; the other containers keep
    // the input rate, and at most the sample format changes.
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
    // An encoder that reports a frame size of 0 accepts any number of samples, so 4096 is taken.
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

    // --- The file's header, with its title and what made it (in place of the muxer's own name,
    // which avformat_init_output sets).
    if (settings.container == VideoContainer::Mp4) {
        // The muxer moves the index from the end to the front when it finishes, so playback can
        // begin before the whole file has arrived. That second pass needs a seekable file.
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    result = avformat_init_output(c.format, &options);
    av_dict_free(&options);
    if (result >= 0) {
        av_dict_set(&c.format->metadata, "title", "kelvas5", 0);
        // MP4's muxer writes its own name as "encoder" and ours as "encoding_tool".
        av_dict_set(&c.format->metadata,
                    settings.container == VideoContainer::Mp4 ? "encoding_tool" : "encoder",
                    (std::string("kelvas5 ") + K5_VERSION + " (" + LIBAVFORMAT_IDENT + ", " +
                     video_name + ", " + audio_name + ")")
                        .c_str(),
                    0);
        result = avformat_write_header(c.format, nullptr);
    }
    if (result < 0) {
        *error = !file.writeError().empty() ? file.writeError()
                                            : "cannot start the file: " + LibraryError(result);
        return false;
    }
    c.header_written = true;

    // --- One scaler per worker.
    c.scalers.resize(workers);
    c.slices.resize(workers);
    c.blends.resize(workers);
    for (int i = 0; i < workers; ++i) {
        PrepareRgbScaler(c.scalers[i], size.width, size.height);
        // Room for one slice at full width: a picture 1920 pixels wide needs 1920 * 16 = 30720
        // pixels, or 120 KB. It is made once and used again for each picture.
        c.slices[i].assign(static_cast<size_t>(size.width) * SliceRows, 0);
        c.blends[i].assign(320 * 200, 0);
    }
    return true;
}

// Adds to the muxer's list rather than replacing it, so call it once. The time base is one
// refresh: starts at 0 and 1890 with `end` 5000 give chapters 0 to 1890 and 1890 to 5000. False
// means out of memory; the chapters added before that stay with the muxer.
bool SetVideoChapters(VideoCodecs& c, const std::vector<VideoChapter>& chapters, FrameRate refresh,
                      int64_t end) {
    AVRational time_base{static_cast<int>(refresh.denominator),
                         static_cast<int>(refresh.numerator)};
    for (size_t i = 0; i < chapters.size(); ++i) {
        // Allocated with FFmpeg's own allocator, because avformat_free_context frees the list and
        // its entries.
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (chapter == nullptr) return false;
        chapter->id = static_cast<int64_t>(i) + 1;
        chapter->time_base = time_base;
        chapter->start = chapters[i].refresh;
        chapter->end = i + 1 < chapters.size() ? chapters[i + 1].refresh : end;
        av_dict_set(&chapter->metadata, "title", SceneTitle(chapters[i].scene), 0);
        // This variant leaves the array as it was on failure, so only the entry that did not get
        // in has to be freed here.
        if (av_dynarray_add_nofree(&c.format->chapters,
                                   reinterpret_cast<int*>(&c.format->nb_chapters), chapter) < 0) {
            av_dict_free(&chapter->metadata);
            av_free(chapter);
            return false;
        }
    }
    return true;
}
