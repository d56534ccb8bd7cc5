// The names the desktop knows the program by. The window's class (X11's WM_CLASS, Wayland's
// app_id) is the desktop entry's name, so the desktop matches the window to the entry and its
// icon. The sound server lists the stream the same through libpulse and SDL's drivers: named
// "kelvas5", with the entry's icon and the role of a game, so a mixer shows it under its name
// and icon and a policy (ducking, routing) knows what it is.
#pragma once

inline constexpr const char* DesktopEntryName = "org.kelvas5.Kelvas5";
inline constexpr const char* AudioStreamName = "kelvas5";
inline constexpr const char* AudioIconName = "kelvas5";
inline constexpr const char* PulseMediaRole = "game";     // PulseAudio's role names
inline constexpr const char* PipeWireMediaRole = "Game";  // PipeWire's

// SDL's drivers take the stream's name and role from hints; the icon only from the servers' own
// environment variables (PULSE_PROP, PIPEWIRE_PROPS), and SDL's video the window's class from
// SDL_VIDEO_X11_WMCLASS and SDL_VIDEO_WAYLAND_WMCLASS: set here where the user has not set them.
// Called on the main thread before SDL starts and before any other thread.
void PrepareAppIdentity();
// The role for the SDL driver about to be tried ("pipewire" or another).
void SetSdlAudioRole(const char* driver);
