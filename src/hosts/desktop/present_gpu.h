// The picture through a GPU renderer: the frame goes through the DAC into a streaming texture,
// is enlarged by whole factors with nearest-neighbour into a target texture, and that is drawn
// with linear filtering into the letterbox (window_layout.h); the help panel is a texture
// blended over it. Presents wait for the display's vsync where the renderer has it.
#pragma once
#include "hosts/desktop/present.h"

struct SDL_Renderer;

// Makes the frame's texture; false when it cannot be made.
bool OpenGpuPresent(SDL_Renderer* renderer);
PresentResult PresentWithRenderer(const PresentRequest& request);
// Destroys the textures (before the renderer goes).
void CloseGpuPresent();
// Forgets the textures without touching SDL (after the window is gone, or left to the process's
// end with a lost display).
void ForgetGpuPresent();
