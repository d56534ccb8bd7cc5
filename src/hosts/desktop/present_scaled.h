// The picture drawn by the host's own scaler (picture_scaler.h) where there is no GPU renderer:
// into the X server's shared images (x11_pixels.h) where they opened, else into SDL's window
// surface. Black is drawn where the picture does not reach once for each new size or image.
#pragma once
#include <SDL.h>

#include "hosts/desktop/present.h"

// The window surface's pixels are 32 bits of three 8-bit channels, as the scaler writes.
bool ScalerWrites(const SDL_PixelFormat& format);
void OpenScaledPresent(SDL_Window* window);
PresentResult PresentScaled(const PresentRequest& request);
// Forgets the window and the scaler's tables (the window is gone).
void ForgetScaledPresent();
