/*
 * GpuLikely needs no renderer and judges from the environment, SDL's video driver and device
 * files; SoftwareRenderer asks an existing renderer, down to the name its GL driver gives.
 */
#include "hosts/desktop/gl_probe.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

bool GpuLikely() {
    if (std::getenv("SDL_RENDER_DRIVER") != nullptr) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 ||
        std::strcmp(driver, "offscreen") == 0) {
        return false;
    }
    std::error_code failure;
    if (std::filesystem::exists("/dev/nvidiactl", failure)) return true;
    // If /dev/dri cannot be opened, the error code makes this an empty range instead of an
    // exception, and the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failure)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

bool SoftwareRenderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || std::strcmp(info.name, "software") == 0) {
        return true;
    }
    // The prefix matches "opengles2" as well as "opengl"; other backends count as hardware here.
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    const auto* name = reinterpret_cast<const char*>(get_string(0x1F01));  // GL_RENDERER
    // Null when no GL context is current; the renderer then counts as hardware.
    if (name == nullptr) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software"}) {
        if (std::strstr(name, soft) != nullptr) return true;
    }
    return false;
}
