// The play-count bonus after the 1st, 10th and 100th game: which games lead to it, the flashes and
// timings of its screen, its two buttons, and the review request after the 10th game with the
// message box's three ways out. Games are lost by not playing; frames of 1/60 s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "platform/MessageBoxView.h"
#include "tests/game/GameFixture.h"

namespace {

class PlayCountBonusTest : public PlaySceneTest {
protected:
    // Plays the game after playCountBefore finished ones to its result screen, with every
    // button shown.
    PlayLayer* PlayToResult(int playCountBefore) {
        CSettings::sharedSettings()->m_playCount = playCountBefore;
        PlayLayer* layer = Start();
        if (layer->GetOfflineWindow()) Tap(160, 267);  // closed at once: the game goes on
        EXPECT_GT(FramesToState(State::kStateGameOver), 0);
        Frames(70);
        return layer;
    }
    // The layer's children at z order z, in drawing order.
    std::vector<eng::Node*> ChildrenAtZ(int z) const {
        std::vector<eng::Node*> out;
        for (eng::Node* child : m_layer->GetChildren())
            if (child->GetZOrder() == z) out.push_back(child);
        return out;
    }
    // The bonus screen's own sheet batch (z 510).
    eng::SpriteBatch* BonusBatch() const {
        auto at = ChildrenAtZ(510);
        return at.size() == 1 ? dynamic_cast<eng::SpriteBatch*>(at[0]) : nullptr;
    }
    eng::Label* PrizeName() const {
        for (eng::Node* n : ChildrenAtZ(1000))
            if (auto* label = dynamic_cast<eng::Label*>(n)) return label;
        return nullptr;
    }
};

}  // namespace

TEST_F(PlayCountBonusTest, NextLeadsToTheBonusOnlyAfterTheFirstTenthAndHundredthGame) {
    UseTexts({{"playCountBonusName1", "First prize"},
              {"playCountBonusName2", "Ten plays: 100%% of %d"},
              {"playCountBonusName3", "Hundred plays"}});
    struct Case {
        int playCountBefore;
        bool bonus;
        eng::Rect prize;
        const char* name;  // as shown: the host text filled with no values
    };
    const Case cases[] = {
        {0, true, eng::Rect(272, 160, 80, 80), "First prize"},
        {1, false, {}, ""},
        {8, false, {}, ""},
        {9, true, eng::Rect(352, 160, 80, 80), "Ten plays: 100% of %d"},
        {99, true, eng::Rect(432, 160, 80, 80), "Hundred plays"},
        {100, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("play count before " + std::to_string(c.playCountBefore));
        PlayLayer* layer = PlayToResult(c.playCountBefore);
        EXPECT_EQ(GameMainLayerBase::GetPlayCountType(), c.bonus ? 0 : -1);
        Tap(240, 400);
        if (!c.bonus) {
            EXPECT_EQ(layer->GetState(), State::kStateInitFadeToTitle);
            EXPECT_EQ(BonusBatch(), nullptr);
            Frames(40);  // on to the title scene before the next game starts
            continue;
        }
        EXPECT_EQ(layer->GetState(), State::kStateInitGetCountBonus);
        Frames(1);
        ASSERT_EQ(layer->GetState(), State::kStateGetCountBonus);
        eng::SpriteBatch* batch = BonusBatch();
        ASSERT_NE(batch, nullptr);
        // In drawing order: next (z 0), more apps (100), shine and prize (1000).
        ASSERT_EQ(batch->GetChildrenCount(), 4u);
        auto* prize = dynamic_cast<eng::Sprite*>(batch->GetChildren()[3].Get());
        ASSERT_NE(prize, nullptr);
        EXPECT_EQ(prize->GetTextureRect(), c.prize);
        EXPECT_EQ(prize->GetPosition(), eng::Director::Get().ConvertToGL(eng::Point(160, 216)));
        ASSERT_NE(PrizeName(), nullptr);
        EXPECT_EQ(PrizeName()->GetString(), c.name);
    }
}

TEST_F(PlayCountBonusTest, TheScreenFlashesInThenShowsItselfAndItsButtonsComeAfterOnePointNineSeconds) {
    m_host.Has("ShowGameFeatAdView");
    PlayLayer* layer = PlayToResult(0);
    Tap(240, 400);
    Frames(1);
    ASSERT_EQ(layer->GetState(), State::kStateGetCountBonus);

    const auto front = ChildrenAtZ(550);  // the first flash and the title banner
    ASSERT_EQ(front.size(), 2u);
    eng::RefPtr<eng::Node> flashIn = front[0];
    eng::Node* title = front[1];
    const auto back = ChildrenAtZ(500);  // the background and the red band over the result
    ASSERT_GE(back.size(), 2u);
    eng::Node* background = back[back.size() - 2];
    auto* band = dynamic_cast<eng::Sprite*>(back.back());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->GetColor(), eng::Color3B(189, 0, 0));
    EXPECT_EQ(band->GetScaleY(), 176);
    const auto top = ChildrenAtZ(1000);  // the prize name and the second flash
    ASSERT_EQ(top.size(), 2u);
    eng::RefPtr<eng::Node> flashOut = top[1];
    eng::SpriteBatch* batch = BonusBatch();
    ASSERT_NE(batch, nullptr);
    eng::Sprite* more = layer->GetButton(GameMainLayerBase::kButton3);
    eng::Sprite* next = layer->GetButton(GameMainLayerBase::kButton1);
    ASSERT_EQ(more->GetParent(), batch) << "the bonus brings its own buttons";
    ASSERT_EQ(next->GetParent(), batch);

    Frames(15);  // 0.25 s: the result screen is being washed out
    EXPECT_NEAR(flashIn->GetOpacity(), 127, 10);
    EXPECT_EQ(background->GetOpacity(), 0);
    Frames(16);  // past 0.5 s: revealed under the second flash, the first one gone
    EXPECT_EQ(flashIn->GetParent(), nullptr);
    EXPECT_EQ(background->GetOpacity(), 255);
    EXPECT_EQ(title->GetOpacity(), 255);
    EXPECT_GT(flashOut->GetOpacity(), 200);
    EXPECT_LT(PrizeName()->GetOpacity(), 60);
    // A tap on the buttons before they show does nothing.
    Tap(240, 400);
    Tap(80, 400);
    EXPECT_EQ(layer->GetState(), State::kStateGetCountBonus);
    Frames(35);  // 1.1 s: the second flash has faded away
    EXPECT_EQ(flashOut->GetParent(), nullptr);
    EXPECT_EQ(PrizeName()->GetOpacity(), 255);
    EXPECT_EQ(next->GetOpacity(), 0);
    Frames(60);  // 2.1 s
    EXPECT_EQ(next->GetOpacity(), 255);
    EXPECT_EQ(more->GetOpacity(), 255);

    HostCallsWith("");
    Tap(80, 400);  // more apps: the offer wall, and the scene stays
    EXPECT_EQ(HostCallsWith("ShowGameFeatAdView").size(), 1u);
    EXPECT_EQ(HostCallsWith("se00.ogg").size(), 1u);
    EXPECT_EQ(more->GetColor(), eng::Color3B(255, 255, 255));
    EXPECT_EQ(layer->GetState(), State::kStateGetCountBonus);
    Tap(240, 400);
    EXPECT_EQ(layer->GetState(), State::kStateInitFadeToTitle);
    EXPECT_EQ(layer->GetMessageBox(), nullptr) << "no review request after the first game";
}

