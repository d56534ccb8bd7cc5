/*
 * Passes the desktop names to SDL and the sound servers through process-wide hints and environment
 * variables; the role alone can be set again before another audio driver is tried.
 */
#include "hosts/desktop/app_identity.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

void PrepareAppIdentity() {
    setenv("SDL_VIDEO_X11_WMCLASS", DesktopEntryName, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", DesktopEntryName, 0);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, AudioStreamName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, AudioStreamName);
    SetSdlAudioRole(nullptr);
    // Gives application.icon_name="kelvas5" here, but { application.icon-name = kelvas5 } for
    // PipeWire, whose key has a hyphen.
    std::string pulse = std::string("application.icon_name=\"") + AudioIconName + "\"";
    std::string pipewire = std::string("{ application.icon-name = ") + AudioIconName + " }";
    setenv("PULSE_PROP", pulse.c_str(), 0);
    setenv("PIPEWIRE_PROPS", pipewire.c_str(), 0);
}

void SetSdlAudioRole(const char* driver) {
    // Null, SDL's own choice, must not reach strcmp; it gets PulseAudio's "game".
    bool pipewire = driver != nullptr && std::strcmp(driver, "pipewire") == 0;
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, pipewire ? PipeWireMediaRole : PulseMediaRole);
}
