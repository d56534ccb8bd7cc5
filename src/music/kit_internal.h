// What the kit's own files share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Closes the kit, switches to text mode and ends the process with "MIDAS Error: " + message.
// `detail`, when given, is a second line: which file and the system's reason.
[[noreturn]] void KitFail(const std::string& message, const std::string& detail = "");

enum class ModuleFileRead { Ok, Missing, Unreadable, TooLarge };
// An S3M reaches its samples through 24-bit paragraph pointers, 16 bytes each, and a sample
// holds at most 64000 bytes: no module the kit loads is larger.
inline constexpr uint64_t MaxModuleBytes = (uint64_t{1} << 24) * 16 + 64000;
// Reads the whole file through the DOS file functions (so --data DIR holds for it too).
ModuleFileRead ReadModuleFile(const char* fileName, std::vector<uint8_t>& bytes);
