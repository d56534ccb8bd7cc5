// What the media tests share: a reset platform, one work buffer, a temporary directory and
// files written into it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "media/anim.h"
#include "render/palette.h"
#include "support/run_child.h"

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Repeat(uint8_t value, size_t count) {
    return Bytes(count, value);
}

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMachine();
        ResetAnimSlots();
        segment = HeapAllocate(65535).segment;
        buffer = SegmentBytes(segment);
        dir = MakeTempDir("k5media");
    }
    void TearDown() override {
        ResetMachine();
        ResetAnimSlots();
        std::filesystem::remove_all(dir);
    }

    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Writes the bytes as a file and opens it on slot 1.
    void OpenStream(const Bytes& bytes) { OpenAnim(PStr(WriteFile("stream.zr7", bytes)), 1); }

    Segment segment = 0;
    uint8_t* buffer = nullptr;
    std::string dir;
};
