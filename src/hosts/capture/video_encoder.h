// The encoding pipeline behind --video. The program's thread submits pictures (320x200, 32-bit
// colour, already blended when the output rate differs) and the mix; a pool of workers enlarges
// each picture and converts its colours into an encoder frame; one encoder thread encodes the
// frames in order with the sound and muxes them into the file. A bounded queue holds the
// program back when the encoder falls behind, so memory stays the same for any length.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/capture/video_chapters.h"
#include "hosts/capture/video_file.h"
#include "hosts/capture/video_settings.h"

struct AVBufferPool;
struct AVFrame;
struct VideoCodecs;

// 320x200 pixels 0x00RRGGBB.
using ColourPicture = std::vector<uint32_t>;

struct PictureJob {
    int64_t index = 0;  // output frame number
    std::vector<std::shared_ptr<const ColourPicture>> pictures;
    std::vector<uint32_t> weights;  // in 1/65536, summing to 65536
};

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Sets up the codecs and the muxer on `file` and starts the threads; false with *error.
    bool Open(const VideoSettings& settings, const VideoFrameSize& size, FrameRate rate,
              VideoFile& file, std::string* error);
    // Queues output frame job.index (the next one); waits while the queue is full. False once
    // the pipeline has failed (see error()).
    bool Submit(PictureJob job);
    // The next `frames` stereo frames of the mix at 44100 Hz.
    void AddAudio(const int16_t* stereo, uint64_t frames);
    // No more pictures: encodes what is queued, the sound cut or padded to `audio_frames`
    // (44100 Hz), flushes the encoders and writes the file's index with the chapters (in
    // refreshes at `refresh` Hz, the last ending at `refreshes`). Returns at once; Wait...
    void BeginFinish(uint64_t audio_frames, const std::vector<VideoChapter>& chapters,
                     FrameRate refresh, int64_t refreshes);
    // Waits up to `timeout_ms` for the finish to be done; true when it is.
    bool WaitFinished(int timeout_ms);
    // Stops everything at once (the file is then not usable).
    void Abort();

    bool failed() const { return failed_.load(); }
    std::string error() const;
    int64_t framesEncoded() const { return encoded_.load(); }
    int64_t framesSubmitted() const { return submitted_; }

private:
    void WorkerLoop(int worker);
    void EncoderLoop();
    void EncodeFrames();
    AVFrame* Convert(int worker, const PictureJob& job);
    bool EncodeAudio(bool final);
    bool EndStream();
    void Fail(const std::string& message);
    bool StartThreads(int workers, std::string* error);

    std::unique_ptr<VideoCodecs> codecs_;
    VideoFile* file_ = nullptr;
    int limit_ = 0;                 // frames in flight at most
    AVBufferPool* pool_ = nullptr;  // the frames' pictures

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<PictureJob> jobs_;       // waiting for a worker, oldest first
    std::map<int64_t, AVFrame*> ready_;  // converted, waiting for the encoder
    int64_t submitted_ = 0;
    int64_t total_ = -1;  // frames in all, once finishing
    uint64_t audio_total_ = 0;
    bool stop_ = false;
    bool finished_ = false;
    std::string error_;
    std::atomic<bool> failed_{false};
    std::atomic<int64_t> encoded_{0};

    std::mutex audio_lock_;
    std::vector<int16_t> audio_in_;  // handed over, not yet taken by the encoder thread
    uint64_t audio_received_ = 0;    // guarded by audio_lock_

    std::vector<std::thread> workers_;
    std::thread encoder_;
};
