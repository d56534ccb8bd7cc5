// No Sound on the steady clock: the module advances at real-time pace without output. Nothing
// runs on its own: the program's queries ask what is heard, and the mix is rendered up to it then.
// Everything here is the program's thread's.
#pragma once
#include <cstdint>

// No Sound timing from module sample `sample`, heard at `at_ns`, held from the start while `held`.
void NoSoundStartAt(uint64_t sample, int64_t at_ns, bool held);
bool NoSoundHeld();
// A pause: the heard sample stands from `now_ns` on, or goes on from there.
void NoSoundHold(bool held, int64_t now_ns);
// The module sample heard at `now_ns`; the mix is handed over up to it.
uint64_t NoSoundHeard(int64_t now_ns);
