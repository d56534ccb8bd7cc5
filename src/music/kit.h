// The sound kit: module playback on libxmp, the device, and the player's information record.
#pragma once
#include <cstdint>

struct ModuleInfo {
    uint16_t ChannelCount = 0;
    uint16_t NewRow = 0;  // 1 if a row started since the last query
    uint16_t Speed = 0;
    uint16_t Tempo = 0;
    uint16_t Position = 0;  // order position of the row that started last
    uint16_t Pattern = 0;
    uint16_t Row = 0;  // 0 to 63
    uint16_t LoopCount = 0;
    void* Channels = nullptr;
};

struct KitModule;
struct ModulePlayer {
    // Updates the player's ModuleInfo and stores its address in *info; returns 0.
    uint16_t (*GetInformation)(ModuleInfo** info);
};

extern ModulePlayer S3mPlayer;
extern ModulePlayer* KitActivePlayer;

void KitSetDefaults();
void KitInit();
KitModule* KitLoadModule(const char* fileName, ModulePlayer* player, void* reserved);
void KitPlayModule(KitModule* module, uint16_t extraChannels);
void KitStopModule(KitModule* module);
void KitFreeModule(KitModule* module);
void KitClose();

// The S3M player's GetInformation: copies the row that started last as heard into the player's
// ModuleInfo. The record's address holds until KitStopModule.
uint16_t PlayerGetInformation(ModuleInfo** info);
// The playing module's length in ms (libxmp's reckoning of its song), 0 when none plays: how
// far a run has come, for a progress line.
uint32_t KitPlayingLengthMs();
// True while `module` is loaded (between KitLoadModule and KitFreeModule or KitClose).
bool KitModuleLoaded(const KitModule* module);
