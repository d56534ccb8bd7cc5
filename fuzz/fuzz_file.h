// The fuzz input as a data file the system's readers open: one file per fuzzer process, on a
// memory file system where there is one.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/dos.h"
#include "machine/machine_config.h"
#include "machine/memory.h"

inline std::string FuzzFilePath(const char* name) {
    std::filesystem::path dir = std::filesystem::exists("/dev/shm")
                                    ? std::filesystem::path("/dev/shm")
                                    : std::filesystem::temp_directory_path();
    return (dir / (std::string(name) + "-" + std::to_string(getpid()) + ".zr7")).string();
}

// Writes the input as the file; false if that is not possible.
inline bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// What every target sets up once: a fresh platform, one work buffer, and its data file, removed
// when the fuzzer ends.
struct FuzzTarget {
    std::string path;
    PString name{};
    Segment buffer = 0;
};

inline FuzzTarget Target;

inline void StartFuzzTarget(const char* name) {
    ResetMachine();
    Target.buffer = HeapAllocate(65535).segment;
    Target.path = FuzzFilePath(name);
    Target.name = PStr(Target.path);
    std::atexit([] { std::remove(Target.path.c_str()); });
}
