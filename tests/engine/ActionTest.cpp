#include <algorithm>
#include <cmath>

#include "tests/engine/EngineFixture.h"

namespace {

using eng::Node;
using eng::Point;

class Actions : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_scene = RunScene();
        m_node = Node::create();
        m_scene->AddChild(m_node);
    }
    eng::Scene* m_scene = nullptr;
    Node* m_node = nullptr;
};

TEST_F(Actions, DelayThenCallHappensInTheFrameTheDelayEnds) {
    // -1 can't be a frame number, so a callback that never ran is told apart from one that ran in
    // the wrong frame.
    int calledAt = -1;
    int frame = 0;
    m_node->RunAction(eng::Sequence::create(
        {eng::DelayTime::create(0.5f), eng::CallFunc::create([&] { calledAt = frame; })}));
    // The callback reads frame by reference, so frames go one at a time. 0.5 s * 60 gives 30, and
    // the ten spare frames let a late call show its own number.
    for (frame = 1; frame <= 40; ++frame) Frames(1);
    EXPECT_EQ(calledAt, 30) << "0.5 s at 60 frames per second";
    EXPECT_EQ(m_node->GetNumberOfRunningActions(), 0u);
}

TEST_F(Actions, SequenceHandsLeftoverTimeToTheNextAction) {
    m_node->RunAction(eng::Sequence::create(
        {eng::MoveBy::create(0.1f, Point(10, 0)), eng::MoveBy::create(0.1f, Point(0, 10))}));
    // The first move uses 0.1 s of the 0.15 s, and the remaining 0.05 s is half of the second
    // move, hence y = 5. If the leftover were dropped, y would still be 0.
    Frames(1, 0.15f);
    EXPECT_FLOAT_EQ(m_node->GetPositionX(), 10);
    EXPECT_NEAR(m_node->GetPositionY(), 5, 1e-4) << "0.05 s of the frame went to the second move";
    Frames(1, 0.15f);
    EXPECT_EQ(m_node->GetPosition(), Point(10, 10));
    EXPECT_EQ(m_node->GetNumberOfRunningActions(), 0u);
}

// Each case: an action, and the end state read back after uneven frames.
struct EndCase {
    const char* name;
    // A factory rather than a ready action, so each action is created just before its own node
    // runs it, not while the table is built.
    std::function<eng::Action*()> make;
    std::function<void(Node*)> check;
};

TEST_F(Actions, IntervalActionsEndExactlyOnTheirTargetValues) {
    // The checks compare floats exactly on purpose: adding up start and difference can round to a
    // neighbour of 33.3f, so an action has to finish on the target value itself.
    const EndCase cases[] = {
        {"move to", [] { return eng::MoveTo::create(0.2f, Point(33.3f, -7.7f)); },
         [](Node* n) { EXPECT_EQ(n->GetPosition(), Point(33.3f, -7.7f)); }},
        {"scale to x/y", [] { return eng::ScaleTo::create(0.2f, 4.0f, 0.4f); },
         [](Node* n) {
             EXPECT_EQ(n->GetScaleX(), 4.0f);
             EXPECT_EQ(n->GetScaleY(), 0.4f);
         }},
        {"scale to uniform", [] { return eng::ScaleTo::create(0.2f, 2.4f); },
         [](Node* n) { EXPECT_EQ(n->GetScaleY(), 2.4f); }},
        {"rotate to", [] { return eng::RotateTo::create(0.2f, 30); },
         [](Node* n) { EXPECT_EQ(n->GetRotation(), 30.0f); }},
        {"fade to", [] { return eng::FadeTo::create(0.2f, 76); },
         [](Node* n) { EXPECT_EQ(n->GetOpacity(), 76); }},
        {"fade out", [] { return eng::FadeOut::create(0.2f); },
         [](Node* n) { EXPECT_EQ(n->GetOpacity(), 0); }},
        {"tint to", [] { return eng::TintTo::create(0.2f, 102, 51, 0); },
         [](Node* n) { EXPECT_EQ(n->GetColor(), eng::Color3B(102, 51, 0)); }},
        {"eased move", [] { return eng::EaseOut::create(eng::MoveTo::create(0.2f, Point(1.1f, 2.2f)), 2); },
         [](Node* n) { EXPECT_EQ(n->GetPosition(), Point(1.1f, 2.2f)); }},
        {"eased spawn",
         [] {
             return eng::EaseOut::create(
                 eng::Spawn::create({eng::FadeTo::create(0.2f, 255), eng::ScaleTo::create(0.2f, 2)}), 2);
         },
         [](Node* n) {
             EXPECT_EQ(n->GetOpacity(), 255);
             EXPECT_EQ(n->GetScale(), 2.0f);
         }},
    };
    for (const EndCase& c : cases) {
        Node* n = Node::create();
        // Starting values differ from the targets in the table, so an action that does nothing
        // fails its check.
        n->SetPosition(5, 5);
        n->SetOpacity(200);
        n->SetColor(eng::Color3B(10, 20, 30));
        m_scene->AddChild(n);
        n->RunAction(c.make());
        Frames(3, 0.07f);  // 0.21 s: the last frame overshoots
        // Adds the case name to failures from the checks below, which otherwise look alike for
        // every row.
        SCOPED_TRACE(c.name);
        c.check(n);
        EXPECT_EQ(n->GetNumberOfRunningActions(), 0u);
    }
}

