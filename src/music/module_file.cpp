/*
 * Reads a whole module file into memory through the DOS file calls, step by step until a read
 * returns nothing, and sorts failures into the results KitLoadModule turns into messages.
 */
#include "machine/files.h"
#include "music/kit_internal.h"

namespace {
constexpr int DosFileNotFound = 2;
constexpr int DosPathNotFound = 3;
// DosRead reports its count in 16 bits, so a step has to stay under 65536.
constexpr uint16_t ReadStepBytes = 32768;
}  // namespace

ModuleFileRead ReadModuleFile(const char* fileName, std::vector<uint8_t>& bytes) {
    DosHandle handle = 0;
    int error = DosOpenRead(fileName, handle);
    if (error == DosFileNotFound || error == DosPathNotFound) return ModuleFileRead::Missing;
    if (error != 0) return ModuleFileRead::Unreadable;
    bytes.clear();
    // Checked before anything is read: a module larger than any S3M cannot load, and the
    // bytes are taken in one allocation of the file's size.
    uint64_t size = 0;
    if (DosFileSize(handle, size) != 0) {
        DosClose(handle);
        return ModuleFileRead::Unreadable;
    }
    if (size > MaxModuleBytes) {
        DosClose(handle);
        return ModuleFileRead::TooLarge;
    }
    bytes.reserve(static_cast<size_t>(size));
    for (;;) {
        size_t at = bytes.size();
        // Checked again on the bytes really read, in case the file yields more than DosFileSize
        // said.
        if (at > MaxModuleBytes) {
            DosClose(handle);
            return ModuleFileRead::TooLarge;
        }
        // Grown by a full step, then cut to what arrived: 40000 bytes come as 32768, 7232 and 0.
        bytes.resize(at + ReadStepBytes);
        uint16_t got = 0;
        error = DosRead(handle, bytes.data() + at, ReadStepBytes, got);
        bytes.resize(at + got);
        if (error != 0) {
            DosClose(handle);
            return ModuleFileRead::Unreadable;
        }
        if (got == 0) break;
    }
    DosClose(handle);
    return ModuleFileRead::Ok;
}
