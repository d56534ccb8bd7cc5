// DOS file functions, read-only: open (3Dh), read (3Fh), close (3Eh). Each returns 0 or the DOS
// error code: 2 file not found, 3 path not found, 4 no handle left, 5 access denied,
// 6 invalid handle, 30 read fault. Names are relative to the current directory (or --data DIR).
#pragma once
#include <cstdint>
#include <string>

using DosHandle = uint16_t;

int DosOpenRead(const char* name, DosHandle& handle);
int DosRead(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t& bytesRead);
int DosClose(DosHandle handle);

// The DOS meaning of an error code ("file not found"), for the error report; the caller names
// the file and may add LastHostError(): "cannot open epilli.zr7: No such file or directory".
std::string DosErrorText(int code);
// The host's own reason for the last failure of a call above (strerror), for the report.
std::string LastHostError();
// The size of an open file (what a seek to its end tells on DOS).
int DosFileSize(DosHandle handle, uint64_t& size);

// Handles a process may hold at once (DOS FILES= less the five standard ones). Tests lower it.
void SetDosHandleLimit(int handles);

// Back to no open files and the default handle limit (ResetMachine).
void ResetFiles();