TEST_F(Actions, SpawnRunsTogetherAndEndsWithTheLongest) {
    int done = 0;
    m_node->RunAction(eng::Sequence::create(
        {eng::Spawn::create({eng::MoveBy::create(0.1f, Point(10, 0)), eng::FadeTo::create(0.3f, 0)}),
         eng::CallFunc::create([&] { ++done; })}));
    // The move is finished but the fade is only a third through, so the spawn is still running and
    // the callback after it must wait.
    Frames(6);  // 0.1 s
    EXPECT_FLOAT_EQ(m_node->GetPositionX(), 10);
    EXPECT_GT(m_node->GetOpacity(), 0);
    EXPECT_EQ(done, 0);
    Frames(12);  // 0.3 s
    EXPECT_EQ(m_node->GetOpacity(), 0);
    EXPECT_EQ(done, 1);
}

TEST_F(Actions, EaseOutStartsFastAndLandsGently) {
    // With rate 2 the eased fraction is the square root of the time fraction: a quarter of the
    // time covers 50 of the 100 units, half the time about 70.7.
    m_node->RunAction(eng::EaseOut::create(eng::MoveBy::create(1, Point(100, 0)), 2));
    Frames(30);  // half time: sqrt(0.5) of the way
    EXPECT_NEAR(m_node->GetPositionX(), 5 * 0 + 100 * std::sqrt(0.5f), 0.05);
    Frames(30);
    EXPECT_FLOAT_EQ(m_node->GetPositionX(), 100);
}

TEST_F(Actions, RepeatForeverCarriesLeftoverIntoTheNextRound) {
    int rounds = 0;
    eng::Action* a = m_node->RunAction(eng::RepeatForever::create(eng::Sequence::create(
        {eng::MoveBy::create(0.1f, Point(1, 0)), eng::CallFunc::create([&] { ++rounds; })})));
    // Rounds last 0.1 s, so the totals 0.15, 0.30, 0.45 and 0.60 s complete 1, 3, 4 and 6 rounds.
    // Some frames must finish two rounds; losing the leftover would give fewer than 6.
    Frames(4, 0.15f);  // 0.6 s
    EXPECT_EQ(rounds, 6);
    EXPECT_NEAR(m_node->GetPositionX(), 6, 1e-4);
    // The repeat never finishes by itself, so it still counts as running until StopAction.
    EXPECT_EQ(m_node->GetNumberOfRunningActions(), 1u);
    m_node->StopAction(a);
    Frames(4, 0.15f);
    EXPECT_EQ(rounds, 6);
}

TEST_F(Actions, RotateForeverToAngleThenBackAtOnce) {
    m_node->RunAction(eng::RepeatForever::create(
        eng::Sequence::create({eng::RotateTo::create(1, 30), eng::RotateTo::create(0, 0)})));
    Frames(30);
    EXPECT_NEAR(m_node->GetRotation(), 15, 1e-3);
    Frames(30);
    EXPECT_NEAR(m_node->GetRotation(), 0, 1e-3) << "reached 30 and snapped back within the frame";
    // The turn back takes no time, so a round is exactly 1 s and this is a quarter into the second
    // one: 30 * 0.25 = 7.5.
    Frames(15);
    EXPECT_NEAR(m_node->GetRotation(), 7.5f, 1e-3);
}

