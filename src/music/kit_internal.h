// What the kit's own files share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Closes the kit, switches to text mode and ends the process with "MIDAS Error: " + message.
[[noreturn]] void KitFail(const std::string& message);

enum class ModuleFileRead { Ok, Missing, Unreadable };
// Reads the whole file through the DOS file functions (so --data DIR holds for it too).
ModuleFileRead ReadModuleFile(const char* fileName, std::vector<uint8_t>& bytes);
