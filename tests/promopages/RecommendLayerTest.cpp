// The recommend popup: filled a quarter second in with one eligible app (the newest half of the
// time), the "new" message for the catalogue's last app, and the click report and store opening
// for a touch that begins and ends on the same picture.
#include <set>

#include "promo/RecommendLayer.h"
#include "tests/promopages/PromoPagesFixture.h"

// Drives the popup layer against a catalogue written to disk and a recording host, then reads back
// its children, texture names and recorded calls. A test loads the catalogue and sets any
// installed packages before the layer fills, since both decide which app can come up. Time moves
// by hand: one director frame runs the actions and one tick of the same length runs the layer's
// own clock. At 1/60 s a step, 14 steps (0.233 s) stop just short of a quarter second and 16
// (0.267 s) go just past it.
class RecommendLayerTest : public PromoPagesTest {
protected:
    // The reset must come before create, because it drains the release pool and would take a new
    // layer that no scene holds yet. The returned pointer is kept alive by the running scene, so
    // it is good only until the next call or reset.
    RecommendLayer* MakeFilled() {
        FreshDirector();
        RecommendLayer* layer = RecommendLayer::create();
        Run(layer);
        for (int i = 0; i < 16; ++i) {
            Frames(1);
            layer->tick(kFrame);
        }
        EXPECT_EQ(layer->GetState(), RecommendLayer::kStateIdle);
        return layer;
    }
    static void Step(RecommendLayer* layer, int frames) {
        for (int i = 0; i < frames; ++i) {
            Frames(1);
            layer->tick(kFrame);
        }
    }
};

// Both apps are installed, so no candidate is left, yet the layer must still reach idle. The touch
// lands where the icon would be, and 30 steps (0.5 s) outlast the store delay, so a late opening
// would be caught too.
TEST_F(RecommendLayerTest, NothingShownWithoutEligibleAppsAndTouchesDoNothing) {
    Catalogue(Apps(2));
    m_host.installed = {Package("001"), Package("002")};
    RecommendLayer* layer = MakeFilled();
    EXPECT_EQ(layer->GetChildrenCount(), 0u);
    layer->ToucheBegan(eng::Point(28, 28));
    layer->ToucheEnded(eng::Point(28, 28));
    Step(layer, 30);
    EXPECT_TRUE(m_clicks.empty());
    EXPECT_TRUE(m_host.Calls("OpenURL").empty());
}

TEST_F(RecommendLayerTest, FillsAfterAQuarterSecondWithShadowIconAndMessage) {
    Catalogue(Apps(1));
    FreshDirector();
    RecommendLayer* layer = RecommendLayer::create();
    Run(layer);
    Step(layer, 14);
    EXPECT_EQ(layer->GetState(), RecommendLayer::kStateInitWait);
    EXPECT_EQ(layer->GetChildrenCount(), 0u);
    Step(layer, 2);
    // Fatal, because the next lines index the children. The shadow is expected first in the list,
    // one point right of and below the icon.
    ASSERT_EQ(layer->GetChildrenCount(), 3u);
    auto* shadow = dynamic_cast<eng::Sprite*>(layer->GetChildren()[0].Get());
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(EndsWith(TextureOf(shadow), "recommend_shadow.png"));
    EXPECT_EQ(shadow->GetPosition(), GL(29, 29));
    ASSERT_NE(layer->GetIcon(), nullptr);
    EXPECT_EQ(layer->GetIcon()->GetPosition(), GL(28, 28));
    EXPECT_FLOAT_EQ(layer->GetIcon()->GetScaleX(), 0.68f);
    ASSERT_NE(layer->GetMessage(), nullptr);
    EXPECT_EQ(layer->GetMessage()->GetPosition(), GL(88, 28));
    for (const auto& child : layer->GetChildren()) EXPECT_LT(child->GetOpacity(), 255) << "fading in";
    // Seven frames are 0.117 s, just over the length of the fade.
    Step(layer, 7);
    for (const auto& child : layer->GetChildren()) EXPECT_EQ(child->GetOpacity(), 255) << "in 0.1 s";
}

