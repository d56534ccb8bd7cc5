// The VGA as the demo sees it: the mode switch, the DAC ports, the retrace and the service point
// at which the platform latches the picture and hands queued key events to the keyboard hook.
#pragma once
#include <cstdint>

#include "machine/display_frame.h"
#include "machine/dos.h"

// INT 10h function 00h. Mode 13h opens the picture: the screen cleared and the standard VGA
// 256-colour palette loaded. Mode 03h closes it (text mode).
void SetVideoMode(uint8_t mode);

// Ports 3C8h (write index) and 3C9h (data): three data writes load one register (red, green,
// blue, 6-bit levels), then the index steps on by one.
void DacWriteIndex(uint8_t index);
void DacWriteData(uint8_t value);
// The current DAC, 256 x (red, green, blue).
const uint8_t* DacRegisters();

// The standard VGA default palette, loaded by the switch to mode 13h.
extern const uint8_t VgaDefaultPalette[768];


// A service point: called after each screen or palette output. Latches the screen and the DAC
// into the presented frame when an emulated refresh has passed, and drains queued key events
// into the keyboard hook (which may end the process from here).
void ServicePoint();

// --- The display's side, for the machine's files and its hosts.
void ResetVideo();
// The program runs again (a seek): the VGA as before the program, the latched frame kept.
void RestartVideo();
bool PictureOpen();
// A run shown in real time: hands the host the display's picture now (at a refresh that passed,
// or a mode switch).
void LatchFrame();
// A capture run (virtual clock): hands the host a frame for every refresh begun up to the clock
// from the recording's first and not handed yet. Ends the run when the host asks.
void HandFramesUpToClock();
// Fills 64000 pixels and 768 DAC levels with what the display shows now (black when closed).
void CurrentPicture(uint8_t* pixels, uint8_t* dac);


// Refreshes of the emulated display while the picture was open (real clock): a refresh is missed
// when the program reached no service point within it, so no frame was latched for it.
struct RefreshCounts {
    int64_t latched = 0;
    int64_t missed = 0;
    int64_t longest_gap = 0;  // most refreshes missed in a row
};
RefreshCounts CurrentRefreshCounts();
