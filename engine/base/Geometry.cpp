// Point, Rect and AffineTransform operations.
#include <algorithm>
#include <cmath>

#include "engine/base/AffineTransform.h"
#include "engine/base/Point.h"
#include "engine/base/Rect.h"

namespace eng {

float Point::Length() const {
    return std::sqrt(x * x + y * y);
}

bool Rect::ContainsPoint(const Point& p) const {
    return p.x >= GetMinX() && p.x <= GetMaxX() && p.y >= GetMinY() && p.y <= GetMaxY();
}

bool Rect::IntersectsRect(const Rect& o) const {
    // Strict comparisons make shared edges count: x spans 0..10 and 10..20 intersect.
    return !(GetMaxX() < o.GetMinX() || o.GetMaxX() < GetMinX() || GetMaxY() < o.GetMinY() ||
             o.GetMaxY() < GetMinY());
}

// An empty rectangle still counts as a point: a default Rect joined with (5, 5, 10, 10) gives (0,
// 0, 15, 15).
Rect Rect::UnionWith(const Rect& o) const {
    float minX = std::min(GetMinX(), o.GetMinX());
    float minY = std::min(GetMinY(), o.GetMinY());
    float maxX = std::max(GetMaxX(), o.GetMaxX());
    float maxY = std::max(GetMaxY(), o.GetMaxY());
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

AffineTransform AffineTransform::RotationClockwise(float degrees) {
    double r = double(degrees) * M_PI / 180.0;
    float cs = float(std::cos(r)), sn = float(std::sin(r));
    AffineTransform t;
    t.a = cs;
    // The minus sits on b because y points up: at 90 degrees (1, 0) maps to (0, -1), which is
    // clockwise.
    t.b = -sn;
    t.c = sn;
    t.d = cs;
    return t;
}

Point AffineTransform::Apply(const Point& p) const {
    return Point(a * p.x + c * p.y + tx, b * p.x + d * p.y + ty);
}

Size AffineTransform::ApplySize(const Size& s) const {
    // The translation is left out, as a size has no position. Results can be negative: a clockwise
    // quarter turn takes (10, 20) to (20, -10).
    return Size(a * s.width + c * s.height, b * s.width + d * s.height);
}

Rect AffineTransform::ApplyRect(const Rect& r) const {
    // Under rotation any corner may become an extreme, so all four are mapped. A clockwise quarter
    // turn takes (0, 0, 10, 20) to (0, -10, 20, 10).
    Point p[4] = {Apply(Point(r.GetMinX(), r.GetMinY())), Apply(Point(r.GetMaxX(), r.GetMinY())),
                  Apply(Point(r.GetMinX(), r.GetMaxY())), Apply(Point(r.GetMaxX(), r.GetMaxY()))};
    float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (const Point& q : p) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

AffineTransform AffineTransform::Inverted() const {
    float det = a * d - b * c;
    if (det == 0) return AffineTransform();  // degenerate (scale 0): nothing sensible to invert
    float inv = 1.0f / det;
    AffineTransform t;
    t.a = d * inv;
    t.b = -b * inv;
    t.c = -c * inv;
    t.d = a * inv;
    // The inverse's translation is the old one run through the inverted linear part and negated:
    // scale 2 with tx 6 gives scale 0.5 with tx -3, so 1 maps to 8 and back to 1.
    t.tx = (c * ty - d * tx) * inv;
    t.ty = (b * tx - a * ty) * inv;
    return t;
}

}  // namespace eng
