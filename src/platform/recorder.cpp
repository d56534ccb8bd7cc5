// --record DIR: on the virtual clock every refresh of the display becomes DIR/frame-NNNNNN.png
// and the mix becomes DIR/audio.wav, cut or padded to exactly the frames' length, so the two
// line up for any length of recording.
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/audio.h"
#include "platform/internal.h"
#include "platform/little_endian.h"
#include "platform/png.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "platform/video.h"

namespace {

// The mix is written as it comes, and a WAV file is little-endian.
static_assert(std::endian::native == std::endian::little);

// 12 bytes of RIFF and WAVE tags, 24 of format chunk and 8 of data chunk head; samples follow
// directly.
constexpr int WavHeaderBytes = 44;
constexpr int BytesPerFrame = 4;  // 16-bit stereo
// The RIFF sizes are 32-bit: a recording stops before its sound would pass them (6.76 hours).
constexpr uint64_t MaxWavFrames = (UINT32_MAX - (WavHeaderBytes - 8)) / BytesPerFrame;

bool Active = false;
std::string Dir;
RefreshRate Rate;
// Index of the next frame to write, and so also the number of frames finished.
int64_t NextFrame = 0;
// Stays open when Active drops at the size limit, so FinishRecorder can still settle the length
// and header.
FILE* Audio = nullptr;
uint64_t AudioFramesWritten = 0;
// The first failed sound write. RecordAudio returns nothing, so the text waits here for
// FinishRecorder to report.
std::string AudioError;
PalettedImage Picture;
uint8_t Dac[768];

// Makes a path fit for pasting into a shell. A quote inside closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "/._-+%:=") == std::string::npos) {
        return text;
    }
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Rewinds and leaves the position at byte 44, where the samples begin. The sizes must fit 32 bits,
// which the MaxWavFrames check ensures: 1000 frames give 4000 data bytes and a RIFF size of 4036.
bool WriteWavHeader(FILE* file, uint64_t frames) {
    uint8_t header[WavHeaderBytes] = {};
    uint32_t data_bytes = static_cast<uint32_t>(frames * BytesPerFrame);
    std::memcpy(header, "RIFF", 4);
    PutLittleEndian(header + 4, 36 + data_bytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLittleEndian(header + 16, 16, 4);
    PutLittleEndian(header + 20, 1, 2);  // PCM
    PutLittleEndian(header + 22, 2, 2);
    PutLittleEndian(header + 24, AudioRateHz, 4);
    PutLittleEndian(header + 28, AudioRateHz * BytesPerFrame, 4);
    PutLittleEndian(header + 32, BytesPerFrame, 2);
    PutLittleEndian(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLittleEndian(header + 40, data_bytes, 4);
    return std::fseek(file, 0, SEEK_SET) == 0 &&
           std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

// Saves the current picture under the given index. If the PNG fails, recording stops and the sound
// file is closed before the throw, so a later FinishRecorder finds nothing open.
void WriteFrame(int64_t index) {
    CurrentPicture(Picture.pixels.data(), Dac);
    for (int i = 0; i < 768; ++i) Picture.palette[i] = DacLevelTo8Bit[Dac[i]];
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(index));
    std::string error;
    if (!WritePalettedPng(Dir + name, Picture, &error)) {
        Active = false;
        std::fclose(Audio);
        Audio = nullptr;
        throw ProcessExit{1, "\nkelvas5: " + error + "\n"};
    }
    // The progress line is redrawn every tenth frame; it costs more than the frame otherwise.
    if (index % 10 != 0) return;
    // Start time of the frame, index divided by rate: frame 700 at 70/1 Hz shows 10.00 s.
    double seconds = static_cast<double>(index) * Rate.denominator / Rate.numerator;
    std::fprintf(stderr, "\rkelvas5: recording frame %06lld, %.2f s", static_cast<long long>(index),
                 seconds);
}

}  // namespace

// On failure *error is set, Audio is null and Active is not raised.
bool StartRecorder(const std::string& dir, const RefreshRate& refresh, std::string* error) {
    // The error_code overload reports a failure here instead of throwing; a directory that already
    // exists is not a failure.
    std::error_code failure;
    std::filesystem::create_directories(dir, failure);
    std::string audio_path = dir + "/audio.wav";
    if (!failure) Audio = std::fopen(audio_path.c_str(), "w+b");
    // The header with zero sizes reserves the first 44 bytes, so sound can be appended at once;
    // FinishRecorder fills in the real sizes.
    if (failure || Audio == nullptr || !WriteWavHeader(Audio, 0)) {
        // The reason is read before fclose, which may change errno.
        std::string reason = failure ? failure.message() : std::strerror(errno);
        if (Audio != nullptr) std::fclose(Audio);
        Audio = nullptr;
        *error = "cannot write the recording into " + dir + ": " + reason;
        return false;
    }
    Active = true;
    Dir = dir;
    Rate = refresh;
    NextFrame = 0;
    AudioFramesWritten = 0;
    AudioError.clear();
    Picture.width = 320;
    Picture.height = 200;
    Picture.pixels.assign(64000, 0);
    Picture.palette.assign(768, 0);
    return true;
}

// Catches up with the clock, which may have passed several refreshes since the last call; each of
// them gets a file, all showing the current picture. With period P, a clock at 2P + 5 gives last =
// 2, so frames 0 to 2 exist afterwards.
void RecordFramesUpToClock() {
    if (!Active) return;
    int64_t last = ClockTicks() / RefreshPeriodTicks();
    for (; NextFrame <= last; ++NextFrame) {
        // Sound needed up to the end of this frame, by the formula FinishRecorder uses. The
        // product is formed in 128 bits because it can outgrow 64.
        uint64_t sound = static_cast<uint64_t>(static_cast<__int128>(NextFrame + 1) *
                                               RefreshPeriodTicks() / TicksPerSample());
        if (sound > MaxWavFrames) {
            // The frames so far and their sound are finished as usual.
            Active = false;
            char line[160];
            std::snprintf(line, sizeof line,
                          "kelvas5: the recording stops after %lld frames (%.0f s): audio.wav "
                          "cannot hold more sound\n",
                          static_cast<long long>(NextFrame),
                          static_cast<double>(NextFrame) * Rate.denominator / Rate.numerator);
            throw ProcessExit{1, line};
        }
        WriteFrame(NextFrame);
    }
}

bool Recording() {
    return Active;
}

// One frame here is a left and right pair, not a picture. After a failed write further sound is
// dropped, so the count covers complete writes alone.
void RecordAudio(const int16_t* stereo, uint64_t frames) {
    if (!Active || Audio == nullptr || !AudioError.empty()) return;
    if (std::fwrite(stereo, BytesPerFrame, frames, Audio) != frames) {
        AudioError = std::strerror(errno);
        return;
    }
    AudioFramesWritten += frames;
}

// Fits the sound to the pictures, then rewrites the header and closes the file. With no file open
// there is nothing to do and the result is true.
bool FinishRecorder(std::string* error) {
    if (Audio == nullptr) return true;
    bool had_frames = NextFrame > 0;
    Active = false;
    if (had_frames) std::fputs("\n", stderr);
    // The video lasts frames x period; the sound is made exactly as long, in whole samples.
    uint64_t frames = static_cast<uint64_t>(static_cast<__int128>(NextFrame) *
                                            RefreshPeriodTicks() / TicksPerSample());
    // ftruncate acts on the descriptor beneath stdio, so buffered samples must reach the file
    // first.
    bool ok = AudioError.empty() && std::fflush(Audio) == 0;
    // If 1000 frames are due and 1200 were written, the file is cut to 44 + 4000 bytes; if 900
    // were written, 100 of silence follow.
    if (ok && AudioFramesWritten > frames) {
        ok = ftruncate(fileno(Audio),
                       WavHeaderBytes + static_cast<off_t>(frames) * BytesPerFrame) == 0;
    } else if (ok) {
        static const int16_t silence[2 * 1024] = {};
        ok = std::fseek(Audio, 0, SEEK_END) == 0;
        // Pads in blocks of at most 1024: 2500 missing frames go out as 1024, 1024 and 452.
        for (uint64_t left = frames - AudioFramesWritten; ok && left > 0;) {
            uint64_t step = left < 1024 ? left : 1024;
            ok = std::fwrite(silence, BytesPerFrame, step, Audio) == step;
            left -= step;
        }
    }
    ok = ok && WriteWavHeader(Audio, frames);
    // fclose comes first in the expression so that the file is closed even after an earlier
    // failure; its own failure counts too, as it may write buffered data.
    ok = std::fclose(Audio) == 0 && ok;
    Audio = nullptr;
    if (!ok) {
        *error = "cannot write " + Dir +
                 "/audio.wav: " + (AudioError.empty() ? std::strerror(errno) : AudioError);
        return false;
    }
    if (NextFrame == 0) return true;
    // Both sizes are whole multiples of 320x200: 4 by 4 for square pixels, 5 by 6 otherwise.
    bool square = CurrentOptions().aspect == PixelAspect::Square;
    std::fprintf(stderr,
                 "kelvas5: %lld frames and audio.wav written; to make a video of them:\n"
                 "ffmpeg -framerate %llu/%llu -i %s -i %s -vf scale=%s:flags=neighbor "
                 "-c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 192k %s\n",
                 static_cast<long long>(NextFrame), static_cast<unsigned long long>(Rate.numerator),
                 static_cast<unsigned long long>(Rate.denominator),
                 Quoted(Dir + "/frame-%06d.png").c_str(), Quoted(Dir + "/audio.wav").c_str(),
                 square ? "1280:800" : "1600:1200", Quoted(Dir + "/kelvas5.mp4").c_str());
    return true;
}

// Drops a recording without settling its length or header. Dir, Rate and Picture keep old values,
// which StartRecorder replaces.
void ResetRecorder() {
    if (Audio != nullptr) std::fclose(Audio);
    Audio = nullptr;
    Active = false;
    NextFrame = 0;
    AudioFramesWritten = 0;
    AudioError.clear();
}