TEST_F(Actions, CallsRunInSequenceOrderWithTheirNodeAndData) {
    std::vector<std::string> calls;
    // Passed by address, so it has to outlive the frame that runs the callback.
    int payload = 50;
    m_node->SetTag(9);
    m_node->RunAction(eng::Sequence::create({
        eng::CallFunc::create([&] { calls.push_back("plain"); }),
        eng::CallFuncN::create([&](Node* n) { calls.push_back("node " + std::to_string(n->GetTag())); }),
        eng::DelayTime::create(0),
        eng::CallFuncND::create(
            [&](Node* n, void* data) {
                calls.push_back("data " + std::to_string(*static_cast<int*>(data)) + " on " +
                                std::to_string(n->GetTag()));
            },
            &payload),
        eng::Hide::create(),
    }));
    // One frame is enough for the whole sequence because none of its steps, the zero delay
    // included, takes any time.
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"plain", "node 9", "data 50 on 9"}));
    EXPECT_FALSE(m_node->IsVisible());
}

TEST_F(Actions, RemoveSelfEndsTheSequenceAndTheNode) {
    int after = 0;
    // Counted after the node exists but before the actions do. Freeing only the actions would
    // bring the count back to this value, so the strict comparison below also needs the node gone.
    size_t live = eng::Ref::GetLiveCount();
    m_node->RunAction(eng::Sequence::create(
        {eng::DelayTime::create(0.1f), eng::RemoveSelf::create(), eng::CallFunc::create([&] { ++after; })}));
    // The node is destroyed during the frames below, so the pointer is cleared rather than left
    // dangling.
    m_node = nullptr;
    Frames(10);
    EXPECT_EQ(m_scene->GetChildrenCount(), 0u);
    EXPECT_EQ(after, 0) << "the node's actions stopped with its cleanup";
    EXPECT_LT(eng::Ref::GetLiveCount(), live) << "node and actions are gone";
}

TEST_F(Actions, ActionsWaitUntilTheNodeRunsAndStartedInAFrameStepFromTheNext) {
    eng::RefPtr<Node> loose(Node::create());  // kept: the frames below drain the pool
    loose->RunAction(eng::MoveBy::create(0.5f, Point(30, 0)));
    Frames(5);
    EXPECT_EQ(loose->GetPositionX(), 0) << "not in the running scene";
    m_scene->AddChild(loose);
    // 15 frames are 0.25 s, half of the move. Had the five frames outside the scene counted, x
    // would be 20.
    Frames(15);
    EXPECT_NEAR(loose->GetPositionX(), 15, 1e-3);

    // A move started by a callback in frame F gets its first time in frame F + 1.
    m_node->RunAction(
        eng::CallFunc::create([this] { m_node->RunAction(eng::MoveBy::create(1, Point(60, 0))); }));
    Frames(1);
    EXPECT_EQ(m_node->GetPositionX(), 0);
    Frames(1);
    EXPECT_NEAR(m_node->GetPositionX(), 1, 1e-4);
}

TEST_F(Actions, FadeInStartsFromTheCurrentOpacityAndRotateTakesTheShortWay) {
    m_node->SetOpacity(155);
    m_node->RunAction(eng::FadeIn::create(1));
    m_node->SetRotation(350);
    m_node->RunAction(eng::RotateTo::create(1, 10));
    Frames(30);
    // Halfway from 155 to 255. A fade that began at 0 would be near 127 here.
    EXPECT_EQ(m_node->GetOpacity(), 205);
    EXPECT_NEAR(m_node->GetRotation(), 360, 1e-3) << "350 -> 10 goes through 360, not back through 180";
    Frames(30);
    EXPECT_EQ(m_node->GetOpacity(), 255);
    // The turn passes through 360 and beyond, yet it ends on the requested 10, not on the
    // equivalent 370.
    EXPECT_EQ(m_node->GetRotation(), 10.0f);
}

