// The system's side of the music: start, stop, and the query the scenes follow.
#pragma once
#include <cstdint>

#include "machine/dos.h"
#include "music/kit.h"

extern char MusicFileName[256];
extern KitModule* MusicModule;
extern ModulePlayer* MusicPlayer;
extern ModuleInfo* MusicInfo;

char* ToAsciiz(char* dest, const PString& s);
void StartMusic(const PString& name);
void StopMusic();
void PollMusic();
void WaitForPosition(int16_t n);
