// The system's side of the music: one module, started once, queried once per frame-loop pass.
#include "music/music.h"

#include "machine/timer.h"

char MusicFileName[256];
KitModule* MusicModule = nullptr;
ModulePlayer* MusicPlayer = nullptr;
ModuleInfo* MusicInfo = nullptr;

char* ToAsciiz(char* dest, const PString& s) {
    uint8_t n = s[0];
    for (int i = 0; i < n; ++i) dest[i] = static_cast<char>(s[i + 1]);
    dest[n] = 0;
    return dest;
}

void StartMusic(const PString& name) {
    ToAsciiz(MusicFileName, name);
    MusicModule = KitLoadModule(MusicFileName, &S3mPlayer, nullptr);
    KitPlayModule(MusicModule, 0);
}

void StopMusic() {
    // The Escape exit may come before the module is loaded or after the normal shut-down has
    // released it; then there is nothing to stop.
    if (MusicModule == nullptr || !KitModuleLoaded(MusicModule)) return;
    KitStopModule(MusicModule);
    KitFreeModule(MusicModule);
}

void PollMusic() {
    MusicPlayer = KitActivePlayer;
    // Every frame-loop pass comes through here once: this is where a pass is held to one
    // display refresh, and on the virtual clock where time moves during a frame loop.
    PaceFrame();
    MusicPlayer->GetInformation(&MusicInfo);
}

void WaitForPosition(int16_t n) {
    do {
        PollMusic();
    } while (static_cast<int32_t>(static_cast<uint32_t>(MusicInfo->Position)) !=
             static_cast<int32_t>(n));
}
