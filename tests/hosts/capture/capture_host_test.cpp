// The capture host's runs on the virtual clock: the hour after which an unattended run stops,
// with no output or into a video.
#include "hosts/capture/capture_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "hosts/capture/capture_output.h"
#include "machine/machine_config.h"
#include "machine/keys.h"
#include "machine/retrace_clock.h"
#include "machine/runtime.h"
#include "machine/timer.h"

namespace {

class VirtualClock : public testing::Test {
protected:
    void SetUp() override { ResetMachine(); }
};

// Counts what a video output is handed, as the exporter would take it.
class CountingOutput : public CaptureOutput {
public:
    int64_t frames = 0;
    int finished_with = -1;
    HostStatus Frame(const DisplayFrame&) override {
        ++frames;
        return HostStatus::Ok();
    }
    void Audio(const int16_t*, uint64_t) override {}
    void Finish(ProcessExit& result) override { finished_with = result.code; }
};

// A demo that never ends (a module whose orders point past its patterns plays no row) stops
// after an hour of virtual time when nobody watches it, with no output or into a video, unless
// --escape-at asks for longer.
TEST_F(VirtualClock, UnattendedRunsStopAfterAnHourUnlessEscapeAtAsksForMore) {
    struct Case {
        bool video;
        std::optional<double> escapeAt;
        int code;
        const char* err;
        int64_t minutes;  // virtual time when it ended
    };
    const char* stopped =
        "kelvas5: stopped after an hour of virtual time without the end of the demo "
        "(--escape-at SECONDS runs longer)\n";
    const Case cases[] = {
        {false, std::nullopt, 1, stopped, 60},
        {false, 5400.0, 0, "", 90},
        {true, std::nullopt, 1, stopped, 60},
        {true, 4000.0, 0, "", 66},
    };
    for (const Case& c : cases) {
        CountingOutput output;
        MachineConfig machine;
        machine.escapeAtSeconds = c.escapeAt;
        CaptureOptions capture;
        capture.offline = !c.video;
        capture.video = c.video ? &output : nullptr;
        testing::internal::CaptureStderr();
        int code = RunCapture("", machine, capture, [] {
            SetKeyVector([](uint8_t code) {
                if (code == 0x01) ExitProcess(0);
            });
            for (;;) DelayMs(1000);
        });
        EXPECT_EQ(code, c.code) << c.video;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.video;
        EXPECT_EQ(VirtualClockSample() / (60 * 44100), static_cast<uint64_t>(c.minutes));
        if (c.video) {
            // Every refresh up to the end went to the video, and it was told how the run ended.
            EXPECT_GE(output.frames, c.minutes * 60 * 70) << c.minutes;
            EXPECT_EQ(output.finished_with, c.code);
        }
        ResetMachine();
    }
}

}  // namespace
