// The capture host's runs on the virtual clock: the hour after which an unattended run stops.
#include "hosts/capture/capture_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "machine/host.h"
#include "machine/keys.h"
#include "machine/retrace_clock.h"
#include "machine/runtime.h"
#include "machine/timer.h"

namespace {

class VirtualClock : public testing::Test {
protected:
    void SetUp() override { ResetPlatform(); }
};

// A demo that never ends (a module whose orders point past its patterns plays no row) stops
// offline after an hour of virtual time, unless --escape-at asks for longer.
TEST_F(VirtualClock, OfflineStopsAfterAnHourUnlessEscapeAtAsksForMore) {
    struct Case {
        std::optional<double> escapeAt;
        int code;
        const char* err;
        int64_t minutes;  // virtual time when it ended
    };
    const Case cases[] = {
        {std::nullopt, 1,
         "kelvas5: stopped after an hour of virtual time without the end of the demo "
         "(--escape-at SECONDS runs longer)\n",
         60},
        {5400.0, 0, "", 90},
    };
    for (const Case& c : cases) {
        PlatformOptions options;
        options.offline = true;
        options.escapeAtSeconds = c.escapeAt;
        testing::internal::CaptureStderr();
        int code = RunCapture(options, [] {
            SetKeyVector([](uint8_t code) {
                if (code == 0x01) ExitProcess(0);
            });
            for (;;) DelayMs(1000);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(VirtualClockSample() / (60 * 44100), static_cast<uint64_t>(c.minutes));
        ResetPlatform();
    }
}

}  // namespace
