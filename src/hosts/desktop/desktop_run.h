// The demo in the window: the program on its own thread, the process's main thread running the
// window's loop, on the real clock.
#pragma once
#include <string>

#include "hosts/desktop/desktop_options.h"
#include "machine/machine_config.h"

// The exit code when the display goes away under the window (its server ended, or the window
// killed with xkill): the run ends the Escape way, but not by the user's own choice.
inline constexpr int LostDisplayExitCode = 69;

// Runs `program` in the window from `data_dir` (empty: here). Returns the process's exit code.
int RunDesktop(const std::string& data_dir, const MachineConfig& machine,
               const DesktopOptions& desktop, void (*program)());
