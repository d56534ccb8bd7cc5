/*
 * Lends a constant pixel array to a short-lived SDL surface to set the window's icon.
 */
#include "hosts/desktop/window_icon.h"

#include <SDL.h>

#include <cstdint>

extern const uint8_t WindowIconRgba[64 * 64 * 4];

void SetWindowIcon(SDL_Window* window) {
    // The surface only borrows the array, so SDL_FreeSurface leaves the pixels alone; a row is 64
    // * 4 = 256 bytes.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(WindowIconRgba), 64,
                                                           64, 32, 64 * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}
