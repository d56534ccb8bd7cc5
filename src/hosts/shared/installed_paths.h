// Where an installed kelvas5 finds what it did not find beside it: its data set and its video
// module, both relative to the program's own location, so a moved prefix or a DESTDIR tree
// works as well as /usr or /usr/local.
#pragma once
#include <string>

// The directory of the running program (/proc/self/exe), or empty where there is none.
std::string ProgramDirectory();

// Whether `dir` holds any of the demo's six data files, whatever their case (as DOS names).
bool HoldsDemoFiles(const std::string& dir);

// The data set installed with the program (`program_dir`/../share/kelvas5) if it holds the
// demo's files, else empty.
std::string InstalledDataDirectory(const std::string& program_dir);

// The directory to play from without --data: empty (the current one) when the demo's files
// are there, as on DOS; else the installed data set, or empty when there is none either.
std::string DefaultDataDirectory();
