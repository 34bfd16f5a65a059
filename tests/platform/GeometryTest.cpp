/*
 * Checks the geometry helpers of MyAPI against tables of worked cases: the rectangle a node
 * covers, hits on that rectangle with a margin, distance, and segments meeting each other or a
 * rectangle's border. The nodes come from MakeNode and are not put in a scene; the shared Director
 * matters only where a position is converted to UI space. The expected values pin down details
 * such as truncation, inclusive edges and collinear segments, so a rewritten helper has to keep
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/base/RefPtr.h"
#include "engine/core/Director.h"
#include "engine/scene/Node.h"
#include "platform/MyAPI.h"

using eng::Point;
using eng::Rect;

namespace {

// A node drawn at its user-visible scale times a resolution factor, like the half-resolution sprite.
class HalfResNode : public eng::Node, public DrawnScale {
public:
    // At GetScaleX() 1 the drawn scale is 1 * 2 = 2, the same as a plain node whose own scale is
    // 2.
    float factor = 2;
    float getScaleXUnRetina() const override { return GetScaleX() * factor; }
    float getScaleYUnRetina() const override { return GetScaleY() * factor; }
};

// The raw pointer goes into a RefPtr before anything else; callers pass a fresh object and hold
// the returned reference while they use the node. The size is given unscaled, so 40 x 20 at scale
// 2 covers 80 x 40.
eng::RefPtr<eng::Node> MakeNode(eng::Node* node, float w, float h, float scale, Point anchor, Point pos) {
    auto ref = eng::RefPtr<eng::Node>::Adopt(node);
    node->SetContentSize(eng::Size(w, h));
    node->SetScale(scale);
    node->SetAnchorPoint(anchor);
    node->SetPosition(pos);
    return ref;
}

}  // namespace

TEST(GetSpriteRect, ScaleAnchorAndPosition) {
    struct Case {
        Point anchor;
        Rect expected;
    };
    const Case kCases[] = {
        {Point(0.5f, 0.5f), Rect(60, 80, 80, 40)},
        {Point(0, 0), Rect(100, 100, 80, 40)},
        {Point(1, 0), Rect(20, 100, 80, 40)},
        {Point(0, 1), Rect(100, 60, 80, 40)},
    };
    // The origin is the position minus the anchor times the scaled size: anchor (0.5, 0.5) gives
    // 100 - 0.5 * 80 = 60 and 100 - 0.5 * 40 = 80.
    for (const Case& c : kCases) {
        auto node = MakeNode(new eng::Node(), 40, 20, 2, c.anchor, Point(100, 100));
        EXPECT_EQ(MyAPI::GetSpriteRect(node.Get(), false), c.expected) << c.anchor.x << "," << c.anchor.y;
    }
}

TEST(GetSpriteRect, ToUIConvertsThePositionThenSubtractsTheAnchorOffsetAsUsual) {
    // The conversion depends on the design height, which is shared state, so the test sets it
    // itself: 480 - 100 = 380, and the anchor offset of 20 then gives 360.
    eng::Director::Get().SetDesignResolution(320, 480);
    // GL (100, 100) is UI (100, 380); the 80 x 40 rectangle is not flipped for the y-down space.
    auto node = MakeNode(new eng::Node(), 40, 20, 2, Point(0.5f, 0.5f), Point(100, 100));
    EXPECT_EQ(MyAPI::GetSpriteRect(node.Get(), true), Rect(60, 360, 80, 40));
    node->SetAnchorPoint(Point(0, 0));
    EXPECT_EQ(MyAPI::GetSpriteRect(node.Get(), true), Rect(100, 380, 80, 40));
}

TEST(GetSpriteRect, HalfResolutionSpriteUsesItsDrawnScale) {
    auto plain = MakeNode(new eng::Node(), 40, 20, 2, Point(0.5f, 0.5f), Point(100, 100));
    auto half = MakeNode(new HalfResNode(), 40, 20, 1, Point(0.5f, 0.5f), Point(100, 100));
    // Both rectangles are (60, 80, 80, 40). Reading GetScaleX() instead of the drawn scale would
    // give the second node only 40 x 20.
    EXPECT_EQ(MyAPI::GetSpriteRect(half.Get(), false), MyAPI::GetSpriteRect(plain.Get(), false));
}

TEST(GetSpriteRect, RotationAndFlipAreIgnored) {
    auto node = MakeNode(new eng::Node(), 40, 20, 1, Point(0.5f, 0.5f), Point(100, 100));
    // The bounding box of the turned node would be about 42.4 points wide and high; the expected
    // rectangle keeps the unrotated 40 x 20.
    node->SetRotation(45);
    EXPECT_EQ(MyAPI::GetSpriteRect(node.Get(), false), Rect(80, 90, 40, 20));
}

TEST(IsHit, MarginsAreAddedComponentWise) {
    // Rectangle (100, 100, 16, 16).
    auto node = MakeNode(new eng::Node(), 16, 16, 1, Point(0, 0), Point(100, 100));
    // A margin's origin is added to the origin and its size to the size, so 16 points on each side
    // take -16 and 32: the result is (84, 84, 48, 48), with edges at 84 and 132.
    const Rect grow(-16, -16, 32, 32);
    // The height grows by as much as the origin drops, so the upper edge stays at 116 and the
    // lower one moves to 84.
    const Rect down(0, -16, 0, 16);
    struct Case {
        Point p;
        Rect margin;
        bool hit;
    };
    const Case kCases[] = {
        {Point(100, 100), Rect(), true},  // edges are inclusive
        {Point(116, 116), Rect(), true},   {Point(116.5f, 108), Rect(), false},
        {Point(84, 108), grow, true},  // exactly on the enlarged edges
        {Point(132, 108), grow, true},     {Point(108, 84), grow, true},
        {Point(108, 132), grow, true},     {Point(83.5f, 108), grow, false},
        {Point(108, 132.5f), grow, false}, {Point(108, 84), down, true},  // only downwards (GL: smaller y)
        {Point(108, 120), down, false},    {Point(96, 108), down, false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(MyAPI::IsHit(node.Get(), c.p, c.margin), c.hit) << c.p.x << "," << c.p.y;
    EXPECT_TRUE(MyAPI::IsHit(node.Get(), Point(108, 108)));
}

TEST(IsHit, NullSpriteNeverHits) {
    EXPECT_FALSE(MyAPI::IsHit(nullptr, Point(0, 0)));
    // This margin would take in the point whatever small rectangle it were added to, so the null
    // pointer alone must decide the answer.
    EXPECT_FALSE(MyAPI::IsHit(nullptr, Point(0, 0), Rect(-1000, -1000, 2000, 2000)));
}

// Each component of the difference loses its fraction before the length is taken: (-3.7, 4.2)
// becomes (-3, 4), which gives 5.
TEST(GetDistance, TruncatesComponentDifferencesTowardsZero) {
    struct Case {
        Point a, b;
        float expected;
    };
    const Case kCases[] = {
        {Point(0, 0), Point(0.9f, 0.9f), 0},
        {Point(0, 0), Point(3, 4), 5},
        {Point(0, 0), Point(-3.7f, 4.2f), 5},
        {Point(0, 0), Point(2.9f, 0), 2},
        {Point(10.5f, 0), Point(0, 0), 10},
        {Point(-1.5f, -1.5f), Point(1.4f, 1.4f), std::sqrt(8.0f)},  // difference -2.9 truncates to -2
    };
    for (const Case& c : kCases)
        EXPECT_FLOAT_EQ(MyAPI::GetDistance(c.a, c.b), c.expected) << c.b.x << "," << c.b.y;
}

// Converting a float that does not fit to an integer type is undefined in C++, and 2e30 fits no
// 64-bit integer. The distance must still come out large here, and 0 for NaN.
TEST(GetDistance, HugeAndNaNDifferencesStayDefined) {
    const float big = 1e30f;
    EXPECT_GT(MyAPI::GetDistance(Point(-big, 0), Point(big, 0)), 2.0e9f);
    EXPECT_EQ(MyAPI::GetDistance(Point(std::numeric_limits<float>::quiet_NaN(), 0), Point(0, 0)), 0);
}

// Segments are apart only if both ends of one lie strictly on the same side of the other's line.
// Collinear points give cross products of 0 and so count as meeting, even for (0,0)-(1,0) and
// (5,0)-(6,0), which do not touch.
TEST(LineAndLine, CrossProductSignTest) {
    struct Case {
        const char* what;
        Point p1, p2, p3, p4;
        bool meet;
    };
    const Case kCases[] = {
        {"crossing", Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), true},
        {"shared endpoint", Point(0, 0), Point(10, 0), Point(10, 0), Point(20, 5), true},
        {"endpoint on the other", Point(0, 0), Point(10, 0), Point(5, 0), Point(5, 8), true},
        {"apart", Point(0, 0), Point(10, 0), Point(0, 5), Point(10, 6), false},
        {"parallel lines", Point(0, 0), Point(10, 0), Point(0, 1), Point(10, 1), false},
        {"would cross if longer", Point(0, 0), Point(4, 4), Point(0, 10), Point(10, 0), false},
        {"collinear overlapping", Point(0, 0), Point(10, 0), Point(5, 0), Point(15, 0), true},
        {"collinear apart", Point(0, 0), Point(1, 0), Point(5, 0), Point(6, 0), true},
        {"zero-length on the line", Point(0, 0), Point(1, 1), Point(7, 7), Point(7, 7), true},
        {"zero-length off the line", Point(0, 0), Point(1, 1), Point(7, 6), Point(7, 6), false},
    };
    for (const Case& c : kCases) EXPECT_EQ(MyAPI::LineAndLine(c.p1, c.p2, c.p3, c.p4), c.meet) << c.what;
}

// Comparisons with NaN are false, so a test that rejects on a strict sign never rejects here.
TEST(LineAndLine, NaNCountsAsMeeting) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(MyAPI::LineAndLine(Point(0, 0), Point(1, 0), Point(nan, 5), Point(6, 6)));
}

// Only the border counts, so a segment wholly inside does not hit. A zero-length segment never
// hits either, even on a corner, although LineAndLine accepts a single point on a line; the case p
// equals q therefore needs its own answer. The corner cases run diagonally: (12,-3)-(6,3) passes
// exactly through (9,0).
TEST(RectAndLine, BorderWithPulledInFarEdges) {
    const Rect r(0, 0, 10, 10);  // border corners (0,0) (9,0) (9,9) (0,9)
    struct Case {
        const char* what;
        Point p, q;
        bool hit;
    };
    const Case kCases[] = {
        {"p equals q on the border", Point(0, 0), Point(0, 0), false},
        {"p equals q inside", Point(5, 5), Point(5, 5), false},
        {"strictly inside", Point(2, 2), Point(7, 7), false},
        {"inside to outside", Point(5, 5), Point(15, 5), true},
        {"across", Point(-5, 5), Point(15, 5), true},
        {"outside", Point(11, -5), Point(11, 15), false},
        {"right edge is at 9", Point(9.5f, -5), Point(9.5f, 15), false},
        {"through corner B", Point(12, -3), Point(6, 3), true},
        {"through corner C", Point(12, 6), Point(6, 12), true},
        {"beside corner C", Point(12, 12), Point(12, 6), false},
        {"touching corner C", Point(12, 12), Point(9, 9), true},
        {"through corner D", Point(-3, 12), Point(3, 6), true},
    };
    for (const Case& c : kCases) EXPECT_EQ(MyAPI::RectAndLine(r, c.p, c.q), c.hit) << c.what;
}
