// --record DIR on the virtual clock: every refresh as DIR/frame-NNNNNN.png, the mix as
// DIR/audio.wav.
#pragma once
#include <cstdint>
#include <string>

struct RefreshRate;

// Creates DIR if needed, locks it and starts audio.wav; a folder that holds an earlier
// recording is refused unless `overwrite`, which removes its frames and audio.wav first.
// False with *error set.
bool StartRecorder(const std::string& dir, const RefreshRate& refresh, bool overwrite,
                   std::string* error);
// Writes a frame for every refresh that has begun up to the clock and not been written yet.
void RecordFramesUpToClock();
// The mix goes to DIR/audio.wav; FinishRecorder trims it to the recording's frames.
bool Recording();
void RecordAudio(const int16_t* stereo, uint64_t frames);
// Ends the recording: audio.wav at the frames' exact length, and the ffmpeg line on stderr.
// False with *error set when a file could not be written, or nothing was recorded (then
// nothing is left in DIR; said only when the run itself did not fail, `run_failed`).
bool FinishRecorder(bool run_failed, std::string* error);
void ResetRecorder();
