// A test hook: when set, the platform reports each service it performs, in order, so tests can
// check the order of start-up and shut-down and watch fades step by step.
#pragma once

// service is one of: "SetVideoMode" (mode), "SetKeyVector" (0 BIOS, 1 other), "DelayMs" (ms),
// "WaitVerticalRetrace", "PaceFrame", "HeapAllocate" (segment), "HeapRelease" (segment),
// "WriteConsoleLine", "DacLoad" (index of the register just completed), "AudioOutputOpen",
// "AudioOutputClose".
using PlatformObserver = void (*)(const char* service, int argument);
void SetPlatformObserver(PlatformObserver observer);
void NotifyPlatformObserver(const char* service, int argument);
