#include "hosts/desktop/present_scaled.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "hosts/desktop/wayland_pixels.h"
#include "hosts/desktop/x11_pixels.h"
#include "hosts/shared/native/picture_scaler.h"

namespace {

SDL_Window* Window = nullptr;
PictureScaler Scaler;
SDL_Surface* ScaledSurface = nullptr;  // the surface the black borders were drawn for
int ScaledW = 0;                       // the size the scaler's tables are for
int ScaledH = 0;

// Black where the picture does not reach: the borders of a window that is not 4:3.
void FillOutsidePicture(const WindowPixels& target, const PictureRect& d) {
    uint32_t black = target.format.opaque;
    for (int y = 0; y < target.h; ++y) {
        uint32_t* row = target.pixels + static_cast<ptrdiff_t>(y) * target.pitch_pixels;
        if (y < d.y || y >= d.y + d.h) {
            std::fill(row, row + target.w, black);
        } else {
            std::fill(row, row + d.x, black);
            std::fill(row + d.x + d.w, row + target.w, black);
        }
    }
}

// The window's pixels to draw into: the X server's shared images where they opened, else SDL's
// window surface. False when there is nothing to draw into yet.
bool AcquireWindowPixels(WindowPixels& target, SDL_Surface** surface_out) {
    *surface_out = nullptr;
    if (X11PixelsOpen()) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(Window, &w, &h);
        return AcquireX11Pixels(w, h, target);
    }
    if (WaylandPixelsOpen()) return AcquireWaylandPixels(target);  // the compositor's buffers
    // A resize makes a new surface; its black borders are drawn once for it.
    SDL_Surface* surface = SDL_GetWindowSurface(Window);
    if (surface == nullptr || !ScalerWrites(*surface->format)) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const SDL_PixelFormat& f = *surface->format;
    target.pixels = static_cast<uint32_t*>(surface->pixels);
    target.w = surface->w;
    target.h = surface->h;
    target.pitch_pixels = surface->pitch / 4;
    target.format = WindowPixelFormat{f.Rshift, f.Gshift, f.Bshift, f.Amask};
    target.blank = surface != ScaledSurface;
    ScaledSurface = surface;
    *surface_out = surface;
    return true;
}

}  // namespace

bool ScalerWrites(const SDL_PixelFormat& f) {
    return f.BytesPerPixel == 4 && f.Rmask >> f.Rshift == 0xFF && f.Gmask >> f.Gshift == 0xFF &&
           f.Bmask >> f.Bshift == 0xFF;
}

void OpenScaledPresent(SDL_Window* window) {
    Window = window;
    ScaledSurface = nullptr;
}

PresentResult PresentScaled(const PresentRequest& request) {
    WindowPixels target;
    SDL_Surface* surface = nullptr;
    if (!AcquireWindowPixels(target, &surface)) {
        return X11PixelsOpen() || WaylandPixelsOpen() ? PresentResult::ImagesBusy
                                                      : PresentResult::Nothing;
    }
    // The scaler's tables are made once for each size.
    bool resized = target.w != ScaledW || target.h != ScaledH;
    if (resized) {
        PictureLayout layout =
            ComputePictureLayout(target.w, target.h, request.aspect, request.integer_scaling);
        if (layout.dest.w <= 0 || layout.dest.h <= 0) {
            if (surface != nullptr && SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            return PresentResult::Drawn;
        }
        NoteLayout(target.w, target.h, layout);
        PrepareScaler(Scaler, layout);
        ScaledW = target.w;
        ScaledH = target.h;
    }
    const PictureRect& d = Scaler.layout.dest;
    bool whole = target.blank || resized || request.redraw;
    if (target.blank || resized) FillOutsidePicture(target, d);
    DrawPicture(Scaler, request.frame->pixels, request.frame->dac, target.format,
                target.pixels + static_cast<ptrdiff_t>(d.y) * target.pitch_pixels + d.x,
                target.pitch_pixels);
    if (request.overlay != nullptr) {
        // Inside the picture's rectangle, so the update below carries it.
        std::vector<OverlayLine> lines = OverlayLines(*request.overlay);
        DrawOverlay(PlaceOverlay(d, lines), lines, target.format, true, target.pixels,
                    target.pitch_pixels);
    }
    SDL_Rect rect{d.x, d.y, d.w, d.h};
    if (surface == nullptr) {
        SDL_Rect sent = whole ? SDL_Rect{0, 0, target.w, target.h} : rect;
        if (WaylandPixelsOpen()) {
            PresentWaylandPixels(sent);
        } else {
            PresentX11Pixels(sent);
        }
        return PresentResult::Drawn;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(Window);
    } else {
        SDL_UpdateWindowSurfaceRects(Window, &rect, 1);
    }
    return PresentResult::Drawn;
}

void ForgetScaledPresent() {
    Window = nullptr;
    ScaledSurface = nullptr;
}
