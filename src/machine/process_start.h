// What a program of the project settles before it opens a file or changes directory.
#pragma once
#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened later
// takes one of their numbers and receives the console's lines (`kelvas5 --record D 2>&-`).
void OpenStandardDescriptors();
// A write past the file size limit (ulimit -f) fails with EFBIG, which is reported and cleaned up
// as any failed write, instead of SIGXFSZ ending the process with its temporaries left.
void FileSizeLimitIsAWriteError();

// The exit code once CODE's output to standard output (the help, the version) is out: 1, with a
// line on stderr naming the program, when it could not be written (`--help > /dev/full`).
int ExitAfterOutput(const char* program, int code);

// Remembers the current directory as the one the program was started in. False with *error set
// when there is none (it was deleted under the shell that started the program).
bool RememberStartDirectory(std::string* error);
// The remembered start directory (the current one while none is remembered).
std::string StartDirectory();
// A path as the user meant it: a relative one is taken from the start directory.
std::string FromStartDirectory(const std::string& path);
