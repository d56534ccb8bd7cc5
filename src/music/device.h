// The kit's sound devices and the music clock. Detection order: the host's audio output, then
// No Sound (always present; --nosound takes it at once). On the virtual clock No Sound renders in
// the clock's advance hook.
#pragma once
#include <cstdint>

#include "music/device_output.h"
#include "music/engine.h"

enum class KitDevice { None, AudioOutput, NoSound, VirtualNoSound };

// Opens the first device that detects itself (No Sound always does).
KitDevice DeviceOpen();
// Closes the device; with a seek under way an open output stays open, parked.
void DeviceClose();
KitDevice CurrentDevice();

DeviceOutput CurrentDeviceOutput();

// Hands `engine` (started, at sample 0) to the device's rendering flow; its sample 0 is the
// next sample the device produces. DeviceStopEngine takes it back: on return no flow renders.
void DeviceStartEngine(MixEngine* engine);
void DeviceStopEngine();

// The sample of the playing module that is heard now. Also the place where a device that went
// away is noticed and replaced (the default device again, or No Sound timing), and where the
// virtual clock's device catches up with the clock.
uint64_t DeviceAudibleSample();
// The sample that will be heard in the middle of the moment the picture drawn now is on screen
// (the middle of the refresh that shows it, on the virtual clock): what the scenes follow, as a
// video player shows a frame at its audio time. Never goes back; every row up to it is mixed.
uint64_t DeviceShownSample();
