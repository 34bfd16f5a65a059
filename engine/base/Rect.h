// Rect: origin (the corner with the smallest x and y) and size, in points or texture pixels.
// ContainsPoint is inclusive on all four edges.
#pragma once

#include "engine/base/Point.h"
#include "engine/base/Size.h"

namespace eng {

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr Rect(const Point& o, const Size& s) : origin(o), size(s) {}

    float GetMinX() const { return origin.x; }
    float GetMidX() const { return origin.x + size.width * 0.5f; }
    float GetMaxX() const { return origin.x + size.width; }
    float GetMinY() const { return origin.y; }
    float GetMidY() const { return origin.y + size.height * 0.5f; }
    float GetMaxY() const { return origin.y + size.height; }

    // x <= p.x <= x + width and y <= p.y <= y + height.
    bool ContainsPoint(const Point& p) const;
    // True when the two rectangles overlap or touch.
    bool IntersectsRect(const Rect& other) const;
    // Smallest rectangle holding both.
    Rect UnionWith(const Rect& other) const;

    constexpr bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
    constexpr bool operator!=(const Rect& o) const { return !(*this == o); }
};

}  // namespace eng