TEST_F(RecommendLayerTest, OneEligibleAppIsAlwaysTheOneAndTheNewestGetsTheNewMessage) {
    // Apps 001..003; 002 and 003 installed, so 001 is the only one (not the catalogue's last).
    Catalogue(Apps(3));
    m_host.installed = {Package("002"), Package("003")};
    // The seeds vary the draw, but each outcome must land on 001. The newest app, 003, is
    // installed here, so a pick of the newest that skipped the installed check would show up.
    for (long seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        srand48(seed);
        RecommendLayer* layer = MakeFilled();
        EXPECT_EQ(layer->GetAppID(), Package("001"));
        EXPECT_EQ(layer->GetIndexNo(), 1);
        EXPECT_EQ(layer->GetStoreURL(), StoreURL("001"));
        EXPECT_TRUE(EndsWith(TextureOf(layer->GetMessage()), "recommend_msg_en.png"));
    }
    // The assignment replaces the whole set, so 003 is free again and is now the only candidate.
    m_host.installed = {Package("001"), Package("002")};
    RecommendLayer* layer = MakeFilled();
    EXPECT_EQ(layer->GetAppID(), Package("003"));
    EXPECT_TRUE(EndsWith(TextureOf(layer->GetMessage()), "recommend_msg_new.png"));
}

TEST_F(RecommendLayerTest, TheNewestAppComesUpAboutHalfTheTime) {
    Catalogue(Apps(10));
    int newest = 0;
    std::set<std::string> others;
    // The fixture seeds the generator once per test and the loop does not reseed, so the 200 draws
    // differ from each other but repeat from run to run. About 110 hits are expected and 81 to 139
    // are accepted.
    const int runs = 200;
    for (int i = 0; i < runs; ++i) {
        RecommendLayer* layer = MakeFilled();
        if (layer->GetAppID() == Package("010")) {
            ++newest;
        } else {
            others.insert(layer->GetAppID());
        }
    }
    // Half of the draws pick the newest, and a tenth of the others too: 55 % expected.
    EXPECT_GT(newest, runs * 40 / 100);
    EXPECT_LT(newest, runs * 70 / 100);
    EXPECT_GE(others.size(), 8u) << "the rest spread over the older apps";
}

TEST_F(RecommendLayerTest, TouchOnOnePictureReportsAndOpensTheStore) {
    Catalogue(Apps(1));
    struct Case {
        const char* what;
        eng::Point down, up;
        bool opens;
    } const cases[] = {
        {"icon", {28, 28}, {35, 30}, true},
        {"message", {88, 28}, {100, 30}, true},
        {"icon released on the message", {28, 28}, {88, 28}, false},
        {"message released on the icon", {88, 28}, {28, 28}, false},
        {"beside both", {200, 200}, {200, 200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_clicks.clear();
        // Cleared before the layer is made, so the single sound counted below also proves that
        // filling plays none.
        m_host.calls.clear();
        RecommendLayer* layer = MakeFilled();
        layer->ToucheBegan(c.down);
        layer->ToucheEnded(c.up);
        // The press is forgotten at the release in each case, whether or not the store will open.
        EXPECT_EQ(layer->GetPressed(), RecommendLayer::kPressedNone);
        Step(layer, 14);
        EXPECT_TRUE(m_host.Calls("OpenURL").empty());
        Step(layer, 2);
        if (!c.opens) {
            EXPECT_TRUE(m_clicks.empty());
            EXPECT_TRUE(m_host.Calls("OpenURL").empty());
            continue;
        }
        ASSERT_EQ(m_clicks.size(), 1u);
        EXPECT_EQ(m_clicks[0], std::make_pair(1, 1));
        EXPECT_EQ(m_host.Calls("PlayEffectAsync").size(), 1u);
        EXPECT_EQ(m_host.Calls("OpenURL"),
                  (std::vector<std::string>{"OpenURL(\"" + StoreURL("001") + "\")"}));
        EXPECT_EQ(layer->GetState(), RecommendLayer::kStateIdle);
    }
}
