#include "engine/gfx/SdlLetterbox.h"

#include "engine/gfx/SdlCanvasLayout.h"

namespace eng {

// The rules are SdlCanvasLayout's, shared with the web renderers; this keeps them in SDL's terms.
void SdlLetterbox::Fit(const FrameInfo& f, int outW, int outH) {
    SdlCanvasLayout box;
    box.Fit(f, outW, outH);
    originX = box.originX;
    originY = box.originY;
    scale = box.scale;
    designHeight = box.designHeight;
    viewport = SDL_Rect{box.viewport.x, box.viewport.y, box.viewport.w, box.viewport.h};
}

SdlCanvasLayout SdlLetterbox::Layout() const {
    SdlCanvasLayout box;
    box.originX = originX;
    box.originY = originY;
    box.scale = scale;
    box.designHeight = designHeight;
    box.viewport = ViewportRect();
    return box;
}

PixelTransform SdlLetterbox::ToPixels(const AffineTransform& t) const {
    return Layout().ToPixels(t);
}

}  // namespace eng
