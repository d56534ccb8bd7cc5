// The process around the demo: options, the three flows and the exit code. main() parses the
// command line into PlatformOptions and hands the program's entry to RunPlatform.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "machine/transport_run.h"

enum class PixelAspect { FourThree, Square };

struct RefreshRate {
    // Rate of the emulated display as an exact fraction, in Hz: 25175000 / (800 x 449).
    uint64_t numerator = 25175000;
    uint64_t denominator = 800 * 449;
};

struct PlatformOptions {
    std::string dataDir;  // --data DIR: run as if started there
    bool fullscreen = false;
    int scale = 0;  // --scale N: window of N x (320x240 or 320x200); 0: N = 3
    PixelAspect aspect = PixelAspect::FourThree;
    bool integerScaling = false;
    bool noSound = false;
    bool offline = false;
    std::string recordDir;   // --record DIR
    bool overwrite = false;  // --overwrite: replace an earlier recording in DIR
    RefreshRate refresh;
    std::optional<double> escapeAtSeconds;
    StartPoint startAt;  // --start-at SECONDS|sceneN
    bool loop = false;   // --loop: the window plays again from the start at the end
};

// --refresh HZ: a decimal ("70.086", "60") or a fraction ("25175000/359200") made an exact
// fraction. False with *error set unless it is between 1 and 1000 Hz with at most 6 decimals.
bool ParseRefreshRate(const std::string& text, RefreshRate& rate, std::string* error);

// The exit code when the display goes away under the window (its server ended, or the window
// killed with xkill): the run ends the Escape way, but not by the user's own choice.
inline constexpr int LostDisplayExitCode = 69;

// Runs `program` as the demo's main flow: on its own thread with the host owning the window
// (real clock), or on this thread (virtual clock). Returns the process's exit code.
int RunPlatform(const PlatformOptions& options, void (*program)());

// Returns the platform to its state before RunPlatform: virtual clock at 0, no window, no
// recorder, heap and handles empty, DAC zero, the BIOS key vector, no hooks. For tests, which
// call the services directly on the virtual clock.
void ResetPlatform(const PlatformOptions& options = {});

// The signal (SIGINT or SIGTERM) that asked this run to end, 0 if none; and how many came.
int ExitSignal();
int ExitSignalCount();

// The options in force, for the subsystems that read them (the sound kit's device choice).
const PlatformOptions& CurrentOptions();
