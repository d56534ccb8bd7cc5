// The kit's operations. Every failure ends the process the kit's way: the kit closed, text mode,
// "MIDAS Error: " and the message; the platform writes the line after the machine is given back.
#include "music/kit.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "machine/diag.h"
#include "machine/files.h"
#include "machine/runtime.h"
#include "machine/video.h"
#include "music/device.h"
#include "music/engine.h"
#include "music/kit_internal.h"
#include "music/row_log.h"

struct KitModule {
    std::vector<uint8_t> bytes;
    MixEngine engine;
};

ModulePlayer S3mPlayer = {PlayerGetInformation};
ModulePlayer* KitActivePlayer = nullptr;

namespace {
// An exit code of 0 would report the failure as a success.
constexpr int KitFailureExitCode = 1;

bool Initialized = false;
// Owns the loaded modules: a handle is valid just as long as it stands in this list.
std::vector<KitModule*> LoadedModules;
KitModule* PlayingModule = nullptr;

ModuleInfo Info;
uint64_t LastHeardIndex = 0;
// LastHeardIndex means nothing until this is set, so the first row found counts as new whatever
// its index.
bool HeardAny = false;

// The device gives the engine back first, so nothing is rendering when EngineStop ends the player.
// The row log is cleared last, when no more rows can be pushed into it.
void StopPlaying() {
    if (PlayingModule == nullptr) return;
    DeviceStopEngine();
    EngineStop(PlayingModule->engine);
    PlayingModule = nullptr;
    KitActivePlayer = nullptr;
    RowLogClear();
}
}  // namespace

// KitClose runs before the message is built, and if it fails it throws its own ProcessExit, which
// then replaces this report. Callers rely on this never returning: their switch cases have no
// break after it.
[[noreturn]] void KitFail(const std::string& message, const std::string& detail) {
    KitClose();
    SetVideoMode(3);
    std::string report = "MIDAS Error: " + message + "\n";
    if (!detail.empty()) report += "kelvas5: " + detail + "\n";
    throw ProcessExit{KitFailureExitCode, report};
}

bool KitModuleLoaded(const KitModule* module) {
    return std::find(LoadedModules.begin(), LoadedModules.end(), module) != LoadedModules.end();
}

void KitSetDefaults() {
    // Device autodetected, mixing at 44100 Hz: the only settings the kit has.
}

void KitInit() {
    if (Initialized) return;
    // Audio stops before any error report of the runtime is written. A reset platform forgets
    // its steps, so the step is added at every start; a second close does nothing.
    AddExitStep(KitClose);
    try {
        KitDevice device = DeviceOpen();
        DiagnosticLog("sound device: %s", device == KitDevice::AudioOutput ? "audio output"
                                          : device == KitDevice::NoSound
                                              ? "No Sound"
                                              : "No Sound (virtual clock)");
    } catch (const std::system_error& failure) {
        // The kit's own message, and the cause: the device's thread could not start.
        KitFail("Sound Device initialization failed",
                "cannot start the sound device's thread: " + failure.code().message());
    }
    Initialized = true;
}

// The unique_ptr owns the module until it is in LoadedModules, and gives it up only on return, so
// a failure on the way frees it.
KitModule* KitLoadModule(const char* fileName, ModulePlayer*, void*) {
    std::unique_ptr<KitModule> module;
    try {
        module = std::make_unique<KitModule>();
        switch (ReadModuleFile(fileName, module->bytes)) {
            case ModuleFileRead::Ok:
                break;
            case ModuleFileRead::Missing:
                KitFail("File does not exist",
                        std::string("cannot open ") + fileName + ": " + LastHostError());
            case ModuleFileRead::Unreadable:
                KitFail("Unable to read file",
                        std::string("cannot read ") + fileName + ": " + LastHostError());
            case ModuleFileRead::TooLarge:
                KitFail("Invalid module file", std::string(fileName) + ": larger than " +
                                                   std::to_string(MaxModuleBytes) +
                                                   " bytes, the most an S3M holds");
        }
        switch (EngineLoad(module->engine, module->bytes.data(), module->bytes.size())) {
            case EngineLoadResult::Loaded:
                break;
            case EngineLoadResult::Invalid:
                KitFail("Invalid module file");
            case EngineLoadResult::OutOfMemory:
                KitFail("Out of conventional memory");
        }
        LoadedModules.push_back(module.get());
    } catch (const std::bad_alloc&) {
        // MixEngine has no destructor that frees its libxmp context, so it is released by hand,
        // for instance when push_back runs out of memory after a successful load.
        if (module) EngineRelease(module->engine);
        module.reset();
        KitFail("Out of conventional memory");
    }
    return module.release();
}

