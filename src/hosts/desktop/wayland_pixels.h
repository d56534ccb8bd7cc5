// The window's pixels on a Wayland compositor, in shared-memory buffers of the host's own
// (wl_shm): SDL 2 has no window framebuffer on Wayland and would draw through Mesa's software GL.
// Up to three buffers take turns; the compositor hands each back with wl_buffer.release. A new
// picture goes to the compositor at once when its last frame callback has come, else it waits
// for it (a newer one replacing it). Where the compositor offers wp_presentation, its feedback
// says when each picture was shown. A thread of its own reads the compositor's answers, so they
// are not held up until the host's next turn.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "hosts/shared/native/picture_scaler.h"

// With both a Wayland compositor and an X server named (XWayland), SDL is to try Wayland first:
// SDL's own order takes X11, whose window a scale-2 output enlarges and blurs. Called before
// SDL's video starts, where SDL_VIDEODRIVER is not set.
void PreferWaylandDriver();
// False where the window is not SDL's Wayland window or the compositor has no wl_shm: the caller
// keeps to SDL's own picture path.
bool OpenWaylandPixels(SDL_Window* window);
bool WaylandPixelsOpen();
// Whether the compositor tells when each picture was shown (wp_presentation).
bool WaylandPresentationTimes();
// Stops the thread and frees the buffers; before SDL destroys the window.
void CloseWaylandPixels();
// A buffer of the window's size in the output's pixels (its size times the output's scale, so a
// scale-2 output gets a picture at its own resolution) to draw the next present into; false
// while the compositor holds every buffer.
bool AcquireWaylandPixels(WindowPixels& out);
// Hands the acquired buffer to the compositor with `rect` damaged (the whole buffer the first
// time), or keeps it until the frame callback comes.
void PresentWaylandPixels(const SDL_Rect& rect);
// The frame last presented was latched at `latched_ns` (MonotonicNs): the compositor's feedback
// reports it shown (NoteFrameShown). False where there is no feedback to wait for.
bool NoteWaylandFrameLatched(int64_t latched_ns);
// The host's turn after its events: a picture that waited for the frame callback goes now.
void NoteWaylandEvents();
