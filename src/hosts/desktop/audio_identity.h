// How the sound server lists the demo's stream, the same through libpulse and SDL's drivers:
// named "kelvas5", with the desktop entry's icon and the role of a game, so a mixer shows it
// under its name and icon and a policy (ducking, routing) knows what it is.
#pragma once

inline constexpr const char* AudioStreamName = "kelvas5";
inline constexpr const char* AudioIconName = "kelvas5";
inline constexpr const char* PulseMediaRole = "game";     // PulseAudio's role names
inline constexpr const char* PipeWireMediaRole = "Game";  // PipeWire's

// SDL's drivers take the name and role from hints; the icon only from the servers' own
// environment variables (PULSE_PROP, PIPEWIRE_PROPS), set here where the user has not set
// them. Called on the main thread before any other thread starts.
void PrepareAudioIdentity();
// The role for the SDL driver about to be tried ("pipewire" or another).
void SetSdlAudioRole(const char* driver);
