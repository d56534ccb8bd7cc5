// The FFmpeg side of the video encoder: the muxer on the file, the video and audio encoders with
// their settings, the resampler, and per worker a scaler and a colour converter.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/capture/rgb_scaler.h"
#include "hosts/capture/video_chapters.h"
#include "hosts/capture/video_file.h"
#include "hosts/capture/video_settings.h"

inline constexpr int InputRateHz = 44100;
inline constexpr int SliceRows = 16;   // rows enlarged and converted at a time
inline constexpr int FrameAlign = 64;  // the frames' rows, for every SIMD width

struct VideoCodecs {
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
    int64_t audio_pts = 0;   // samples handed to the audio encoder, at its rate
    uint64_t audio_fed = 0;  // input samples handed to the resampler
    bool header_written = false;
    // One of each per worker: the enlargement, its rows and a picture for blends.
    std::vector<RgbScaler> scalers;
    std::vector<std::vector<uint32_t>> slices;
    std::vector<std::vector<uint32_t>> blends;

    ~VideoCodecs() {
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

// The encoder's frames: RGB for lossless files, else Y'CbCr at 4:2:0 or 4:4:4.
AVPixelFormat EncoderPixelFormat(const VideoSettings& settings);

// Sets everything up for `workers` workers and writes the file's header; false with *error.
bool OpenVideoCodecs(VideoCodecs& codecs, const VideoSettings& settings, const VideoFrameSize& size,
                     FrameRate rate, VideoFile& file, int workers, std::string* error);

// The chapters, in refreshes at `refresh` Hz, into the file (before its trailer): each ends where
// the next begins, the last at `end`.
bool SetVideoChapters(VideoCodecs& codecs, const std::vector<VideoChapter>& chapters,
                      FrameRate refresh, int64_t end);

// An FFmpeg error code as words, with the library's last error line.
std::string LibraryError(int code);
