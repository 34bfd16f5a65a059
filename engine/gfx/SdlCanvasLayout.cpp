#include "engine/gfx/SdlCanvasLayout.h"

#include <algorithm>

#include "engine/gfx/DrawCommand.h"

namespace eng {

void SdlCanvasLayout::Fit(const FrameInfo& f, int outW, int outH) {
    designWidth = f.designWidth;
    designHeight = f.designHeight;
    if (f.windowWidth == outW && f.windowHeight == outH && f.scale > 0) {
        scale = f.scale;
        originX = f.viewport.origin.x;
        originY = f.viewport.origin.y;
    } else if (f.designWidth > 0 && f.designHeight > 0) {
        // Drawn into another size than the director's window: letterbox it here the same way.
        scale = std::min(float(outW) / f.designWidth, float(outH) / f.designHeight);
        originX = (float(outW) - f.designWidth * scale) * 0.5f;
        originY = (float(outH) - f.designHeight * scale) * 0.5f;
    }
    const int vx = RoundToPixel(originX), vy = RoundToPixel(originY);
    viewport = PixelRect{vx, vy, RoundToPixel(originX + f.designWidth * scale) - vx,
                         RoundToPixel(originY + f.designHeight * scale) - vy};
}

PixelTransform SdlCanvasLayout::ToPixels(const AffineTransform& t) const {
    PixelTransform p;
    p.a = scale * t.a;
    p.c = scale * t.c;
    p.tx = originX + scale * t.tx;
    p.b = -scale * t.b;
    p.d = -scale * t.d;
    p.ty = originY + scale * (designHeight - t.ty);
    return p;
}

bool SdlCanvasLayout::CoversViewport(const PixelRect& r) const {
    return r.x <= viewport.x && r.y <= viewport.y && r.x + r.w >= viewport.x + viewport.w &&
           r.y + r.h >= viewport.y + viewport.h;
}

PixelRect SdlCanvasLayout::SourcePixels(const DrawCommand& cmd) {
    const Rect& r = cmd.textureRect;
    return PixelRect{RoundToPixel(r.GetMinX()), RoundToPixel(r.GetMinY()), RoundToPixel(r.size.width),
                     RoundToPixel(r.size.height)};
}

}  // namespace eng
