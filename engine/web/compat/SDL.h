// The few SDL surface calls the engine's software canvas makes (engine/gfx/SdlCanvas), for the web
// build, which has no SDL: a surface is a plain ARGB8888 pixel buffer in memory.
#pragma once

#include <cstdint>

#define SDL_PIXELFORMAT_ARGB8888 0x16362004u

struct SDL_PixelFormat {
    uint32_t format;
};

struct SDL_Surface {
    uint32_t flags;
    SDL_PixelFormat* format;
    int w, h;
    int pitch;
    void* pixels;
};

// Only SDL_PIXELFORMAT_ARGB8888 at depth 32 is made; anything else gives null.
SDL_Surface* SDL_CreateRGBSurfaceWithFormat(uint32_t flags, int width, int height, int depth,
                                            uint32_t format);
void SDL_FreeSurface(SDL_Surface* surface);
const char* SDL_GetError();
