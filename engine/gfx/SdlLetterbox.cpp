/*
 * Works out the scale and origin that place the design area in the output, and builds from them
 * the transform that takes nodes to pixels. Fit must run before ToPixels, which reads the values
 * it leaves.
 */
#include "engine/gfx/SdlLetterbox.h"

#include <algorithm>

#include "engine/gfx/DrawCommand.h"

namespace eng {

void SdlLetterbox::Fit(const FrameInfo& f, int outW, int outH) {
    designHeight = f.designHeight;
    if (f.windowWidth == outW && f.windowHeight == outH && f.scale > 0) {
        scale = f.scale;
        originX = f.viewport.origin.x;
        originY = f.viewport.origin.y;
    } else if (f.designWidth > 0 && f.designHeight > 0) {
        // Drawn into another size than the director's window: letterbox it here the same way.
        scale = std::min(float(outW) / f.designWidth, float(outH) / f.designHeight);
        // A 480 x 320 design in a 1000 x 640 output gets scale 2 and originX 20, leaving 20 pixels
        // on either side.
        originX = (float(outW) - f.designWidth * scale) * 0.5f;
        originY = (float(outH) - f.designHeight * scale) * 0.5f;
    }
    const int vx = RoundToPixel(originX), vy = RoundToPixel(originY);
    viewport = SDL_Rect{vx, vy, RoundToPixel(originX + f.designWidth * scale) - vx,
                        RoundToPixel(originY + f.designHeight * scale) - vy};
}

// Node space has y up and pixels y down, hence the negated b and d; design y 0 lands at originY +
// scale * designHeight, the bottom edge.
PixelTransform SdlLetterbox::ToPixels(const AffineTransform& t) const {
    PixelTransform p;
    p.a = scale * t.a;
    p.c = scale * t.c;
    p.tx = originX + scale * t.tx;
    p.b = -scale * t.b;
    p.d = -scale * t.d;
    p.ty = originY + scale * (designHeight - t.ty);
    return p;
}

}  // namespace eng