// The short way round is at most half a turn: exactly 180 degrees either way is kept as it is,
// one degree more goes the other way. Half of a 1 s turn after one 0.5 s frame.
TEST_F(Actions, RotateToTurnsAtMostHalfATurnAndExactlyHalfKeepsItsSign) {
    struct Case {
        float from, to;
        float halfWay;
    } const cases[] = {
        {0, 180, 90},     {0, -180, -90}, {0, 179, 89.5f}, {0, 181, -89.5f},
        {0, -181, 89.5f}, {10, 190, 100}, {10, -170, -80}, {10, 191, -79.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Node* n = Node::create();
        n->SetRotation(c.from);
        m_scene->AddChild(n);
        n->RunAction(eng::RotateTo::create(1, c.to));
        Frames(1, 0.5f);
        EXPECT_FLOAT_EQ(n->GetRotation(), c.halfWay);
        Frames(1, 0.5f);
        EXPECT_FLOAT_EQ(n->GetRotation(), c.to);
    }
}

// A repeated round that ends exactly at the end of a frame starts its next round in the next
// frame; one that ends inside a frame starts the next round with the time left in the same frame.
// The rounds here begin with a call, so the calls count the rounds begun.
TEST_F(Actions, RepeatForeverBeginsTheNextRoundInTheSameFrameOnlyWithTimeLeft) {
    struct Case {
        float frame;  // seconds a frame; each round is a call then 0.5 s
        int frames;
        int calls;
    } const cases[] = {
        {0.5f, 1, 1},   {0.5f, 4, 4},    // rounds end exactly with their frames
        {0.25f, 2, 1},  {0.25f, 3, 2},   // two frames a round
        {0.625f, 1, 2}, {0.625f, 3, 4},  // time left over: the next round begins at once
        {0.625f, 4, 5},                  // 2.5 s: the fifth round ends with the frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.frame << " s");
        int calls = 0;
        Node* n = Node::create();
        m_scene->AddChild(n);
        n->RunAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::CallFunc::create([&] { ++calls; }), eng::DelayTime::create(0.5f)})));
        Frames(c.frames, c.frame);
        EXPECT_EQ(calls, c.calls);
        n->RemoveFromParent();
    }
}

TEST_F(Actions, StopActionByTagAndStopAll) {
    eng::Action* a = eng::MoveBy::create(1, Point(10, 0));
    a->SetTag(3);
    m_node->RunAction(a);
    m_node->RunAction(eng::FadeOut::create(1));
    EXPECT_EQ(m_node->GetActionByTag(3), a);
    m_node->StopActionByTag(3);
    EXPECT_EQ(m_node->GetNumberOfRunningActions(), 1u);
    m_node->StopAllActions();
    // Both actions were stopped before any frame ran, so position and opacity must still hold
    // their initial values.
    Frames(10);
    EXPECT_EQ(m_node->GetPositionX(), 0);
    EXPECT_EQ(m_node->GetOpacity(), 255);
}

}  // namespace

namespace {

using eng::Node;
using eng::Point;

class ActionLifetimes : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_scene = RunScene();
        m_node = Node::create();
        m_scene->AddChild(m_node);
    }
    eng::Scene* m_scene = nullptr;
    Node* m_node = nullptr;
};

// A callback that lets go of actions while the frame is stepping them: the one stopping, the
// ones after it in the same frame, and repeats and eases nested inside. Each is then held only
// by the node, so it must live until the step is over (run under the address sanitizer too).
TEST_F(ActionLifetimes, ActionsStoppedFromACallbackDuringTheirFrameAreNotSteppedOrFreedEarly) {
    // Action 1 adds 1 and action 3 adds 100, so the sum shows which callbacks ran: 101 means each
    // ran once.
    int calls = 0;
    // 1: a repeated sequence whose callback stops every action of the node, itself included.
    m_node->RunAction(eng::RepeatForever::create(
        eng::Sequence::create({eng::DelayTime::create(0.05f), eng::CallFunc::create([&] {
                                   ++calls;
                                   m_node->StopAllActions();
                               })})));
    // 2 and 3: stepped after it in the same frame, unless stopped first.
    m_node->RunAction(
        eng::RepeatForever::create(eng::EaseOut::create(eng::MoveBy::create(1, Point(60, 0)), 2)));
    m_node->RunAction(
        eng::Sequence::create({eng::DelayTime::create(0.01f), eng::CallFunc::create([&] { calls += 100; })}));
    // Taken with all the actions alive, so a lower count at the end shows that stopped ones were
    // freed.
    const size_t live = eng::Ref::GetLiveCount();
    Frames(1);  // 1/60 s: the short delay of action 3 ends, action 1 still waits
    EXPECT_EQ(calls, 100);
    const float x = m_node->GetPositionX();
    EXPECT_GT(x, 0);
    // Action 1's 0.05 s delay ends at frame 3 in total, and the fourth frame leaves room for
    // rounding.
    Frames(3);  // action 1's callback runs and stops everything, action 2 included
    EXPECT_EQ(calls, 101);
    EXPECT_EQ(m_node->GetNumberOfRunningActions(), 0u);
    // Read back instead of computed, as the exact stopping frame may depend on that rounding.
    const float stoppedAt = m_node->GetPositionX();
    Frames(10);
    EXPECT_EQ(calls, 101) << "a stopped repeat does not come back";
    EXPECT_EQ(m_node->GetPositionX(), stoppedAt);
    EXPECT_LT(eng::Ref::GetLiveCount(), live) << "the stopped actions are released after their frame";
}

