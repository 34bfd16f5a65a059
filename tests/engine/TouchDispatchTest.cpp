/*
 * Feeds touch and key events to the Director by hand and checks what the layers of the running
 * scene receive. A recording layer logs each delivered set and can then run a hook, which lets a
 * test note the order of delivery or change the scene in the middle of an event. Input points are
 * in UI coordinates with y down, while the recorded ones are in GL coordinates with y up. The
 * dispatcher's count of active touches shows whether finished touches are forgotten.
 */
#include "tests/engine/EngineFixture.h"

namespace {

using eng::Director;
using eng::Point;
using eng::Touch;
using eng::TouchInput;
using eng::TouchSet;

// Records every delivery: phase, and the ids and touch objects of the set in order.
struct Delivery {
    std::string phase;
    std::vector<int> ids;
    // Kept only to compare identity. A touch may be gone once its finger is up, so these pointers
    // must not be followed later.
    std::vector<const Touch*> touches;
    // Copied at delivery, because the same Touch object serves the later events and its location
    // changes with them.
    std::vector<Point> gl;
};

struct RecordingLayer : eng::Layer {
    RecordingLayer() {
        // Done in the constructor so that a layer from MakeAutoreleased is ready to listen as soon
        // as it enters a scene.
        Init();
        SetTouchEnabled(true);
    }
    void Record(const char* phase, const TouchSet& set) {
        Delivery d{phase, {}, {}, {}};
        for (Touch* t : set) {
            d.ids.push_back(t->GetId());
            d.touches.push_back(t);
            d.gl.push_back(t->GetLocation());
        }
        log.push_back(d);
        // Runs after the entry is logged, so a hook that alters the scene cannot lose the current
        // delivery. An empty hook is skipped, since calling an empty std::function throws.
        if (onDelivery) onDelivery();
    }
    void TouchesBegan(const TouchSet& s) override { Record("began", s); }
    void TouchesMoved(const TouchSet& s) override { Record("moved", s); }
    void TouchesEnded(const TouchSet& s) override { Record("ended", s); }
    void TouchesCancelled(const TouchSet& s) override { Record("cancelled", s); }
    std::vector<Delivery> log;
    std::function<void()> onDelivery;
};

class TouchDispatch : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_layer = eng::MakeAutoreleased<RecordingLayer>();
        RunScene(m_layer);
    }
    // Not an owning pointer: the running scene keeps the layer alive, so a test that replaces the
    // scene needs its own reference.
    RecordingLayer* m_layer = nullptr;
};

TEST_F(TouchDispatch, OneTouchKeepsItsIdentityFromDownToUp) {
    Director& d = Director::Get();
    d.HandleTouchesBegin({{0, Point(100, 400)}});
    d.HandleTouchesMove({{0, Point(110, 390)}});
    d.HandleTouchesEnd({{0, Point(120, 380)}});
    ASSERT_EQ(m_layer->log.size(), 3u);
    EXPECT_EQ(m_layer->log[0].phase, "began");
    EXPECT_EQ(m_layer->log[2].phase, "ended");
    EXPECT_EQ(m_layer->log[0].touches[0], m_layer->log[1].touches[0]);
    EXPECT_EQ(m_layer->log[1].touches[0], m_layer->log[2].touches[0]);
    EXPECT_EQ(m_layer->log[0].gl[0], Point(100, 80)) << "UI (100, 400) is GL (100, 80)";
    // With a screen height of 480, 480 - 380 gives 100.
    EXPECT_EQ(m_layer->log[2].gl[0], Point(120, 100));
    EXPECT_EQ(d.GetTouchDispatcher().GetActiveTouchCount(), 0u);
}

TEST_F(TouchDispatch, TouchesOfOneEventArriveAsOneSetInTheEventsOrder) {
    Director& d = Director::Get();
    d.HandleTouchesBegin({{5, Point(1, 1)}, {2, Point(2, 2)}, {9, Point(3, 3)}});
    ASSERT_EQ(m_layer->log.size(), 1u);
    // The ids follow neither numeric order nor any sorting, so only the event's own order can
    // produce this list.
    EXPECT_EQ(m_layer->log[0].ids, (std::vector<int>{5, 2, 9}));
    d.HandleTouchesEnd({{9, Point(3, 3)}, {5, Point(1, 1)}});
    EXPECT_EQ(m_layer->log[1].ids, (std::vector<int>{9, 5}));
    // Fingers 9 and 5 are up, and finger 2 is still down.
    EXPECT_EQ(d.GetTouchDispatcher().GetActiveTouchCount(), 1u);
}

