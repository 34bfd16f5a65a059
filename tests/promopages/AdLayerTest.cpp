// The ad banner layer (own picture, host banner requests, rotation after the refresh period, own
// ad touches) and the own icon ad row (placement, touches).
#include <set>

#include "engine/actions/Action.h"
#include "promo/AdLayer.h"
#include "promo/AdMediationManager.h"
#include "promo/MyIconAdNode.h"
#include "tests/promopages/PromoPagesFixture.h"

// MakeLayer starts from a fresh director each time, so a test can build one layer per case. The
// mediation manager is shared, so a test that depends on its networks calls Networks first.
class AdLayerTest : public PromoPagesTest {
protected:
    AdLayer* MakeLayer() {
        FreshDirector();
        AdLayer* layer = AdLayer::create();
        Run(layer);
        return layer;
    }
    // The shared ad mediation reads a cached settings file with these networks.
    void Networks(int n) {
        std::string root;
        for (int i = 0; i < n; ++i) {
            root += "<dict><key>index</key><integer>" + std::to_string(i + 1) +
                    "</integer><key>func</key><string>performEventNet" + std::to_string(i) +
                    "</string></dict>";
        }
        WriteFile(m_host.cachesPath + "/ad_mediation.plist",
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>root</key><array>" + root +
                      "</array></dict></plist>");
        const bool online = m_host.online;
        m_host.online = false;  // read the cached file, no download
        AdMediationManager* m = AdMediationManager::sharedAdMediationManager();
        // The shared manager may still hold the networks of an earlier case, so a new cycle is
        // started to make it read the file just written.
        m->ResetRollover();
        // With no download to wait for, a few ticks are enough to reach the new list; the check
        // below tells if they were not.
        for (int i = 0; i < 5; ++i) m->tick(kFrame);
        m_host.online = online;
        // ASSERT ends only this helper, not the test that called it.
        ASSERT_EQ(m->GetRotationList().size(), size_t(n));
    }
};

TEST_F(AdLayerTest, OwnPictureAtTheBottomCentreOnlineOrOffline) {
    // Online the own picture starts invisible, offline it is fully visible from the start.
    struct Case {
        bool online;
        const char* picture;
        uint8_t opacity;
    } const cases[] = {{true, "my_ad_1_en.png", 0}, {false, "my_ad_0_offline.png", 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        m_host.online = c.online;
        AdLayer* layer = MakeLayer();
        EXPECT_EQ(layer->GetOpacity(), 0) << "the layer itself is see-through";
        eng::Sprite* ad = layer->GetMyAdSprite();
        ASSERT_NE(ad, nullptr);
        EXPECT_TRUE(EndsWith(TextureOf(ad), c.picture));
        EXPECT_EQ(ad->GetAnchorPoint(), eng::Point(0.5f, 0));
        // The anchor is the middle of the bottom edge and 160 is half of the 320 points width, so
        // the picture stands centred on the lower border.
        EXPECT_EQ(ad->GetPosition(), eng::Point(160, 0));
        EXPECT_EQ(ad->GetOpacity(), c.opacity);
        EXPECT_FLOAT_EQ(layer->GetRefreshTime(), 30);
    }
}

TEST_F(AdLayerTest, ShowingTheBannerFadesTheOwnPictureAndAsksTheHostNextFrame) {
    AdLayer* layer = MakeLayer();
    layer->SetShowAd(false);
    Frames(10);
    EXPECT_EQ(layer->GetMyAdSprite()->GetOpacity(), 255) << "faded in within 0.15 s";
    EXPECT_EQ(m_host.Calls("hideAdBanner").size(), 1u);
    EXPECT_FALSE(layer->IsShowAd());

    m_host.calls.clear();
    layer->SetShowAd(true);
    EXPECT_TRUE(layer->IsShowAd());
    EXPECT_EQ(layer->GetBannerState(), AdLayer::kBannerToShow);
    EXPECT_TRUE(m_host.Calls("showAdBanner").empty());
    Frames(1);
    EXPECT_EQ(m_host.Calls("showAdBanner").size(), 1u);
    EXPECT_EQ(layer->GetBannerState(), AdLayer::kBannerShown);
    // After one frame of the fade the picture is still partly visible, so it is faded, not
    // switched off.
    EXPECT_GT(layer->GetMyAdSprite()->GetOpacity(), 0);
    Frames(9);
    EXPECT_EQ(layer->GetMyAdSprite()->GetOpacity(), 0);
    EXPECT_EQ(m_host.Calls("showAdBanner").size(), 1u) << "once";
}

TEST_F(AdLayerTest, OfflineTheOwnPictureStaysAndTheHostStillHears) {
    m_host.online = false;
    AdLayer* layer = MakeLayer();
    layer->SetShowAd(true);
    Frames(10);
    EXPECT_TRUE(layer->IsShowAd());
    EXPECT_EQ(layer->GetMyAdSprite()->GetOpacity(), 255);
    EXPECT_EQ(m_host.Calls("showAdBanner").size(), 1u);
    // The offline picture cannot be touched.
    layer->ToucheBegan(eng::Point(160, 460));
    // The same point presses the picture when online, as the touch test below shows.
    EXPECT_FALSE(layer->IsPressed());
    layer->ToucheEnded(eng::Point(160, 460));
    EXPECT_TRUE(m_host.Calls("ShowMyAppWebView").empty());
    EXPECT_TRUE(m_clicks.empty());
}

TEST_F(AdLayerTest, RotatesAfterEachRefreshPeriodOnlyWithSeveralNetworks) {
    struct Case {
        int networks;
        int refresh;
        int rotations;  // in 65 s of a shown banner
    } const cases[] = {{2, 30, 2}, {2, 0, 0}, {1, 30, 0}, {3, 20, 3}};
    // Rotations fall at whole multiples of the refresh time: in 65 s a period of 30 gives 30 and
    // 60, a period of 20 gives 20, 40 and 60. The last 5 s keep the count clear of rounding in the
    // summed frame times. A refresh of 0 or a single network gives no rotation.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.networks << " networks, refresh " << c.refresh);
        Networks(c.networks);
        CSettings::sharedSettings()->m_timeAdRefreshTime = c.refresh;
        AdLayer* layer = MakeLayer();
        AdMediationManager* m = AdMediationManager::sharedAdMediationManager();
        const int before = m->GetPosition();
        layer->SetShowAd(true);
        Frames(65 * 60);
        // The difference to the start is compared, so the case does not depend on where the shared
        // manager stood. The position does not wrap at the number of networks: three rotations
        // over three networks give 3, not 0.
        EXPECT_EQ(m->GetPosition() - before, c.rotations);
        // Hidden: the timer stops.
        layer->SetShowAd(false);
        Frames(65 * 60);
        EXPECT_EQ(m->GetPosition() - before, c.rotations);
    }
}

