// What the host that starts a run tells the kit's device choice.
#pragma once

// --nosound forces the silent device, whatever output there is.
struct SoundOptions {
    bool noSound = false;
};
void SetSoundOptions(const SoundOptions& options);
