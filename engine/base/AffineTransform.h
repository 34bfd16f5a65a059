// AffineTransform: 2D affine map  x' = a*x + c*y + tx,  y' = b*x + d*y + ty.
// Used for node-to-parent and node-to-world transforms (GL space, y up).
#pragma once

#include "engine/base/Point.h"
#include "engine/base/Rect.h"
#include "engine/base/Size.h"

namespace eng {

struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1;
    float tx = 0, ty = 0;

    static constexpr AffineTransform Identity() { return AffineTransform(); }
    static AffineTransform Translation(float x, float y) {
        AffineTransform t;
        t.tx = x;
        t.ty = y;
        return t;
    }
    static AffineTransform Scaling(float sx, float sy) {
        AffineTransform t;
        t.a = sx;
        t.d = sy;
        return t;
    }
    // Clockwise by `degrees` in a y-up space.
    static AffineTransform RotationClockwise(float degrees);

    Point Apply(const Point& p) const;
    Size ApplySize(const Size& s) const;  // linear part only
    // Axis-aligned bounding box of the transformed rectangle.
    Rect ApplyRect(const Rect& r) const;

    // this applied after `first`: result(p) = this(first(p)). Inline: every node's visit makes
    // a few of these each frame.
    AffineTransform After(const AffineTransform& f) const {
        AffineTransform t;
        t.a = a * f.a + c * f.b;
        t.b = b * f.a + d * f.b;
        t.c = a * f.c + c * f.d;
        t.d = b * f.c + d * f.d;
        t.tx = a * f.tx + c * f.ty + tx;
        t.ty = b * f.tx + d * f.ty + ty;
        return t;
    }
    AffineTransform Inverted() const;

    bool operator==(const AffineTransform& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
    }
};

}  // namespace eng
