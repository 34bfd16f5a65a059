/*
 * Builds small node trees and checks child and draw order, transforms, scheduling, cleanup on
 * removal, the JSON dump and label sizes. Tests of order and geometry read free-standing nodes
 * directly, while those of drawing and scheduling put nodes in a running scene and advance frames,
 * since that is when draw commands are gathered and callbacks run. NodeTree is another name for
 * the shared fixture, so the director is reset around each test. Nodes come from the autorelease
 * pool, so one that must survive a frame outside a tree needs its own reference.
 */
#include <cmath>

#include "tests/engine/EngineFixture.h"

namespace {

using eng::Node;
using eng::Point;
using eng::Rect;
using eng::Size;

using NodeTree = EngineTest;

// Reads the children in their stored order, so the tests see the sorting itself rather than its
// effect on drawing.
std::vector<int> TagsOf(const Node* parent) {
    std::vector<int> tags;
    for (const auto& child : parent->GetChildren()) tags.push_back(child->GetTag());
    return tags;
}

// The arguments after the node are z and tag. Tags are numbered in order of insertion, so 4, 2, 5,
// 1, 3 reads as z -1, then 0 twice, then 5 twice, with ties in insertion order.
TEST_F(NodeTree, ChildrenOrderedByZThenInsertion) {
    Node* parent = Node::create();
    parent->AddChild(Node::create(), 5, 1);
    parent->AddChild(Node::create(), 0, 2);
    parent->AddChild(Node::create(), 5, 3);
    parent->AddChild(Node::create(), -1, 4);
    parent->AddChild(Node::create(), 0, 5);
    EXPECT_EQ(TagsOf(parent), (std::vector<int>{4, 2, 5, 1, 3}));
    // Reordering counts as a new insertion: it goes behind the others of its new z.
    parent->GetChildByTag(1)->SetZOrder(0);
    // The list looks the same although tag 1 moved from z 5 to 0: it was first of the fives and is
    // now last of the zeros.
    EXPECT_EQ(TagsOf(parent), (std::vector<int>{4, 2, 5, 1, 3}));
    // Tag 2 joins z 5 behind tag 3, although it was inserted earlier.
    parent->GetChildByTag(2)->SetZOrder(5);
    EXPECT_EQ(TagsOf(parent), (std::vector<int>{4, 5, 1, 3, 2}));
    EXPECT_EQ(parent->GetChildByTag(42), nullptr);
    parent->RemoveChildByTag(5);
    EXPECT_EQ(TagsOf(parent), (std::vector<int>{4, 1, 3, 2}));
}

// The red channel serves as an identity for each layer, so the draw list can be compared as plain
// numbers.
TEST_F(NodeTree, DrawOrderPutsNegativeZBehindTheParentAndSkipsHiddenSubtrees) {
    eng::Scene* scene = RunScene();
    eng::ColorLayer* back = eng::ColorLayer::create(eng::Color4B(1, 0, 0, 255));
    eng::ColorLayer* front = eng::ColorLayer::create(eng::Color4B(2, 0, 0, 255));
    eng::ColorLayer* under = eng::ColorLayer::create(eng::Color4B(3, 0, 0, 255));
    eng::ColorLayer* hidden = eng::ColorLayer::create(eng::Color4B(4, 0, 0, 255));
    scene->AddChild(back, 0);
    back->AddChild(front, 1);
    back->AddChild(under, -1);
    scene->AddChild(hidden, 9);
    hidden->AddChild(eng::ColorLayer::create(eng::Color4B(5, 0, 0, 255)));
    // Hiding the parent must also drop its child with red 5, which is not hidden itself.
    hidden->SetVisible(false);
    Frames(1);
    std::vector<int> reds;
    for (const auto& cmd : eng::Director::Get().GetDrawList().commands) reds.push_back(cmd.color.r);
    // The child at z -1 comes before its parent, the one at z 1 after it. The scene adds no
    // command of its own.
    EXPECT_EQ(reds, (std::vector<int>{3, 1, 2}));
}

struct BoxCase {
    const char* name;
    Point position, anchor;
    float scaleX, scaleY, rotation;
    Rect expected;
};

TEST_F(NodeTree, BoundingBoxFollowsPositionAnchorScaleAndClockwiseRotation) {
    // The content is 40 x 20 in each row, and the origin is the position minus the anchor times
    // the scaled size. In the first row that is 100 - 0.5 * 80 = 60 and 100 - 0.5 * 40 = 80. In
    // the last, the clockwise turn sends (40, 0) to (0, -40) and (0, 20) to (20, 0), so the box
    // lies below the corner and its sides swap.
    const BoxCase cases[] = {
        {"anchor centre, scale 2", {100, 100}, {0.5f, 0.5f}, 2, 2, 0, {60, 80, 80, 40}},
        {"anchor corner, scale 2", {100, 100}, {0, 0}, 2, 2, 0, {100, 100, 80, 40}},
        {"anchor top right", {100, 100}, {1, 1}, 1, 1, 0, {60, 80, 40, 20}},
        {"scale x only", {0, 0}, {0, 0}, 3, 1, 0, {0, 0, 120, 20}},
        {"quarter turn about the corner", {0, 0}, {0, 0}, 1, 1, 90, {0, -40, 20, 40}},
    };
    for (const BoxCase& c : cases) {
        Node* n = Node::create();
        n->SetContentSize(Size(40, 20));
        n->SetPosition(c.position);
        n->SetAnchorPoint(c.anchor);
        n->SetScaleX(c.scaleX);
        n->SetScaleY(c.scaleY);
        n->SetRotation(c.rotation);
        Rect r = n->BoundingBox();
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-3) << c.name;
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-3) << c.name;
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-3) << c.name;
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-3) << c.name;
    }
}

