// What the machine is told of a run before it starts: the emulated display's rate, where the run
// begins and ends, and whether it plays again. The hosts' own options (the window's, a
// recording's) are theirs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "machine/transport_run.h"

struct RefreshRate {
    // Rate of the emulated display as an exact fraction, in Hz: 25175000 / (800 x 449).
    uint64_t numerator = 25175000;
    uint64_t denominator = 800 * 449;
};

struct MachineConfig {
    RefreshRate refresh;
    std::optional<double> escapeAtSeconds;  // Escape is pressed at that moment (virtual clock)
    StartPoint startAt;                     // --start-at SECONDS|sceneN
    bool loop = false;                      // a real-time run plays again from the start
    // Nobody watches the run (--offline, --record, --video): it stops after an hour of virtual
    // time unless escapeAtSeconds asks for more, so a module that never reaches its end cannot
    // run until the disk is full.
    bool unattended = false;
};

// --refresh HZ: a decimal ("70.086", "60") or a fraction ("25175000/359200") made an exact
// fraction. False with *error set unless it is between 1 and 1000 Hz with at most 6 decimals.
bool ParseRefreshRate(const std::string& text, RefreshRate& rate, std::string* error);

// The machine back to its state before a run: virtual clock at 0, heap and handles empty, DAC
// zero, the BIOS key vector, no hooks, the installed host's own parts reset. Every host calls it
// before it runs the program; tests call it to use the services directly on the virtual clock.
void ResetMachine(const MachineConfig& config = {});
