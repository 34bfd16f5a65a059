// Hit tests and simple collision. Pure functions of their arguments and the sprite's transform.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/base/Numbers.h"
#include "engine/core/Director.h"
#include "engine/scene/Node.h"
#include "platform/MyAPI.h"

namespace MyAPI {

// The sprite must not be null; IsHit checks that before it calls here. Example without toUI:
// content size 100 by 40, scale 0.5, anchor (0.5, 0.5) and position (200, 100) give w = 50, h =
// 20, x = 200 - 25 = 175 and y = 100 - 10 = 90.
eng::Rect GetSpriteRect(eng::Node* sprite, bool toUI) {
    const eng::Size& size = sprite->GetContentSize();
    float scaleX = sprite->GetScaleX();
    float scaleY = sprite->GetScaleY();
    // A half-resolution sprite is drawn at its user-visible scale times its resolution factor.
    if (const auto* drawn = dynamic_cast<const DrawnScale*>(sprite)) {
        scaleX = drawn->getScaleXUnRetina();
        scaleY = drawn->getScaleYUnRetina();
    }
    const float w = size.width * scaleX;
    const float h = size.height * scaleY;
    eng::Point pos = sprite->GetPosition();
    if (toUI) pos = eng::Director::Get().ConvertToUI(pos);
    const eng::Point& anchor = sprite->GetAnchorPoint();
    const float x = anchor.x == 0 ? pos.x : pos.x - w * anchor.x;
    const float y = anchor.y == 0 ? pos.y : pos.y - h * anchor.y;
    return eng::Rect(x, y, w, h);
}

bool IsHit(eng::Node* sprite, const eng::Point& point, const eng::Rect& margin) {
    if (!sprite) return false;
    eng::Rect r = GetSpriteRect(sprite, false);
    // The margin's origin moves the near edges and its size is added on top, so moving an edge
    // outward takes both: a margin of (0, -12, 0, 12) lowers y by 12 and leaves the far edge where
    // it was.
    r.origin.x += margin.origin.x;
    r.origin.y += margin.origin.y;
    r.size.width += margin.size.width;
    r.size.height += margin.size.height;
    return r.ContainsPoint(point);
}

bool IsHit(eng::Node* sprite, const eng::Point& point) {
    return IsHit(sprite, point, eng::Rect());
}

float GetDistance(const eng::Point& a, const eng::Point& b) {
    // Each difference loses its fraction before squaring: (0,0)-(3.9,4.2) gives 3 and 4, so the
    // result is 5. Widening to long long comes before the absolute value because the lowest int
    // has no positive counterpart.
    const double dy = static_cast<double>(std::llabs(static_cast<long long>(eng::TruncToInt(a.y - b.y))));
    const double dx = static_cast<double>(std::llabs(static_cast<long long>(eng::TruncToInt(a.x - b.x))));
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

bool LineAndLine(const eng::Point& p1, const eng::Point& p2, const eng::Point& p3, const eng::Point& p4) {
    const eng::Point d34 = p4 - p3;
    // c1 and c2 are cross products whose signs tell on which side of the line p3-p4 the points p1
    // and p2 lie. Equal signs mean no crossing; a zero, a point on the line, passes. For
    // (0,0)-(4,4) and (0,4)-(4,0), c1 = -16 and c2 = 16.
    const float c1 = d34.x * (p1.y - p3.y) - d34.y * (p1.x - p3.x);
    const float c2 = d34.x * (p2.y - p3.y) - d34.y * (p2.x - p3.x);
    if (c1 * c2 > 0) return false;
    const eng::Point d12 = p2 - p1;
    // The first test treats p3-p4 as an endless line, so the same test is needed with the roles
    // swapped.
    const float e1 = d12.x * (p3.y - p1.y) - d12.y * (p3.x - p1.x);
    const float e2 = d12.x * (p4.y - p1.y) - d12.y * (p4.x - p1.x);
    if (e1 * e2 > 0) return false;
    return true;
}

bool RectAndLine(const eng::Rect& rect, const eng::Point& p, const eng::Point& q) {
    // With p equal to q the first test in LineAndLine yields zeros and passes, so a point on the
    // extension of an edge would count as a hit.
    if (p == q) return false;
    // Pixel-inclusive edges: a rectangle of width 10 at x = 0 has its right edge at 9.
    const float x0 = rect.origin.x;
    const float y0 = rect.origin.y;
    const float x1 = rect.origin.x + rect.size.width - 1;
    const float y1 = rect.origin.y + rect.size.height - 1;
    const eng::Point a(x0, y0), b(x1, y0), c(x1, y1), d(x0, y1);
    return LineAndLine(a, b, p, q) || LineAndLine(b, c, p, q) || LineAndLine(c, d, p, q) ||
           LineAndLine(d, a, p, q);
}

}  // namespace MyAPI
