// A clean platform and fresh 64 KB blocks for the rendering tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "machine/dos.h"
#include "machine/machine_config.h"
#include "machine/memory.h"

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMachine(); }

    // A zeroed 64 KB block of its own segment.
    static Segment NewBuffer() { return HeapAllocate(65535).segment; }
    static uint8_t* Bytes(Segment segment) { return SegmentBytes(segment); }
};
