// The platform offline (virtual clock), the kit open, and a clean music state around each test.
#pragma once
#include <gtest/gtest.h>

#include "machine/machine_config.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "music/kit.h"
#include "music/music.h"
#include "songs.h"

class OfflineMusic : public ::testing::Test {
protected:
    void SetUp() override {
        MachineConfig config;
        config.unattended = true;
        ResetMachine(config);
        MusicModule = nullptr;
        MusicInfo = nullptr;
        KitSetDefaults();
        KitInit();
    }
    void TearDown() override {
        StopMusic();
        KitClose();
    }
    // Starts `song` from a temporary file; returns the clock sample at which it starts.
    uint64_t Start(const s3m::Module& song) {
        std::string path = WriteTempFile(s3m::WriteModule(song), "song.s3m");
        uint64_t start = VirtualClockSample();
        StartMusic(PathString(path));
        return start;
    }
};