TEST_F(TouchDispatch, SecondFingerIsItsOwnTouchAndTheFirstStaysTheSame) {
    Director& d = Director::Get();
    d.HandleTouchesBegin({{0, Point(10, 10)}});
    d.HandleTouchesBegin({{1, Point(200, 200)}});
    d.HandleTouchesMove({{0, Point(20, 10)}});
    d.HandleTouchesEnd({{1, Point(200, 200)}});
    d.HandleTouchesEnd({{0, Point(30, 10)}});
    ASSERT_EQ(m_layer->log.size(), 5u);
    const Touch* first = m_layer->log[0].touches[0];
    const Touch* second = m_layer->log[1].touches[0];
    // Both fingers are down at this point, so equal pointers would mean one shared object and not
    // a reused address.
    EXPECT_NE(first, second);
    EXPECT_EQ(m_layer->log[2].touches[0], first);
    EXPECT_EQ(m_layer->log[3].touches[0], second);
    EXPECT_EQ(m_layer->log[4].touches[0], first);
    EXPECT_EQ(m_layer->log[1].ids, (std::vector<int>{1}));
}

TEST_F(TouchDispatch, EventsForIdsThatAreNotDownAreDropped) {
    Director& d = Director::Get();
    d.HandleTouchesMove({{3, Point(1, 1)}});
    d.HandleTouchesEnd({{3, Point(1, 1)}});
    d.HandleTouchesBegin({{3, Point(1, 1)}});
    d.HandleTouchesBegin({{3, Point(9, 9)}});  // already down
    d.HandleTouchesCancel({{3, Point(2, 2)}});
    // Only the first begin and the cancel get through. The move and end come before the id is
    // down, and the second begin finds it down already.
    ASSERT_EQ(m_layer->log.size(), 2u);
    EXPECT_EQ(m_layer->log[0].phase, "began");
    EXPECT_EQ(m_layer->log[1].phase, "cancelled");
    EXPECT_EQ(d.GetTouchDispatcher().GetActiveTouchCount(), 0u);
}

TEST_F(TouchDispatch, OnlyEnabledLayersOfTheRunningSceneHearInTheOrderTheyEntered) {
    Director& d = Director::Get();
    auto* inner = eng::MakeAutoreleased<RecordingLayer>();
    auto* deaf = eng::MakeAutoreleased<RecordingLayer>();
    deaf->SetTouchEnabled(false);
    m_layer->AddChild(inner);
    m_layer->AddChild(deaf);
    std::vector<std::string> order;
    m_layer->onDelivery = [&] { order.push_back("outer"); };
    inner->onDelivery = [&] { order.push_back("inner"); };
    d.HandleTouchesBegin({{0, Point(1, 1)}});
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_TRUE(deaf->log.empty());
    // A layer taken out while another handles the event does not hear it any more.
    m_layer->onDelivery = [&] { inner->RemoveFromParent(); };
    // Leaving the parent gives up the parent's reference, and inner->log is still read after that.
    eng::RefPtr<RecordingLayer> keep(inner);
    d.HandleTouchesEnd({{0, Point(1, 1)}});
    // The one entry is the earlier begin. The outer layer hears the end first and removes this one
    // before its turn.
    EXPECT_EQ(inner->log.size(), 1u);
    // Layers of a scene that is not running hear nothing.
    eng::RefPtr<RecordingLayer> keepOuter(m_layer);  // the replaced scene lets go of it
    d.ReplaceScene(eng::Scene::create());
    // Runs a frame between the request and the next touch, so that the new scene is the running
    // one by then.
    Frames(1);
    d.HandleTouchesBegin({{1, Point(1, 1)}});
    // Still the begin and end of touch 0; touch 1 adds nothing.
    EXPECT_EQ(m_layer->log.size(), 2u);
}

TEST_F(TouchDispatch, BackAndMenuKeysReachKeypadEnabledLayers) {
    struct KeyLayer : eng::Layer {
        void KeyBackClicked() override { keys += "B"; }
        void KeyMenuClicked() override { keys += "M"; }
        std::string keys;
    };
    auto* keyed = eng::MakeAutoreleased<KeyLayer>();
    keyed->SetKeypadEnabled(true);
    // Never enabled, so it shows that keypad input is off by default.
    auto* plain = eng::MakeAutoreleased<KeyLayer>();
    m_layer->AddChild(keyed);
    m_layer->AddChild(plain);
    Director::Get().HandleKeyBack();
    Director::Get().HandleKeyMenu();
    EXPECT_EQ(keyed->keys, "BM");
    EXPECT_EQ(plain->keys, "");
}

}  // namespace
