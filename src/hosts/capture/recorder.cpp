// --record DIR: on the virtual clock every refresh of the display becomes DIR/frame-NNNNNN.png
// and the mix becomes DIR/audio.wav, cut or padded to exactly the frames' length, so the two
// line up for any length of recording. The folder is locked for the run; audio.wav carries a
// header true to what it holds at every moment, so a run that stops anyhow leaves a valid one.
#include "hosts/capture/recorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

#include "hosts/capture/frame_writer.h"
#include "hosts/capture/wav_header.h"
#include "hosts/shared/process.h"
#include "machine/diag.h"
#include "machine/machine_config.h"
#include "machine/output_file.h"
#include "machine/runtime.h"
#include "machine/timer.h"

namespace {

// The mix is written as it comes, and a WAV file is little-endian.
static_assert(std::endian::native == std::endian::little);

constexpr int BytesPerFrame = WavBytesPerFrame;
// The RIFF sizes are 32-bit: a recording stops before its sound would pass them (6.76 hours).
constexpr uint64_t MaxAudioFrames = MaxWavFrames;

bool Active = false;
std::string Dir;
bool MadeFolder = false;  // the folder was made for this recording
RefreshRate Rate;
PixelAspect Aspect = PixelAspect::FourThree;
int64_t NextFrame = 0;  // the frames handed so far
OutputFolder Folder;
OutputFile Audio;
uint64_t AudioFramesWritten = 0;
bool AudioFailed = false;

// Quoted for a POSIX shell where needed.
std::string Quoted(const std::string& text) {
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "/._-+%:=,") == std::string::npos) {
        return text;
    }
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ffmpeg reads an image sequence's name as a pattern: a % of the folder's own is doubled.
std::string PatternOf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

// The two length fields, after the samples they count are in the file.
bool UpdateWavLengths(uint64_t frames) {
    uint8_t header[WavHeaderBytes];
    PutWavHeader(header, frames);
    return Audio.WriteAt(4, header + 4, 4) && Audio.WriteAt(40, header + 40, 4);
}

bool IsRecordingFile(const char* name) {
    static const std::regex frame("frame-[0-9]{6,}\\.png");
    return std::strcmp(name, "audio.wav") == 0 || std::regex_match(name, frame);
}

// The files of an earlier recording in the folder: regular files and symlinks by the names the
// recorder gives. A FIFO or a device by such a name is no recording; it is written into.
std::vector<std::string> EarlierRecording(int dir_fd) {
    std::vector<std::string> names;
    int fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) close(fd);
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        struct stat info {};
        if (IsRecordingFile(entry->d_name) &&
            fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    return names;
}

void RemoveFrames(int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(i));
        unlinkat(Folder.Descriptor(), name, 0);
    }
}

void Progress(int64_t index) {
    // The progress line is redrawn every tenth frame; it costs more than the frame otherwise.
    if (index % 10 != 0) return;
    double seconds = static_cast<double>(index) * Rate.denominator / Rate.numerator;
    std::fprintf(stderr, "\rkelvas5: recording frame %06lld, %.2f s", static_cast<long long>(index),
                 seconds);
}

// Removes the folder again where it was made for a recording that holds nothing.
void RemoveMadeFolder() {
    if (MadeFolder) rmdir(Dir.c_str());
    MadeFolder = false;
}

// The diagnostic log is one of the recording's own files: the two would overwrite each other.
bool LogIsInRecording(const std::string& log) {
    if (log.empty()) return false;
    size_t slash = log.find_last_of('/');
    std::string folder = log.substr(0, slash == 0 ? 1 : slash);
    struct stat ours {};
    struct stat logs {};
    return IsRecordingFile(log.c_str() + slash + 1) && fstat(Folder.Descriptor(), &ours) == 0 &&
           stat(folder.c_str(), &logs) == 0 && ours.st_dev == logs.st_dev &&
           ours.st_ino == logs.st_ino;
}

}  // namespace