TEST_F(ActionLifetimes, AnActionStoppingItselfFromItsOwnCallbackEndsCleanly) {
    // Captured by reference because the pointer is known only once RunAction returns. This relies
    // on the callback first running inside Frames, when self is already set.
    eng::Action* self = nullptr;
    int after = 0;
    self = m_node->RunAction(eng::Sequence::create(
        {eng::CallFunc::create([&] { m_node->StopAction(self); }), eng::CallFunc::create([&] { ++after; })}));
    // The second frame would reveal a remaining callback that ran late instead of being dropped.
    Frames(2);
    EXPECT_EQ(after, 0) << "the rest of a stopped sequence does not run";
    EXPECT_EQ(m_node->GetNumberOfRunningActions(), 0u);
}

// Counts its steps, never ends.
class CountSteps : public eng::Action {
public:
    explicit CountSteps(int* count) : m_count(count) {}
    bool IsDone() const override { return false; }
    float Advance(float) override {
        ++*m_count;
        return 0;
    }

private:
    int* m_count;
};

// Nodes destroyed while the frame steps actions: the manager holds no reference to its targets,
// so a node whose last owner lets go in a callback is freed there and then. Neither the node nor
// its actions may be touched afterwards (run under the address sanitizer too), and nothing of a
// destroyed node runs again.
TEST_F(ActionLifetimes, NodesDestroyedByACallbackDuringTheFrameAreNotSteppedAgain) {
    struct Case {
        const char* what;
        int killer;                // the node whose callback removes
        std::vector<int> victims;  // the nodes it removes from the scene, their only owner
    };
    const Case kCases[] = {
        {"a node removing itself", 1, {1}},
        {"a node removing one stepped after it", 0, {2}},
        {"a node removing one stepped before it", 2, {0}},
        {"a node removing itself and every other", 1, {0, 1, 2}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        m_scene->RemoveAllChildren();
        Frames(1);
        const size_t liveBefore = eng::Ref::GetLiveCount();
        Node* nodes[3];
        int steps[3] = {0, 0, 0};
        int afterKill = 0;
        for (Node*& n : nodes) {
            n = Node::create();
            m_scene->AddChild(n);
        }
        Frames(1);  // the pool lets go: the scene is each node's only owner
        auto gone = [&c](int i) {
            return std::find(c.victims.begin(), c.victims.end(), i) != c.victims.end();
        };
        for (int i = 0; i < 3; ++i) {
            if (i == c.killer) {
                nodes[i]->RunAction(eng::Sequence::create({eng::CallFunc::create([&] {
                                                               for (int v : c.victims)
                                                                   m_scene->RemoveChild(nodes[v]);
                                                           }),
                                                           eng::CallFunc::create([&] { ++afterKill; })}));
            }
            // After the killer's sequence in its node's list: a step here after the node went
            // would be counted.
            nodes[i]->RunAction(eng::MakeAutoreleased<CountSteps>(&steps[i]));
        }
        Frames(1);
        EXPECT_EQ(afterKill, gone(c.killer) ? 0 : 1)
            << "the rest of the sequence runs only if its node lives";
        for (int i = 0; i < 3; ++i) {
            const int expected = gone(i) ? (i < c.killer ? 1 : 0) : 1;
            EXPECT_EQ(steps[i], expected) << "node " << i << " in the frame";
        }
        int before[3];
        std::copy(steps, steps + 3, before);
        Frames(3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(steps[i], before[i] + (gone(i) ? 0 : 3)) << "node " << i << " after";
        EXPECT_EQ(m_scene->GetChildrenCount(), 3 - c.victims.size());
        m_scene->RemoveAllChildren();
        Frames(1);
        EXPECT_EQ(eng::Ref::GetLiveCount(), liveBefore) << "nodes and actions are all freed";
    }
}

}  // namespace
