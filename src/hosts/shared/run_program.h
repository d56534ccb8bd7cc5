// Running the demo's program on any host: how each way it can end becomes the process's exit.
#pragma once
#include "machine/runtime.h"

// Runs `program` to its end: its own ProcessExit, or code 0 when it returns; running out of
// memory, a thread the system cannot start and any other exception become a code 1 with a line.
ProcessExit RunProgram(void (*program)());

// A report or an exit code of its own: what the process ends with, once raised.
bool Raised(const ProcessExit& exit);