// The order matters: StopPlaying returns early when nothing plays, so the log is cleared here too.
// The engine must be started, with its row sink set, before the device gets it, since rendering
// may begin at once.
void KitPlayModule(KitModule* module, uint16_t) {
    if (!Initialized) KitFail("Sound Device not initialized");
    if (module == nullptr || !KitModuleLoaded(module)) KitFail("Invalid module handle");
    StopPlaying();
    Info = ModuleInfo{};
    HeardAny = false;
    RowLogClear();
    if (!EngineStart(module->engine, RowLogPush, nullptr)) KitFail("Unable to start playback");
    Info.ChannelCount = module->engine.channels;
    PlayingModule = module;
    DeviceStartEngine(&module->engine);
    KitActivePlayer = &S3mPlayer;
}

uint32_t KitPlayingLengthMs() {
    return PlayingModule != nullptr ? PlayingModule->engine.lengthMs : 0;
}

uint16_t PlayerGetInformation(ModuleInfo** info) {
    if (PlayingModule != nullptr) {
        HeardRow heard;
        if (RowLogFind(DeviceShownSample(), heard)) {
            // Rows are told apart by log index, not row number, so a row that repeats still counts
            // as new. Rows passed between two queries are not reported singly: after index 10,
            // finding 13 sets NewRow once, with the data of 13.
            Info.NewRow = (!HeardAny || heard.index != LastHeardIndex) ? 1 : 0;
            HeardAny = true;
            LastHeardIndex = heard.index;
            Info.Speed = heard.mark.speed;
            Info.Tempo = heard.mark.tempo;
            Info.Position = heard.mark.position;
            Info.Pattern = heard.mark.pattern;
            Info.Row = heard.mark.row;
            Info.LoopCount = heard.mark.loopCount;
        } else {
            // No row has been found for this sample, so the other fields keep their values.
            Info.NewRow = 0;
        }
    }
    *info = &Info;
    return 0;
}

void KitStopModule(KitModule* module) {
    if (module != nullptr && module == PlayingModule) StopPlaying();
}

// The handle is looked up before it is dereferenced, so null or an already freed module is
// ignored. Playback stops before the engine's context is released.
void KitFreeModule(KitModule* module) {
    auto at = std::find(LoadedModules.begin(), LoadedModules.end(), module);
    if (at == LoadedModules.end()) return;
    if (module == PlayingModule) StopPlaying();
    LoadedModules.erase(at);
    EngineRelease(module->engine);
    delete module;
}

void KitClose() {
    // The device is checked besides the flag because KitFail can come here from KitInit before
    // Initialized is set.
    if (!Initialized && LoadedModules.empty() && CurrentDevice() == KitDevice::None) return;
    try {
        StopPlaying();
        while (!LoadedModules.empty()) KitFreeModule(LoadedModules.back());
        Initialized = false;
        DeviceClose();
    } catch (const std::system_error& e) {
        Initialized = false;
        // Text mode is set and the exit thrown directly, since KitFail would call KitClose again.
        SetVideoMode(3);
        throw ProcessExit{KitFailureExitCode,
                          std::string("FATAL MIDAS uninitialization failure: ") + e.what() + "\n"};
    }
}