TEST_F(PlayCountBonusTest, AfterTheTenthGameNextAsksForAReviewAndEachOfTheBoxsButtonsLeadsBack) {
    UseTexts({{"ReviewRequestMessage", "Like it? 100%% yes %s"},
              {"AppID", "dh"},
              {"AppURLFormatGoogle", "store:%s"}});
    m_host.Has("OpenURL");
    m_host.Has("ShowSendTweetView");
    struct Case {
        const char* what;
        bool online;
        eng::Point tap;        // UI point of the box's button, unused offline
        const char* hostCall;  // made by that button; null: none
    };
    const Case cases[] = {
        {"review", true, eng::Point(224, 236), "OpenURL(\"store:dh\")"},
        {"share", true, eng::Point(96, 236), "ShowSendTweetView("},
        {"close", true, eng::Point(288, 172), nullptr},
        {"offline: no request", false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_host.Has("IsInternetConnection", HostValue::Bool(c.online));
        PlayLayer* layer = PlayToResult(9);
        Tap(240, 400);
        Frames(1);
        ASSERT_EQ(layer->GetState(), State::kStateGetCountBonus);
        Frames(130);
        Tap(240, 400);
        if (!c.online) {
            EXPECT_EQ(layer->GetMessageBox(), nullptr);
            EXPECT_EQ(layer->GetState(), State::kStateInitFadeToTitle);
            Frames(40);
            continue;
        }
        eng::RefPtr<MessageBoxView> box = layer->GetMessageBox();
        ASSERT_NE(box.Get(), nullptr);
        EXPECT_EQ(box->GetParent(), layer);
        EXPECT_EQ(box->GetZOrder(), 800);
        EXPECT_EQ(box->m_type, 4);
        EXPECT_EQ(box->m_boxCenter, eng::Point(160, 212));
        EXPECT_EQ(box->m_boxSize, eng::Size(288, 112));
        EXPECT_EQ(box->m_text, "Like it? 100% yes %s") << "filled with nothing, '%%' read as '%'";
        ASSERT_NE(box->GetButton(4), nullptr);
        ASSERT_NE(box->GetButton(5), nullptr);
        // The scene waits for the box; a tap beside its buttons changes nothing.
        Frames(60);
        Tap(160, 180);
        EXPECT_EQ(layer->GetState(), State::kStateGetCountBonus);
        EXPECT_EQ(layer->GetMessageBox(), box.Get());

        HostCallsWith("");
        Tap(c.tap.x, c.tap.y);
        EXPECT_EQ(layer->GetState(), State::kStateInitFadeToTitle);
        EXPECT_EQ(layer->GetMessageBox(), nullptr);
        EXPECT_EQ(box->GetParent(), nullptr);
        for (const char* call : {"OpenURL(", "ShowSendTweetView("}) {
            const size_t expected = c.hostCall && std::string(c.hostCall).rfind(call, 0) == 0 ? 1 : 0;
            const auto made = HostCallsWith(call);
            EXPECT_EQ(made.size(), expected) << call;
            if (expected && !made.empty()) {
                EXPECT_EQ(made[0].rfind(c.hostCall, 0), 0u) << made[0];
            }
        }
        Frames(40);  // on to the title scene
    }
}
