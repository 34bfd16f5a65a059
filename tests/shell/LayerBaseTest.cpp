#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/actions/Actions.h"
#include "platform/MyAPI.h"
#include "shell/LayerBase.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestHost.h"

namespace {

// A layer as the game's screens use it: adopts a finger at touch-down, follows it, and counts
// its own ended handling (which runs for cancelled touches too).
class FingerLayer : public LayerBase {
public:
    static FingerLayer* create() {
        auto* layer = new FingerLayer();
        layer->InitWithColor(eng::Color4B(0, 0, 0, 255));
        layer->SetTouchEnabled(true);
        layer->Autorelease();
        return layer;
    }
    void TouchesBegan(const eng::TouchSet& touches) override {
        if (eng::Touch* t = GetTouch(touches, true)) began.push_back(t->GetId());
    }
    void TouchesMoved(const eng::TouchSet& touches) override {
        if (eng::Touch* t = GetTouch(touches, false)) moved.push_back(t->GetId());
    }
    void TouchesEnded(const eng::TouchSet& touches) override {
        if (eng::Touch* t = GetTouch(touches, false)) ended.push_back(t->GetId());
        LayerBase::TouchesEnded(touches);
    }
    std::vector<int> began, moved, ended;
};

eng::TouchInput At(int id, float x, float y) {
    eng::TouchInput in;
    in.id = id;
    in.view = eng::Point(x, y);
    return in;
}

class LayerBaseTest : public ShellTest {};

}  // namespace

TEST_F(LayerBaseTest, FollowsOneFingerAtATime) {
    FingerLayer* layer = FingerLayer::create();
    RunScene(layer);
    eng::Director& d = eng::Director::Get();

    // Two fingers in one event on a free layer: the first is adopted, the second ignored for
    // its whole life, its end included.
    d.HandleTouchesBegin({At(0, 10, 10), At(1, 20, 20)});
    d.HandleTouchesMove({At(1, 25, 25)});
    d.HandleTouchesEnd({At(1, 25, 25)});
    EXPECT_EQ(layer->began, (std::vector<int>{0}));
    EXPECT_TRUE(layer->moved.empty());
    EXPECT_TRUE(layer->ended.empty());
    ASSERT_NE(layer->GetHeldTouch(), nullptr);
    EXPECT_EQ(layer->GetHeldTouch()->GetId(), 0);

    // A second finger going down while the first is held is not adopted.
    d.HandleTouchesBegin({At(2, 30, 30)});
    d.HandleTouchesMove({At(0, 12, 12), At(2, 31, 31)});
    EXPECT_EQ(layer->began, (std::vector<int>{0}));
    EXPECT_EQ(layer->moved, (std::vector<int>{0}));

    // A cancelled held touch frees the layer like an ended one, through the ended handling.
    d.HandleTouchesCancel({At(0, 12, 12)});
    EXPECT_EQ(layer->ended, (std::vector<int>{0}));
    EXPECT_EQ(layer->GetHeldTouch(), nullptr);
    d.HandleTouchesEnd({At(2, 31, 31)});  // never adopted: nothing
    EXPECT_EQ(layer->ended, (std::vector<int>{0}));

    d.HandleTouchesBegin({At(3, 40, 40)});
    EXPECT_EQ(layer->began, (std::vector<int>{0, 3}));
}

TEST_F(LayerBaseTest, GetTouchRules) {
    eng::RefPtr<FingerLayer> layer = FingerLayer::create();
    eng::RefPtr<eng::Touch> a = eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(0, eng::Point(1, 1)));
    eng::RefPtr<eng::Touch> b = eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(1, eng::Point(2, 2)));
    eng::TouchSet onlyA, onlyB, both, empty;
    onlyA.Add(a);
    onlyB.Add(b);
    both.Add(b);
    both.Add(a);

    EXPECT_EQ(layer->GetTouch(empty, true), nullptr);
    EXPECT_EQ(layer->GetTouch(onlyA, false), nullptr);  // without the flag nothing is adopted
    EXPECT_EQ(layer->GetTouch(onlyA, true), a.Get());
    EXPECT_EQ(layer->GetTouch(onlyB, true), nullptr);
    EXPECT_EQ(layer->GetTouch(both, true), a.Get());  // the held one, wherever it is in the set
    layer->LayerBase::TouchesEnded(onlyB);
    EXPECT_EQ(layer->GetHeldTouch(), a.Get());
    layer->LayerBase::TouchesEnded(both);
    EXPECT_EQ(layer->GetHeldTouch(), nullptr);
    EXPECT_EQ(layer->GetTouch(both, true), b.Get());  // free again: the first of the set
}

