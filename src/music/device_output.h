// The host's audio output as the kit opened it, for the device and its figures.
#pragma once

// The host's audio output as opened: frames per callback asked for and granted, and the
// latency the device layer assumes between handing a sample over and hearing it.
struct DeviceOutput {
    int asked_frames = 0;
    int buffer_frames = 0;
    int latency_frames = 0;
    bool server_clock = false;
};
