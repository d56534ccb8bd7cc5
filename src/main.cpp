// The command line of kelvas5. Each option goes to its owner (the machine, the window or the
// capture host); the demo itself reads none.
#include <dlfcn.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "control/startup.h"
#include "hosts/capture/video_module.h"
#include "hosts/run.h"
#include "hosts/shared/installed_paths.h"
#include "machine/machine_config.h"
#include "machine/process_start.h"

namespace {

// kelvas5-video.so: beside the program (the build tree), else where it is installed with it
// (../lib/kelvas5/); nullptr with *error set.
const VideoModule* LoadVideoModule(std::string* error) {
    // Prefers the build tree's copy. The installed path is taken only when the first is absent and
    // the second exists, so with neither present the error message names the path beside the
    // program.
    std::filesystem::path dir = ProgramDirectory();
    std::filesystem::path path = dir / "kelvas5-video.so";
    std::filesystem::path installed = dir / ".." / "lib" / "kelvas5" / "kelvas5-video.so";
    std::error_code failure;
    // The overloads taking an error_code report trouble as false instead of throwing, so an
    // unreadable directory counts as "not there".
    if (!std::filesystem::exists(path, failure) && std::filesystem::exists(installed, failure)) {
        path = installed.lexically_normal();
    }
    // RTLD_NOW resolves the module's functions at load, so a library it lacks shows up here as an
    // error and not in the middle of an export. RTLD_LOCAL keeps its symbols out of the lookups of
    // libraries loaded later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlsym is skipped when the load failed: a null handle can mean "search the global symbols",
    // and the failed load's message would no longer be the one dlerror gives.
    auto entry = module
                     ? reinterpret_cast<const VideoModule* (*)()>(dlsym(module, VideoModuleEntry))
                     : nullptr;
    if (entry == nullptr) {
        // One call serves both failures, since dlerror returns the latest message, from dlopen or
        // from dlsym. It gives null when the symbol was found but its value is null, hence the
        // fallback text.
        const char* reason = dlerror();
        *error = "--video needs " + path.string() + ": " + (reason ? reason : "no entry point");
        return nullptr;
    }
    return entry();
}

// The keys of the window (and of the web page), as README lists them.
constexpr const char* WindowKeys =
    "Keys in the window:\n"
    "  Space               pause and resume\n"
    "  Left, Right         5 s back, 5 s on\n"
    "  Page Up, Page Down  the start of this scene (of the one before in its first 2 s), of the "
    "next\n"
    "  1 to 5              the start of that scene\n"
    "  Home                from the start\n"
    "  L                   looping on and off: at its end the demo plays again\n"
    "  M                   mute and unmute\n"
    "  + and -             volume up and down by 3 dB (0 dB down to -60 dB)\n"
    "  F1 or H             in the window: these keys and the demo's state over the picture\n"
    "  F12                 screenshots into the current directory\n"
    "  Alt+Enter           fullscreen and back\n"
    "  Escape              end the demo\n";

// Bounds --start-at as well as --escape-at. Both error messages and the comment on ParseStartPoint
// spell the limit out, so they change together with it.
constexpr double MaxEscapeAtSeconds = 86400;  // a day of virtual time

// A finite decimal number and nothing else ("nan", "inf", "1x" are not).
std::optional<double> PlainNumber(const std::string& text) {
    // strtod alone would also take leading spaces, hexadecimal such as "0x10", "inf" and "nan";
    // the character set shuts these out before it is called.
    if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The set still lets through "1-2", where strtod stops after the 1, and "-", where it converts
    // nothing: in both, end falls short of the text's end. "1e999" is read whole but overflows to
    // infinity, which isfinite refuses.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// --start-at: "SECONDS" (0 to a day) or "sceneN" (1 to 5).
std::optional<StartPoint> ParseStartPoint(const std::string& text) {
    constexpr const char* Scene = "scene";
    // "scene3" has six characters and gives scene 3 ('3' - '0'). "scene0" and "scene10" fail here,
    // go on to PlainNumber and are refused there for their letters.
    if (text.size() == 6 && text.compare(0, 5, Scene) == 0 && text[5] >= '1' && text[5] <= '5') {
        return StartPoint{StartPoint::Kind::Scene, 0, text[5] - '0'};
    }
    std::optional<double> seconds = PlainNumber(text);
    if (!seconds || *seconds < 0 || *seconds > MaxEscapeAtSeconds) return std::nullopt;
    // Zero becomes the default StartPoint, of kind Beginning, and not a Time of 0, so "--start-at
    // 0" asks for a plain start with no moment to run up to.
    if (*seconds == 0) return StartPoint{};
    return StartPoint{StartPoint::Kind::Time, *seconds, 0};
}

}  // namespace

// Works in three stages: the options are declared and parsed into `options` and a few local
// strings, the combinations and ranges the parser can't judge are checked, then the run is handed
// to RunOnHost. A mistake in the options returns 2 with the help text; a video module or exporter
// that can't be set up, or memory running out, returns 1.
int main(int argc, char** argv) {
    // Stays ahead of everything else: a newly opened file gets the lowest free descriptor, so with
    // standard output or error closed it could take that number and receive the program's
    // messages.
    OpenStandardDescriptors();
    CLI::App app{
        "kelvas5: the demo in a window, with sound, from the data in the current "
        "directory, else from the data set installed with it"};
    app.name("kelvas5");
    RunOptions options;
    // References into `options`, so the parser writes straight into the structure RunOnHost
    // receives.
    MachineConfig& machine = options.machine;
    DesktopOptions& desktop = options.desktop;
    CaptureOptions& capture = options.capture;
    std::string aspect = "4:3";
    std::string refresh;
    // Kept as text, like --scale, --refresh and --start-at, so that the stricter parsers below
    // decide what counts as a number and word the error.
    std::string escape_at_seconds;
    app.add_option("--data", options.dataDir, "Run as if started in DIR")->type_name("DIR");
    app.add_flag("--fullscreen", desktop.fullscreen, "Fill the screen (Alt+Enter toggles)");
    std::string scale;
    app.add_option("--scale", scale, "Window of N x 320x240 (N x 320x200 square)")->type_name("N");
    app.add_option("--aspect", aspect, "Pixel shape: 4:3 as on a VGA monitor, or square")
        ->type_name("ASPECT")
        ->check(CLI::IsMember({"4:3", "square"}));
    app.add_flag("--integer", desktop.integerScaling, "Enlarge by whole factors only");
    app.add_flag("--nosound", desktop.noSound, "No Sound: the music keeps time silently");
    app.add_flag("--offline", capture.offline,
                 "Virtual clock, no window, no sound: the whole demo as fast as it goes");
    app.add_option("--record", capture.recordDir,
                   "Write every refresh as DIR/frame-NNNNNN.png and the music as DIR/audio.wav")
        ->type_name("DIR");
    app.add_flag("--overwrite", capture.overwrite,
                 "With --record: replace the frames and audio.wav of an earlier recording");
    VideoOptions video;
    // Held apart from `video` so that video.crf is touched only when the option was really given.
    int video_crf = 0;
    CLI::Option* video_option =
        app.add_option("--video", video.path,
                       "Virtual clock: the whole demo into a video file, its format by the "
                       "extension: .mp4 (H.264, AAC), .mkv (lossless FFV1, FLAC), .webm (VP9, "
                       "Opus)")
            ->type_name("FILE");
    CLI::Option* video_for =
        app.add_option("--video-for", video.purpose,
                       "Settings for where the video goes: upload (2160p, 60 fps), playback "
                       "(1080p, 60 fps, H.264 level 4.2 at most) or archive (lossless); the "
                       "options given with it take its place")
            ->type_name("PURPOSE")
            ->check(CLI::IsMember({"upload", "playback", "archive"}));
    CLI::Option* video_height =
        app.add_option("--video-height", video.height, "Height of the video (default 1080)")
            ->type_name("H");
    CLI::Option* video_chroma =
        app.add_option("--video-chroma", video.chroma,
                       "Colour at half resolution (420, the default, what every player takes) "
                       "or at every pixel (444) in .mp4 and .webm")
            ->type_name("CHROMA")
            ->check(CLI::IsMember({"420", "444"}));
    CLI::Option* video_crf_option =
        app.add_option("--video-crf", video_crf, "The encoder's constant quality (lower: better)")
            ->type_name("N");
    CLI::Option* video_preset =
        app.add_option("--video-preset", video.preset,
                       "x264's preset for .mp4 (default medium); libvpx's speed 0-8 for .webm")
            ->type_name("NAME");
    CLI::Option* fps =
        app.add_option("--fps", video.fps,
                       "Video frame rate; each frame blends the refreshes it covers (default: "
                       "one frame per emulated refresh)")
            ->type_name("N")
            ->check(CLI::IsMember({24, 30, 50, 60}));
    CLI::Option* fps_mode =
        app.add_option("--fps-mode", video.fps_mode,
                       "With --fps: blend the refreshes a frame covers (default), or take the "
                       "one on screen at its middle (nearest: sharp, uneven cadence)")
            ->type_name("MODE")
            ->check(CLI::IsMember({"blend", "nearest"}));
    // excludes looks the other options up by name and throws when they don't exist, so this must
    // come after --record and --offline are added. Those two may still be given together.
    video_option->excludes("--record")->excludes("--offline");
    app.add_option("--refresh", refresh, "Rate of the emulated display (default 70.086)")
        ->type_name("HZ");
    CLI::Option* escape_at =
        app.add_option("--escape-at", escape_at_seconds,
                       "With --offline, --record or --video: press Escape at that virtual time")
            ->type_name("SECONDS");
    std::string start_at;
    CLI::Option* start_at_option =
        app.add_option("--start-at", start_at,
                       "Start at that moment of the demo, or at the start of scene N (1 to 5); "
                       "also with --record and --video")
            ->type_name("SECONDS|sceneN");
    app.add_flag("--loop", machine.loop, "Play again from the start instead of ending");
    app.footer(WindowKeys);
    app.set_version_flag("--version", std::string("kelvas5 ") + K5_VERSION);

    auto usage_error = [&app](const std::string& message) {
        std::cerr << "kelvas5: " << message << "\n\n" << app.help();
        return 2;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive as a ParseError, with exit code 0: they print their
        // text and end the program normally, without the usage error.
        if (e.get_exit_code() == 0) return ExitAfterOutput("kelvas5", app.exit(e));
        return usage_error(e.what());
    }
    if (!scale.empty()) {
        std::optional<double> n = PlainNumber(scale);
        if (!n || *n != static_cast<int>(*n) || *n < 1 || *n > 16) {
            return usage_error("--scale " + scale + ": N must be a whole number from 1 to 16");
        }
        desktop.scale = static_cast<int>(*n);
    }
    auto record = app.get_option("--record");
    // An empty recordDir means "not recording" in the checks below, so an empty name has to be
    // refused here or the option would be silently ignored.
    if (record->count() > 0 && capture.recordDir.empty()) {
        return usage_error("--record needs the name of a folder for the frames");
    }
    // The parser admits just the two names, so whatever isn't "square" is 4:3. The window, the
    // capture and, further down, the video share this one value.
    desktop.aspect = aspect == "square" ? PixelAspect::Square : PixelAspect::FourThree;
    capture.aspect = desktop.aspect;
    if (!refresh.empty()) {
        std::string error;
        if (!ParseRefreshRate(refresh, machine.refresh, &error)) return usage_error(error);
    }
    bool exporting = video_option->count() > 0;
    if (escape_at->count() > 0) {
        // The option needs a run on the virtual clock, and these three options are the ones that
        // ask for it.
        if (!capture.offline && capture.recordDir.empty() && !exporting) {
            return usage_error("--escape-at needs --offline, --record or --video");
        }
        std::optional<double> seconds = PlainNumber(escape_at_seconds);
        if (!seconds || *seconds < 0 || *seconds > MaxEscapeAtSeconds) {
            return usage_error("--escape-at " + escape_at_seconds +
                               ": SECONDS must be a number from 0 to 86400");
        }
        machine.escapeAtSeconds = *seconds;
    }
    if (start_at_option->count() > 0) {
        std::optional<StartPoint> start = ParseStartPoint(start_at);
        if (!start) {
            return usage_error("--start-at " + start_at +
                               ": a number of seconds from 0 to 86400, or scene1 to scene5");
        }
        machine.startAt = *start;
    }
    // With looping on, the program's end starts it again, so a capture would never finish.
    if (machine.loop && (capture.offline || !capture.recordDir.empty() || exporting)) {
        return usage_error("--loop plays in the window; a recording or video ends with the demo");
    }
    // Loaded only for --video, and kept to the end of the process: the exporter's code is in it.
    std::unique_ptr<CaptureOutput, void (*)(CaptureOutput*)> exporter(nullptr, nullptr);
    // Comes after the refresh rate and the escape time are settled, because the exporter is given
    // both when it starts.
    if (exporting) {
        std::string error;
        const VideoModule* module = LoadVideoModule(&error);
        if (module == nullptr) {
            std::cerr << "kelvas5: " << error << "\n";
            return 1;
        }
        if (video_crf_option->count() > 0) video.crf = video_crf;
        video.aspect = desktop.aspect;
        VideoSettings settings;
        // Settings that don't fit together are the user's mistake and return 2 with the help; a
        // start that fails below returns 1.
        if (!module->resolveSettings(video, settings, &error)) return usage_error(error);
        try {
            // The module's own destroy is stored as the deleter, so the exporter is released by
            // the code that created it. A null result needs no release, and the check below
            // reports it.
            exporter = {module->start(settings, machine.refresh, machine.escapeAtSeconds, &error),
                        module->destroy};
        } catch (const std::bad_alloc&) {
            error = "out of memory";
        }
        if (exporter == nullptr) {
            std::cerr << "kelvas5: " << error << "\n";
            return 1;
        }
        // A borrowed pointer: `exporter` remains the owner and is declared outside this block so
        // that it outlives the run.
        capture.video = exporter.get();
    } else {
        // Without --video these settings would have no effect, so the first one found is reported
        // instead of being ignored.
        for (CLI::Option* option : {video_for, video_height, video_chroma, video_crf_option,
                                    video_preset, fps, fps_mode}) {
            if (option->count() > 0) return usage_error(option->get_name() + " needs --video");
        }
    }
    try {
        return RunOnHost(options, DemoMain);
    } catch (const std::bad_alloc&) {
        // Writes a fixed text, with no string to build, since memory has just run out.
        std::fputs("kelvas5: out of memory\n", stderr);
        return 1;
    }
}
