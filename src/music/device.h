// The kit's sound devices and the music clock. Detection order: the host's audio output, then
// No Sound (always present). On the virtual clock No Sound renders in the clock's advance hook.
#pragma once
#include <cstdint>

#include "music/engine.h"

enum class KitDevice { None, AudioOutput, NoSound, VirtualNoSound };

// Opens the first device that detects itself (No Sound always does).
KitDevice DeviceOpen();
// Closes the device and ends its flow; throws std::system_error if that flow cannot be ended.
void DeviceClose();
KitDevice CurrentDevice();

// Hands `engine` (started, at sample 0) to the device's rendering flow; its sample 0 is the
// next sample the device produces. DeviceStopEngine takes it back: on return no flow renders.
void DeviceStartEngine(MixEngine* engine);
void DeviceStopEngine();

// The sample of the playing module that is heard now. Also the place where a device that went
// away is noticed and replaced by No Sound timing, and where the virtual clock's device catches
// up with the clock.
uint64_t DeviceAudibleSample();