TEST_F(AdLayerTest, OwnPictureTouchOpensTheMakersPage) {
    AdLayer* layer = MakeLayer();
    layer->SetShowAd(false);
    // y grows downwards here. Press and release must both lie on the picture, but not at the same
    // point.
    struct Case {
        eng::Point down, up;
        bool opens;
    } const cases[] = {
        {{160, 460}, {20, 440}, true},    // the picture covers the bottom 50 points, 320 wide
        {{160, 460}, {160, 420}, false},  // released above it
        {{160, 420}, {160, 460}, false},  // pressed above it
    };
    for (const Case& c : cases) {
        m_clicks.clear();
        m_host.calls.clear();
        layer->ToucheBegan(c.down);
        layer->ToucheEnded(c.up);
        EXPECT_FALSE(layer->IsPressed());
        EXPECT_EQ(m_host.Calls("ShowMyAppWebView").size(), c.opens ? 1u : 0u);
        std::vector<std::pair<int, int>> expected;
        if (c.opens) expected.emplace_back(2, 0);
        EXPECT_EQ(m_clicks, expected);
    }
}

class MyIconAdNodeTest : public PromoPagesTest {};

TEST_F(MyIconAdNodeTest, RowCentredOnTheOriginWithAsManyAsThereAre) {
    // Icons stand 80 points apart around x = 160: two are at 160 - 40 and 160 + 40. Five apps
    // still give three icons, the maximum passed to create.
    struct Case {
        int apps;
        eng::Point origin;
        std::vector<float> xs;
    } const cases[] = {
        {5, {0, 320}, {80, 160, 240}},
        {2, {0, 320}, {120, 200}},
        {1, {0, 280}, {160}},
        {0, {0, 280}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.apps << " apps");
        Catalogue(Apps(c.apps));
        MyIconAdNode* node = MyIconAdNode::create(c.origin, 3);
        ASSERT_EQ(node->GetInfos().size(), c.xs.size());
        std::set<std::string> ids;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            const MyIconAdNodeInfo& info = node->GetInfos()[i];
            EXPECT_EQ(info.icon->GetPosition(), GL(c.xs[i], c.origin.y + 28));
            EXPECT_EQ(info.icon->GetAnchorPoint(), eng::Point(0.5f, 0.5f));
            EXPECT_EQ(info.storeURL, "https://play.google.com/store/apps/details?id=" + info.appID);
            ids.insert(info.appID);
        }
        // The set drops duplicates, so equal sizes mean that no app appears twice in the row.
        EXPECT_EQ(ids.size(), c.xs.size());
    }
}

TEST_F(MyIconAdNodeTest, TouchTintsAndOpensTheStoreNullCancels) {
    Catalogue(Apps(2));
    MyIconAdNode* node = MyIconAdNode::create(eng::Point(0, 320), 3);
    ASSERT_EQ(node->GetInfos().size(), 2u);
    const MyIconAdNodeInfo& left = node->GetInfos()[0];
    // With two apps the icons are centred at x 120 and 200, and y is 320 + 28 = 348.
    Touches onLeft(120, 348), onRight(200, 348);

    node->ToucheBegan(onLeft.set);
    EXPECT_EQ(left.icon->GetColor(), eng::Color3B(128, 128, 128));
    node->ToucheEnded(nullptr);
    EXPECT_EQ(left.icon->GetColor(), eng::Color3B(255, 255, 255));
    EXPECT_EQ(node->GetPressed(), -1);

    node->ToucheBegan(onLeft.set);
    node->ToucheEnded(&onRight.set);
    EXPECT_TRUE(m_host.Calls("OpenURL").empty());

    node->ToucheBegan(onLeft.set);
    node->ToucheEnded(&onLeft.set);
    EXPECT_EQ(left.icon->GetColor(), eng::Color3B(255, 255, 255));
    EXPECT_EQ(m_host.Calls("OpenURL"), (std::vector<std::string>{"OpenURL(\"" + left.storeURL + "\")"}));
    // The calls are not cleared during the test, so one sound in total means that the cancelled
    // touch and the one released elsewhere were silent.
    EXPECT_EQ(m_host.Calls("PlayEffectAsync").size(), 1u);
    EXPECT_TRUE(m_clicks.empty()) << "no click report for these icons";
}
