// Renderer: the backend interface. Each frame the director visits the running scene into a
// DrawList and hands it to Render(); a backend draws it (SDL2) or just notes it (NullRenderer).
// A backend must provide:
//   Render(list)        draw the frame: clear, then every command in order, letterboxed by list.frame
//   Capture(pngPath)    write the last frame drawn as a PNG; false when it cannot
//   GetName()           a short name for logs ("null", "sdl")
//   OnTextureDestroyed  drop its own copy of a texture (optional)
// Main thread only.
#pragma once

#include <string>

#include "engine/gfx/DrawCommand.h"

namespace eng {

class Texture;

class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void Render(const DrawList& list) = 0;
    virtual bool Capture(const std::string& pngPath) = 0;
    virtual const char* GetName() const = 0;
    virtual void OnTextureDestroyed(Texture& /*texture*/) {}
};

// The renderer textures report their end to (set by the director).
Renderer* GetActiveRenderer();
void SetActiveRenderer(Renderer* renderer);

}  // namespace eng
