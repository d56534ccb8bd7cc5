// How a sound server lists the demo's stream, through libpulse (PulseAudio) and through SDL's
// PipeWire driver (PipeWire without its PulseAudio server): its name, icon and role.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fast_data.h"
#include "support/run_child.h"
#include "support/sound_server.h"

namespace {

struct Listing {
    const char* name;
    SoundServerKind kind;
    std::vector<std::string> command;   // lists the server's playback streams
    std::vector<std::string> expected;  // what the demo's entry must say
};

class StreamIdentity : public testing::TestWithParam<Listing> {};

TEST_P(StreamIdentity, NamedWithIconAndRole) {
    const Listing& c = GetParam();
    SoundServer server;
    ASSERT_TRUE(server.Start(c.kind)) << server.error;
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    ChildRun run;
    run.args = {BuildPath("kelvas5")};
    run.workDir = data;
    run.env = {"SDL_VIDEODRIVER=dummy"};
    for (const std::string& entry : server.ClientEnv()) run.env.push_back(entry);
    ChildResult result;
    std::thread demo([&] { result = RunChild(run); });

    // The listing while the demo plays; every expected line in it at once.
    std::string listing;
    auto listed = [&] {
        if (!server.RunClient(c.command, &listing)) return false;
        for (const std::string& line : c.expected) {
            if (listing.find(line) == std::string::npos) return false;
        }
        return true;
    };
    bool found = WaitUntil(listed, 60);
    demo.join();
    EXPECT_TRUE(found) << listing;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::filesystem::remove_all(data);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StreamIdentity,
    testing::Values(Listing{"LibpulseOnPulseAudio",
                            SoundServerKind::PulseAudio,
                            {"pactl", "list", "sink-inputs"},
                            {"media.name = \"kelvas5\"", "application.name = \"kelvas5\"",
                             "application.icon_name = \"kelvas5\"", "media.role = \"game\""}},
                    Listing{
                        "SdlOnPipeWireAlone",
                        SoundServerKind::PipeWireAlone,
                        {"pw-dump"},
                        {"\"media.name\": \"kelvas5\"", "\"application.name\": \"kelvas5\"",
                         "\"application.icon-name\": \"kelvas5\"", "\"media.role\": \"Game\""}}),
    [](const testing::TestParamInfo<Listing>& info) { return std::string(info.param.name); });

}  // namespace
