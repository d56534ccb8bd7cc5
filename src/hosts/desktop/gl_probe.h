// Whether the window's picture goes through a GPU renderer or the host's own scaler: GL pays
// only where a GPU draws it.
#pragma once

struct SDL_Renderer;

// A GPU renderer is likely to be one: a render node (or NVIDIA's devices) is there, on a video
// driver that is not SDL's dummy or offscreen one. Without a GPU any GL is Mesa's software
// rasteriser, whose threads, JIT and buffers cost far more than the host's own scaler.
// SDL_RENDER_DRIVER, SDL's own choice of renderer, is always obeyed.
bool GpuLikely();
// SDL's software renderer, or GL drawn by the CPU (llvmpipe, softpipe, swrast: an X server
// without direct rendering).
bool SoftwareRenderer(SDL_Renderer* renderer);