bool StartRecorder(const std::string& dir, const RefreshRate& refresh, bool overwrite,
                   PixelAspect aspect, std::string* error) {
    ResetRecorder();
    Dir = dir;
    auto fail = [&](const std::string& message) {
        *error = message;
        Audio.Discard();
        Folder.Close();
        RemoveMadeFolder();
        return false;
    };
    struct stat before {};
    MadeFolder = stat(dir.c_str(), &before) != 0 && errno == ENOENT;
    if (!Folder.Open(dir) || !Folder.Lock()) return fail(Folder.Error());
    std::string log = DiagnosticLogPath();
    if (LogIsInRecording(log)) {
        return fail("KELVAS5_DIAG names " + log + ", a file of the recording in " + dir);
    }
    std::vector<std::string> earlier = EarlierRecording(Folder.Descriptor());
    if (!earlier.empty() && !overwrite) {
        return fail(dir +
                    " already holds a recording; --overwrite replaces its frames and "
                    "audio.wav");
    }
    for (const std::string& name : earlier) {
        if (unlinkat(Folder.Descriptor(), name.c_str(), 0) != 0) {
            return fail("cannot remove " + dir + "/" + name + ": " + std::strerror(errno));
        }
    }
    uint8_t header[WavHeaderBytes];
    PutWavHeader(header, 0);
    if (!Audio.OpenInFolder(Folder, "audio.wav", OutputFile::Publish::AtOnce) ||
        !Audio.Write(header, sizeof header) || !Audio.Flush()) {
        return fail(Audio.Error());
    }
    Active = true;
    Rate = refresh;
    Aspect = aspect;
    StartFrameWriters(Folder);
    return true;
}

namespace {

// The sound of the recording's first `frames` frames, in whole samples: a recording that starts
// at a later moment (--start-at) has its sound from its first frame's sample on.
uint64_t SoundOfFrames(int64_t frames) {
    auto sample_of = [](int64_t refresh) {
        return static_cast<uint64_t>(static_cast<__int128>(refresh) * RefreshPeriodTicks() /
                                     TicksPerSample());
    };
    int64_t first = FirstRecordedRefresh();
    return sample_of(first + frames) - sample_of(first);
}

}  // namespace

HostStatus RecordFrame(const DisplayFrame& frame) {
    if (!Active) return HostStatus::Ok();
    if (AudioFailed) {
        // The sound can no longer follow the frames: FinishRecorder reports it.
        Active = false;
        return HostStatus::End(1, "");
    }
    uint64_t sound = SoundOfFrames(frame.index + 1);
    if (sound > MaxAudioFrames) {
        // The frames so far and their sound are finished as usual.
        Active = false;
        char line[160];
        std::snprintf(line, sizeof line,
                      "kelvas5: the recording stops after %lld frames (%.0f s): audio.wav "
                      "cannot hold more sound\n",
                      static_cast<long long>(frame.index),
                      static_cast<double>(frame.index) * Rate.denominator / Rate.numerator);
        return HostStatus::End(1, line);
    }
    if (!QueueFrame(frame)) {
        // FinishRecorder reports it, after the exit steps.
        Active = false;
        return HostStatus::End(1, "");
    }
    NextFrame = frame.index + 1;
    Progress(frame.index);
    return HostStatus::Ok();
}

void RecordAudio(const int16_t* stereo, uint64_t frames) {
    if (!Active || !Audio.IsOpen() || AudioFailed) return;
    if (AudioFramesWritten + frames > MaxAudioFrames) frames = MaxAudioFrames - AudioFramesWritten;
    if (!Audio.Write(stereo, frames * BytesPerFrame) ||
        !UpdateWavLengths(AudioFramesWritten + frames)) {
        AudioFailed = true;
        return;
    }
    AudioFramesWritten += frames;
}

