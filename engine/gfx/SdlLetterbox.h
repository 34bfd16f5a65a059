// SdlLetterbox: the shared SdlCanvasLayout rules (engine/gfx/SdlCanvasLayout.h) in SDL's terms: where a
// frame's design area lands in the output (show-all: scaled to fit, centred, the rest left black)
// as an SDL_Rect, and the node-to-pixel transform that follows; kept from frame to frame. A plain
// value owned by SdlRenderer. Main thread only.
#pragma once

#include <SDL.h>

#include "engine/base/AffineTransform.h"
#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/SdlCanvasLayout.h"

namespace eng {

struct FrameInfo;

struct SdlLetterbox {
    float originX = 0, originY = 0, scale = 1, designHeight = 480;
    SDL_Rect viewport{0, 0, 0, 0};  // the design area in output pixels

    // Places the frame's design area in an output of outW x outH pixels.
    void Fit(const FrameInfo& f, int outW, int outH);
    // A node's transform as one from node units to output pixels (y down).
    PixelTransform ToPixels(const AffineTransform& t) const;
    PixelRect ViewportRect() const { return PixelRect{viewport.x, viewport.y, viewport.w, viewport.h}; }
    // The same box in the shared layout's terms (for the rules the web renderers share).
    SdlCanvasLayout Layout() const;
};

}  // namespace eng
