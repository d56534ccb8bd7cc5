// The random numbers libxmp draws (random vibrato and tremolo waveforms, random volume and pan)
// come from the C library's rand(). The program gives every build the same rand(), so a module
// sounds the same on every host: glibc's additive feedback generator (TYPE_3, the desktop's
// rand() before, so desktop renders keep their bytes), written out because other C libraries
// (musl, in the browser build) have generators of their own.
#pragma once

// srand(seed) under the name the engine calls it by; it also links this file into the program,
// so its rand() and srand() take the C library's place for libxmp.
void SeedModuleRandom(unsigned seed);