bool FinishRecorder(bool run_failed, std::string* error) {
    if (!Audio.IsOpen()) return true;
    Active = false;
    StopFrameWriters();
    std::string frame_error = FrameWriteError();
    int64_t frames_kept = NextFrame;
    int64_t remove_from = NextFrame;
    if (!frame_error.empty()) {
        // The frames after the first that failed are not the recording; the sound is cut to
        // those before it. The failed one left no file of ours.
        frames_kept = FirstFailedFrame();
        remove_from = frames_kept + 1;
    }
    if (AudioFailed) {
        // Nor are the frames whose sound did not all reach audio.wav.
        while (frames_kept > 0 && SoundOfFrames(frames_kept) > AudioFramesWritten) {
            remove_from = --frames_kept;
        }
        if (frame_error.empty()) frame_error = Audio.Error();
        // What a failed write left beyond the counted samples goes; the header counts them.
        Audio.Truncate(WavHeaderBytes + AudioFramesWritten * BytesPerFrame);
    }
    RemoveFrames(remove_from, NextFrame);
    if (frames_kept == 0) {
        // Nothing was recorded: nothing is left that a later run would take for a recording.
        if (NextFrame > 0) std::fputs("\n", stderr);
        Audio.Discard();
        Folder.Close();
        RemoveMadeFolder();
        if (!frame_error.empty()) {
            *error = frame_error;
            return false;
        }
        if (run_failed) return true;
        *error = "no refresh was recorded; nothing written into " + Dir;
        return false;
    }
    if (NextFrame > 0) std::fputs("\n", stderr);
    // The video lasts frames x period; the sound is made exactly as long, in whole samples.
    uint64_t frames = SoundOfFrames(frames_kept);
    if (frames > MaxAudioFrames) frames = MaxAudioFrames;
    bool ok = !AudioFailed;
    if (AudioFailed) frames = AudioFramesWritten;
    if (ok && AudioFramesWritten > frames) {
        ok = Audio.Truncate(WavHeaderBytes + frames * BytesPerFrame);
    } else if (ok) {
        static const int16_t silence[2 * 1024] = {};
        ok = Audio.Seek(0, SEEK_END) >= 0;
        for (uint64_t left = frames - AudioFramesWritten; ok && left > 0;) {
            uint64_t step = left < 1024 ? left : 1024;
            ok = Audio.Write(silence, step * BytesPerFrame);
            left -= step;
        }
    }
    if (ok) {
        AudioFramesWritten = frames;
    } else {
        // What is in the file stays valid: the header counts the samples that were written.
        std::string audio_error = Audio.Error();
        if (frame_error.empty()) frame_error = audio_error;
    }
    ok = UpdateWavLengths(AudioFramesWritten) && ok;
    ok = Audio.Commit() && ok;
    if (frame_error.empty() && !ok) frame_error = Audio.Error();
    Folder.Close();
    if (!frame_error.empty()) {
        *error = frame_error;
        return false;
    }
    if (int signal = ExitSignal(); signal != 0) {
        // Cut short: the recording is whole, but shorter than the demo.
        std::fprintf(stderr, "kelvas5: interrupted (%s); the recording ends at %.2f s\n",
                     ExitSignalName(signal),
                     static_cast<double>(NextFrame) * Rate.denominator / Rate.numerator);
    }
    bool square = Aspect == PixelAspect::Square;
    std::fprintf(stderr,
                 "kelvas5: %lld frames and audio.wav written; to make a video of them:\n"
                 "ffmpeg -framerate %llu/%llu -i %s -i %s -vf scale=%s:flags=neighbor "
                 "-c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 192k %s\n",
                 static_cast<long long>(NextFrame), static_cast<unsigned long long>(Rate.numerator),
                 static_cast<unsigned long long>(Rate.denominator),
                 Quoted(PatternOf(Dir) + "/frame-%06d.png").c_str(),
                 Quoted(Dir + "/audio.wav").c_str(), square ? "1280:800" : "1600:1200",
                 Quoted(Dir + "/kelvas5.mp4").c_str());
    return true;
}

void ResetRecorder() {
    StopFrameWriters();
    Audio.Abandon();
    Folder.Close();
    Active = false;
    NextFrame = 0;
    AudioFramesWritten = 0;
    AudioFailed = false;
    MadeFolder = false;
}
