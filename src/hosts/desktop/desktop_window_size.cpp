#include "hosts/desktop/desktop_window_size.h"

#include <SDL.h>

#include "hosts/shared/screen_window_size.h"

PictureRect DefaultWindowForDesktop(PixelAspect aspect) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    // The output's scale factor: its mode's pixels over the desktop's units (1 on X11, where
    // both are pixels).
    double pixels_per_unit = 1;
    SDL_Rect bounds{};
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayBounds(0, &bounds) == 0 && SDL_GetCurrentDisplayMode(0, &mode) == 0 &&
        bounds.w > 0 && mode.w > 0) {
        pixels_per_unit = static_cast<double>(mode.w) / bounds.w;
    }
    return WindowForScreen(usable.w, usable.h, pixels_per_unit, aspect).size;
}
