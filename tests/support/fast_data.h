// A copy of the default data set whose music runs through its twelve positions in about 14 s
// instead of 80 s, for tests that must run the whole demo on the real clock. The positions
// that carry fades (4, 8, 10) play slower so every fade and set-up still fits inside them.
#pragma once
#include <string>

// Makes the directory and returns its path (empty on failure).
std::string MakeFastDataDir();

// Seconds at which each order position 0..11 starts in the fast module.
double FastPositionStartSeconds(int position);
