// The command line of kelvas5. Every option belongs to the platform: the demo itself reads none.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "control/startup.h"
#include "platform/host.h"
#include "platform/process_start.h"

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    CLI::App app{
        "kelvas5: the demo in a window, with sound, from the data in the current "
        "directory"};
    app.name("kelvas5");
    PlatformOptions options;
    std::string aspect = "4:3";
    std::string refresh;
    double escape_at_seconds = 0;
    app.add_option("--data", options.dataDir, "Run as if started in DIR")->type_name("DIR");
    app.add_flag("--fullscreen", options.fullscreen, "Fill the screen (Alt+Enter toggles)");
    app.add_option("--scale", options.scale, "Window of N x 320x240 (N x 320x200 square)")
        ->type_name("N")
        ->check(CLI::Range(1, 16));
    app.add_option("--aspect", aspect, "Pixel shape: 4:3 as on a VGA monitor, or square")
        ->type_name("ASPECT")
        ->check(CLI::IsMember({"4:3", "square"}));
    app.add_flag("--integer", options.integerScaling, "Enlarge by whole factors only");
    app.add_flag("--nosound", options.noSound, "No Sound: the music keeps time silently");
    app.add_flag("--offline", options.offline,
                 "Virtual clock, no window, no sound: the whole demo as fast as it goes");
    app.add_option("--record", options.recordDir,
                   "Write every refresh as DIR/frame-NNNNNN.png and the music as DIR/audio.wav")
        ->type_name("DIR");
    app.add_option("--refresh", refresh, "Rate of the emulated display (default 70.086)")
        ->type_name("HZ");
    CLI::Option* escape_at =
        app.add_option("--escape-at", escape_at_seconds,
                       "With --offline or --record: press Escape at that virtual time")
            ->type_name("SECONDS")
            ->check(CLI::NonNegativeNumber);
    app.set_version_flag("--version", std::string("kelvas5 ") + K5_VERSION);

    auto usage_error = [&app](const std::string& message) {
        std::cerr << "kelvas5: " << message << "\n\n" << app.help();
        return 2;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        return usage_error(e.what());
    }
    options.aspect = aspect == "square" ? PixelAspect::Square : PixelAspect::FourThree;
    if (!refresh.empty()) {
        std::string error;
        if (!ParseRefreshRate(refresh, options.refresh, &error)) return usage_error(error);
    }
    if (escape_at->count() > 0) {
        if (!options.offline && options.recordDir.empty()) {
            return usage_error("--escape-at needs --offline or --record");
        }
        options.escapeAtSeconds = escape_at_seconds;
    }
    return RunPlatform(options, DemoMain);
}