TEST_F(NodeTree, WorldConversionRoundTripsThroughNestedTransforms) {
    Node* outer = Node::create();
    Node* inner = Node::create();
    outer->AddChild(inner);
    outer->SetPosition(50, 60);
    outer->SetScale(2);
    inner->SetPosition(10, 0);
    inner->SetRotation(90);
    // Local (1, 0) in inner: rotated clockwise to (0, -1), moved to (10, -1), doubled, moved.
    Point world = inner->ConvertToWorldSpace(Point(1, 0));
    // Doubling (10, -1) gives (20, -2), and the outer position (50, 60) makes it (70, 58).
    // Applying the position before the scale would give another point.
    EXPECT_NEAR(world.x, 70, 1e-4);
    EXPECT_NEAR(world.y, 58, 1e-4);
    Point back = inner->ConvertToNodeSpace(world);
    EXPECT_NEAR(back.x, 1, 1e-4);
    EXPECT_NEAR(back.y, 0, 1e-4);
}

TEST_F(NodeTree, LayerPositionIsItsCornerWhateverTheAnchor) {
    eng::Layer* layer = eng::Layer::create();
    EXPECT_EQ(layer->GetContentSize(), Size(320, 480));
    // If the layer were placed by its centre, the corner would be at (-150, -220) instead.
    layer->SetPosition(10, 20);
    Rect r = layer->BoundingBox();
    EXPECT_FLOAT_EQ(r.origin.x, 10);
    EXPECT_FLOAT_EQ(r.origin.y, 20);
}

TEST_F(NodeTree, RectContainsIsInclusiveOnAllEdges) {
    // The arguments are origin and size, so the far corner is (10 + 30, 20 + 40) = (40, 60).
    Rect r(10, 20, 30, 40);
    EXPECT_TRUE(r.ContainsPoint(Point(10, 20)));
    EXPECT_TRUE(r.ContainsPoint(Point(40, 60)));
    EXPECT_FALSE(r.ContainsPoint(Point(40.01f, 60)));
    EXPECT_FALSE(r.ContainsPoint(Point(10, 19.99f)));
    EXPECT_TRUE(r.IntersectsRect(Rect(40, 60, 5, 5))) << "touching corners intersect";
    EXPECT_FALSE(r.IntersectsRect(Rect(41, 60, 5, 5)));
}

// A node that counts its ticks, to see when the scheduler runs it.
struct Ticker : Node {
    int ticks = 0;
    float total = 0;
    void tick(float dt) override {
        ++ticks;
        total += dt;
    }
};

TEST_F(NodeTree, ScheduledStepsRunOnlyWhileTheNodeIsInTheRunningScene) {
    eng::Scene* scene = RunScene();
    // The handle is needed because the first frames run while the node is outside the scene; the
    // pool would otherwise destroy it at the end of the first one.
    eng::RefPtr<Ticker> t(eng::MakeAutoreleased<Ticker>());
    // Scheduling before the node is in a scene is allowed: the request is kept and starts to count
    // once the node is added.
    t->ScheduleTick();
    Frames(2);
    EXPECT_EQ(t->ticks, 0) << "not in the scene yet";
    scene->AddChild(t);
    Frames(3);
    EXPECT_EQ(t->ticks, 3);
    t->RemoveFromParent(false);  // without cleanup: waits, keeps its schedule
    Frames(2);
    EXPECT_EQ(t->ticks, 3);
    scene->AddChild(t);
    Frames(1);
    EXPECT_EQ(t->ticks, 4);
    t->RemoveFromParent(true);  // with cleanup: unscheduled for good
    EXPECT_FALSE(t->IsTickScheduled());
    // Adding the node again does not bring the schedule back, so the count stays at 4.
    scene->AddChild(t);
    Frames(2);
    EXPECT_EQ(t->ticks, 4);
}

