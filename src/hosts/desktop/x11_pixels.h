// The window's pixels on a local X server, in shared memory the server copies from, without a
// round trip per frame: SDL's window surface waits for the server (XSync) after every update,
// which costs the host a second wake-up each frame. Here two images take turns; the server
// hands each back with its completion event, read when the host next pumps its events.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "hosts/shared/native/picture_scaler.h"

// False where the display is not a local X server with shared memory, or its visual is not
// 32-bit pixels of three 8-bit channels: the caller keeps to SDL's window surface.
bool OpenX11Pixels(SDL_Window* window);
bool X11PixelsOpen();
// Gives the images back (`display_lost`: only the process's own memory, no more requests).
void CloseX11Pixels(bool display_lost);
// An image of the window's size to draw the next present into; false while the server still
// has both.
bool AcquireX11Pixels(int w, int h, WindowPixels& out);
// Sends the rectangle of the acquired image to the window, and the whole image the first time.
void PresentX11Pixels(const SDL_Rect& rect);
// An X event SDL passed on: a completion hands its image back.
void NoteX11Event(const SDL_SysWMmsg& message);
