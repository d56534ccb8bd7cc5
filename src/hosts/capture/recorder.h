// --record DIR on the virtual clock: every refresh as DIR/frame-NNNNNN.png, the mix as
// DIR/audio.wav.
#pragma once
#include <cstdint>
#include <string>

struct RefreshRate;
enum class PixelAspect;

// Creates DIR if needed, locks it and starts audio.wav; a folder that holds an earlier
// recording is refused unless `overwrite`, which removes its frames and audio.wav first. The
// closing ffmpeg line scales the frames to `aspect`. False with *error set.
bool StartRecorder(const std::string& dir, const RefreshRate& refresh, PixelAspect aspect,
                   bool overwrite, std::string* error);
// Writes a frame for every refresh that has begun up to the clock and not been written yet.
void RecordFramesUpToClock();
// The next samples of the mix go to DIR/audio.wav (nothing once the recorder is not active);
// FinishRecorder trims it to the recording's frames.
void RecordAudio(const int16_t* stereo, uint64_t frames);
// Ends the recording: audio.wav at the frames' exact length, and the ffmpeg line on stderr.
// False with *error set when a file could not be written.
bool FinishRecorder(std::string* error);
void ResetRecorder();