TEST_F(LayerBaseTest, AHeldFingerTheLayerNeverSawEndIsNotTakenForANewOne) {
    // The layer adopts a finger, then misses its end (it was not receiving touches); the engine
    // lets the finger go. New fingers, which may be made where the old one lived, are not it.
    eng::RefPtr<FingerLayer> layer = FingerLayer::create();
    {
        eng::RefPtr<eng::Touch> first = eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(0, eng::Point(1, 1)));
        eng::TouchSet set;
        set.Add(first);
        ASSERT_EQ(layer->GetTouch(set, true), first.Get());
    }
    for (int id = 1; id <= 8; ++id) {
        eng::RefPtr<eng::Touch> next = eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(id, eng::Point(2, 2)));
        eng::TouchSet set;
        set.Add(next);
        EXPECT_EQ(layer->GetTouch(set, false), nullptr) << id;
        EXPECT_EQ(layer->GetTouch(set, true), nullptr) << id;
    }
    ASSERT_NE(layer->GetHeldTouch(), nullptr);
    EXPECT_EQ(layer->GetHeldTouch()->GetId(), 0);
}

TEST_F(LayerBaseTest, BackKeyEndsTheApplication) {
    RunScene(FingerLayer::create());
    EXPECT_FALSE(eng::Director::Get().IsEnded());
    eng::Director::Get().HandleKeyBack();
    EXPECT_TRUE(eng::Director::Get().IsEnded());
}

TEST_F(LayerBaseTest, PlaySoundPlaysTheNumberedEffectInsideASequence) {
    // A host that plays effects and has nothing else.
    TestHost host;
    host.Has("PlayEffectAsync");
    FingerLayer* layer = FingerLayer::create();
    RunScene(layer);
    auto target = [layer](eng::Node* node, void* data) { layer->PlaySound(node, data); };
    layer->RunAction(
        eng::Sequence::create({eng::CallFuncND::create(target, new int(80)), eng::DelayTime::create(0.1f),
                               eng::CallFuncND::create(target, new int(5))}));
    Frames(2);
    EXPECT_EQ(host.Calls("PlayEffectAsync"), (std::vector<std::string>{"PlayEffectAsync(0,\"se80.ogg\")"}));
    Frames(10);
    EXPECT_EQ(host.Calls("PlayEffectAsync"), (std::vector<std::string>{"PlayEffectAsync(0,\"se80.ogg\")",
                                                                       "PlayEffectAsync(0,\"se05.ogg\")"}));
}

namespace {

class TweetLayer : public LayerBase {
public:
    static TweetLayer* create(std::vector<int>* results) {
        auto* layer = new TweetLayer();
        layer->m_results = results;
        layer->InitWithColor(eng::Color4B(0, 0, 0, 255));
        layer->Autorelease();
        return layer;
    }
    void SendTweetEnd(int result) override { m_results->push_back(result); }

private:
    std::vector<int>* m_results = nullptr;
};

}  // namespace

TEST_F(LayerBaseTest, ShareResultReachesTheLiveLayerBehindItsHandleOnly) {
    std::vector<int> first, second;
    TweetLayer* a = TweetLayer::create(&first);
    eng::RefPtr<TweetLayer> b(TweetLayer::create(&second));
    RunScene(a);
    ASSERT_NE(a->GetTweetHandle(), MyAPI::kNoHandle);
    ASSERT_NE(a->GetTweetHandle(), b->GetTweetHandle());

    // The host reports from its own thread; the layer hears it on the next frame.
    MyAPI::NativeSendTweetEnd(a->GetTweetHandle(), 1);
    EXPECT_TRUE(first.empty());
    Frames(1);
    EXPECT_EQ(first, std::vector<int>{1});
    EXPECT_TRUE(second.empty());

    // A handle whose layer is gone is ignored, and is not handed to a newer layer.
    int goneHandle = b->GetTweetHandle();
    b = nullptr;
    Frames(1);
    MyAPI::NativeSendTweetEnd(goneHandle, 1);
    Frames(1);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(first, std::vector<int>{1});
}
