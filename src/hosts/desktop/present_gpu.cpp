/*
 * Turns paletted frames into SDL textures and composes them in the window. OpenGpuPresent comes
 * first, since it sets the renderer and the frame texture that the other functions share through
 * file-level pointers. Each PresentWithRenderer call uploads the frame if it is fresh, enlarges it
 * into a render target where the renderer supports one, draws the result into the letterbox and
 * lays the help panel on top. The enlargement and panel textures are made when first needed and
 * kept until their size changes.
 */
#include "hosts/desktop/present_gpu.h"

#include <SDL.h>

#include <vector>

namespace {

SDL_Renderer* Renderer = nullptr;
SDL_Texture* FrameTexture = nullptr;
SDL_Texture* EnlargedTexture = nullptr;
int EnlargedFactorX = 0;
int EnlargedFactorY = 0;
SDL_Texture* OverlayTexture = nullptr;  // the help panel, blended over the picture
PictureRect OverlayTextureSize;

// Resolves the DAC to 256 colours once, so each pixel costs one table lookup. When the lock fails,
// the texture keeps its earlier picture.
void UploadFrame(const DisplayFrame& frame) {
    DacColours rgb;
    DacToColours(frame.dac, rgb);
    uint32_t colours[256];
    // ARGB8888 has alpha in the top byte, set to opaque here: 0x102030 becomes 0xFF102030.
    for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | rgb[i];
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(FrameTexture, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < DisplayHeight; ++y) {
        // The pitch is in bytes and may exceed DisplayWidth * 4, so each row's start is found from
        // the byte pointer.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* source = frame.pixels + y * DisplayWidth;
        for (int x = 0; x < DisplayWidth; ++x) row[x] = colours[source[x]];
    }
    SDL_UnlockTexture(FrameTexture);
}

// The whole-factor texture follows the window's size.
SDL_Texture* Enlarged(const PictureLayout& layout) {
    // On nullptr, from here or from a failed creation, the caller draws the frame texture
    // directly.
    if (!SDL_RenderTargetSupported(Renderer)) return nullptr;
    if (EnlargedTexture != nullptr && EnlargedFactorX == layout.factor_x &&
        EnlargedFactorY == layout.factor_y) {
        return EnlargedTexture;
    }
    if (EnlargedTexture != nullptr) SDL_DestroyTexture(EnlargedTexture);
    EnlargedTexture =
        SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                          DisplayWidth * layout.factor_x, DisplayHeight * layout.factor_y);
    if (EnlargedTexture != nullptr) SDL_SetTextureScaleMode(EnlargedTexture, SDL_ScaleModeLinear);
    EnlargedFactorX = layout.factor_x;
    EnlargedFactorY = layout.factor_y;
    return EnlargedTexture;
}

// The overlay's panel as a texture the renderer blends over the picture (made again when its
// size changes).
void DrawOverlayTexture(const PictureRect& picture, const OverlayStatus& status) {
    std::vector<OverlayLine> lines = OverlayLines(status);
    OverlayPlacement placement = PlaceOverlay(picture, lines);
    const PictureRect& panel = placement.panel;
    if (panel.w <= 0 || panel.h <= 0) return;
    // Only the size matters: a panel that merely moved keeps its texture, as the copy below places
    // it.
    if (OverlayTexture == nullptr || OverlayTextureSize.w != panel.w ||
        OverlayTextureSize.h != panel.h) {
        if (OverlayTexture != nullptr) SDL_DestroyTexture(OverlayTexture);
        OverlayTexture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, panel.w, panel.h);
        if (OverlayTexture == nullptr) return;
        SDL_SetTextureBlendMode(OverlayTexture, SDL_BLENDMODE_BLEND);
    }
    OverlayTextureSize = panel;
    // The texture holds the panel alone, so drawing starts at its corner: a panel at 100,40 is
    // drawn at 0,0 and then copied to 100,40.
    OverlayPlacement local = placement;
    local.panel.x = 0;
    local.panel.y = 0;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(OverlayTexture, nullptr, &pixels, &pitch) != 0) return;
    // DrawOverlay takes its row step in pixels of four bytes, not in bytes.
    DrawOverlay(local, lines, WindowPixelFormat{}, false, static_cast<uint32_t*>(pixels),
                pitch / 4);
    SDL_UnlockTexture(OverlayTexture);
    SDL_Rect rect{panel.x, panel.y, panel.w, panel.h};
    SDL_RenderCopy(Renderer, OverlayTexture, nullptr, &rect);
}

}  // namespace

bool OpenGpuPresent(SDL_Renderer* renderer) {
    Renderer = renderer;
    FrameTexture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, DisplayWidth, DisplayHeight);
    if (FrameTexture == nullptr) return false;
    SDL_SetTextureScaleMode(FrameTexture, SDL_ScaleModeNearest);
    return true;
}

PresentResult PresentWithRenderer(const PresentRequest& request) {
    // The texture keeps the frame shown: only a new one is uploaded.
    if (request.fresh) UploadFrame(*request.frame);
    int output_w = 0;
    int output_h = 0;
    SDL_GetRendererOutputSize(Renderer, &output_w, &output_h);
    PictureLayout layout =
        ComputePictureLayout(output_w, output_h, request.aspect, request.integer_scaling);
    NoteLayout(output_w, output_h, layout);
    SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
    SDL_Texture* enlarged = Enlarged(layout);
    if (enlarged != nullptr) {
        SDL_SetRenderTarget(Renderer, enlarged);
        // With no rectangles given, the frame fills the whole target; whole factors and nearest
        // sampling turn each source pixel into an equal block.
        SDL_RenderCopy(Renderer, FrameTexture, nullptr, nullptr);
        // The window must be the target again before the clear, or the clear would wipe the
        // enlargement.
        SDL_SetRenderTarget(Renderer, nullptr);
    }
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    // SDL does not promise the back buffer's contents after a present, so borders and picture are
    // drawn anew each time, even when the frame is not fresh.
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, enlarged != nullptr ? enlarged : FrameTexture, nullptr, &dest);
    if (request.overlay != nullptr) DrawOverlayTexture(layout.dest, *request.overlay);
    SDL_RenderPresent(Renderer);
    return PresentResult::Drawn;
}

void CloseGpuPresent() {
    if (OverlayTexture != nullptr) SDL_DestroyTexture(OverlayTexture);
    if (EnlargedTexture != nullptr) SDL_DestroyTexture(EnlargedTexture);
    if (FrameTexture != nullptr) SDL_DestroyTexture(FrameTexture);
    ForgetGpuPresent();
}

void ForgetGpuPresent() {
    Renderer = nullptr;
    FrameTexture = nullptr;
    EnlargedTexture = nullptr;
    EnlargedFactorX = 0;
    EnlargedFactorY = 0;
    OverlayTexture = nullptr;
    OverlayTextureSize = PictureRect{};
}
