// --record DIR on the virtual clock: every refresh as DIR/frame-NNNNNN.png, the mix as
// DIR/audio.wav.
#pragma once
#include <cstdint>
#include <string>

#include "hosts/shared/pixel_aspect.h"
#include "machine/display_frame.h"
#include "machine/host_port.h"

struct RefreshRate;

// Creates DIR if needed, locks it and starts audio.wav; a folder that holds an earlier
// recording is refused unless `overwrite`, which removes its frames and audio.wav first.
// False with *error set.
bool StartRecorder(const std::string& dir, const RefreshRate& refresh, bool overwrite,
                   PixelAspect aspect, std::string* error);
// Writes DIR/frame-NNNNNN.png for frame `frame.index`; a status that does not go on when it
// cannot (the folder's disk, audio.wav's 4 GB).
HostStatus RecordFrame(const DisplayFrame& frame);
// The next samples of the mix go to DIR/audio.wav (nothing while no recording is under way);
// FinishRecorder trims it to the recording's frames.
void RecordAudio(const int16_t* stereo, uint64_t frames);
// Ends the recording: audio.wav at the frames' exact length, and the ffmpeg line on stderr.
// False with *error set when a file could not be written, or nothing was recorded (then
// nothing is left in DIR; said only when the run itself did not fail, `run_failed`).
bool FinishRecorder(bool run_failed, std::string* error);
void ResetRecorder();
