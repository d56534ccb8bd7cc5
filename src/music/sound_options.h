// What the sound kit takes from the command line, handed over by whoever starts a run.
#pragma once

struct SoundOptions {
    bool no_sound = false;  // --nosound: No Sound, whatever output there is
};

// Before the run starts (the program's thread); holds until the next call.
void SetSoundOptions(const SoundOptions& options);
