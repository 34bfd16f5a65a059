// Memory surfaces behind compat/SDL.h (web build only).
#include <cstdlib>
#include <new>

#include "SDL.h"

namespace {
const char* g_error = "";
// Shared by every surface made here, so SDL_FreeSurface frees the pixels and the struct but leaves
// the format alone.
SDL_PixelFormat g_argb{SDL_PIXELFORMAT_ARGB8888};
}  // namespace

SDL_Surface* SDL_CreateRGBSurfaceWithFormat(uint32_t, int width, int height, int depth, uint32_t format) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || depth != 32 ||
        format != SDL_PIXELFORMAT_ARGB8888) {
        g_error = "unsupported surface size or format";
        return nullptr;
    }
    // calloc zeroes the pixels. At the 16384 limit the buffer is 16384 * 16384 * 4 = 2^30 bytes,
    // which still fits a 32-bit size_t.
    void* pixels = std::calloc(size_t(width) * size_t(height), 4);
    SDL_Surface* s =
        pixels ? new (std::nothrow) SDL_Surface{0, &g_argb, width, height, width * 4, pixels} : nullptr;
    if (!s) {
        // Reached when either allocation failed; free accepts null.
        std::free(pixels);
        g_error = "out of memory";
        return nullptr;
    }
    return s;
}

void SDL_FreeSurface(SDL_Surface* surface) {
    if (!surface) return;
    std::free(surface->pixels);
    delete surface;
}

const char* SDL_GetError() {
    return g_error;
}