TEST_F(NodeTree, IntervalCallbackFiresWithTheGatheredTime) {
    eng::Scene* scene = RunScene();
    std::vector<float> calls;
    // The callback gets the time gathered since it last fired, about 0.1, not the 1/60 of the
    // current frame. Six frames make an interval, so twelve give two calls.
    scene->Schedule([&](float dt) { calls.push_back(dt); }, 0.1f, "every-tenth");
    Frames(12);  // 0.2 s
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NEAR(calls[0], 0.1f, 1e-4);
    scene->Unschedule("every-tenth");
    Frames(12);
    EXPECT_EQ(calls.size(), 2u);
}

// An interval of whole frames fires on its last frame, although float sums of the frame times
// fall short of it (60 x float(1/60) < 1; at 2 s and beyond by more than any small tolerance).
TEST_F(NodeTree, IntervalOfWholeFramesFiresOnItsLastFrame) {
    struct Case {
        float interval;
        int frames;
    };
    const Case kCases[] = {{0.5f, 30}, {1.0f, 60}, {2.0f, 120}, {10.0f, 600}};
    eng::Scene* scene = RunScene();
    Frames(1);  // the scene is under way
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.interval);
        int calls = 0;
        scene->Schedule([&](float) { ++calls; }, c.interval, "interval");
        // For 0.5 s this is 29 silent frames, and the 30th must fire. Checking both sides catches
        // a tolerance that is too small as well as one that is too large.
        Frames(c.frames - 1);
        EXPECT_EQ(calls, 0) << "one frame early";
        Frames(1);
        EXPECT_EQ(calls, 1) << "on the interval's last frame";
        // The callback refers to the calls variable of this pass, so it must be gone before the
        // pass ends; this also frees the key for the next case.
        scene->Unschedule("interval");
    }
}

TEST_F(NodeTree, CleanupOnRemovalStopsActionsOfTheWholeSubtree) {
    eng::Scene* scene = RunScene();
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->AddChild(child);
    scene->AddChild(parent);
    // The action sits on the grandchild while the parent is what gets removed, so the test fails
    // if cleanup stops at the removed node.
    child->RunAction(eng::MoveBy::create(1, Point(10, 0)));
    // Keeps the child readable whatever the removal releases.
    eng::RefPtr<Node> keep(child);
    parent->RemoveFromParent();
    EXPECT_EQ(child->GetNumberOfRunningActions(), 0u);
    // Zero targets shows that the manager dropped its entry rather than just pausing it.
    EXPECT_EQ(eng::Director::Get().GetActionManager().GetTargetCount(), 0u);
}

TEST_F(NodeTree, DumpWritesEveryNodeWithItsFieldsAndChildren) {
    eng::Scene* scene = eng::Scene::create();
    eng::Label* label = eng::Label::create("Hi \"there\"", "Arial", 16, Size(100, 20));
    label->SetTag(7);
    label->SetPosition(160, 240);
    label->SetOpacity(128);
    label->SetColor(eng::Color3B(1, 2, 3));
    scene->AddChild(label, 3);
    eng::DumpWriter w;
    // The scene was never run, so a dump needs neither the director nor a frame.
    scene->WriteDump(w);
    const std::string& json = w.Str();
    EXPECT_EQ(json.find("{\"type\":\"eng::Scene\""), 0u) << json;
    // Matched as one piece, so the order of the fields counts as well as their values, and whole
    // numbers must appear without a decimal point.
    EXPECT_NE(json.find("\"type\":\"eng::Label\",\"tag\":7,\"x\":160,\"y\":240,\"z\":3,\"visible\":true,"
                        "\"opacity\":128,\"color\":[1,2,3]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"text\":\"Hi \\\"there\\\"\""), std::string::npos) << json;
    // A node without children still writes the key with an empty array, as the label does here.
    EXPECT_NE(json.find("\"children\":[]"), std::string::npos) << json;
    // Pretty output carries the same content.
    eng::DumpWriter pretty(true);
    scene->WriteDump(pretty);
    EXPECT_NE(pretty.Str().find("\n  \"children\": ["), std::string::npos) << pretty.Str();
}

TEST_F(NodeTree, LabelWithoutABoxIsSizedToItsText) {
    eng::Label* boxed = eng::Label::create("abcd", "Arial", 16, Size(200, 30));
    EXPECT_EQ(boxed->GetContentSize(), Size(200, 30));
    eng::Label* fitted = eng::Label::create("abcd", "Arial", 16);
    Size s = fitted->GetContentSize();
    fitted->SetString("abcdabcd");
    EXPECT_GT(s.width, 0);
    // Compares a ratio instead of a fixed width, so the test does not depend on the measure of one
    // character: twice the text is twice as wide and just as high.
    EXPECT_FLOAT_EQ(fitted->GetContentSize().width, 2 * s.width);
    EXPECT_FLOAT_EQ(fitted->GetContentSize().height, s.height);
}

}  // namespace
