// The title page: its buttons (pressed at touch-down, acting at touch-up, cancelled by a sideways
// move), the play button into the play scene, the screens pushed over the title scene and the
// banner around them, the share buttons offline, the hand icon and the world rank display.
#include <gtest/gtest.h>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/TransitionFade.h"
#include "game/GameMainLayer.h"
#include "shell/SceneFactory.h"
#include "tests/title/TitleFixture.h"
#include "title/HowtoLayer.h"
#include "title/OptionLayer.h"

namespace {
// Only the front child is examined, so a layer of type T that sits behind another child does not
// count. A null scene or one without children gives false instead of being dereferenced, which
// lets the callers pass whatever the director or a fade hands them.
template <class T>
bool SceneHolds(eng::Scene* scene) {
    return scene && scene->GetChildrenCount() > 0 && dynamic_cast<T*>(scene->GetChildren().front().Get());
}
}  // namespace

// Covers both halves of the button's contract: touch-down only tints it and records it as pressed,
// and the touch-up position decides whether the press counts.
TEST_F(TitleTest, PlayButtonActsOnlyWhenReleasedOverIt) {
    SceneFactory::SetPlayScene(&GameMainLayer::scene);  // as the application installs it
    // The picture is 44 points high around y 344, so it spans 322 to 366. A release at 371 is 5
    // points past the lower edge and still plays, 373 is 7 past it and does not, and 320 lies 2
    // points above the upper edge.
    struct Case {
        float releaseY;
        bool plays;
    } const cases[] = {
        {344, true},
        {371, true},   // 5 points below the picture still counts
        {373, false},  // slid off downwards
        {320, false},  // slid off upwards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releaseY);
        OpenTitleIdle();
        // Opening the title makes host calls of its own; dropping them here lets the exact counts
        // below describe this press alone.
        ForgetCalls();
        Down(160, 344);
        EXPECT_EQ(Title()->GetPlayButton()->GetColor(), eng::Color3B(128, 128, 128))
            << "pressed at touch-down";
        EXPECT_EQ(Title()->GetPressedButton(), TitleNodeTitleBase::kButtonPlay);
        Frames(1);
        EXPECT_EQ(eng::Director::Get().GetRunningScene(), m_scene.Get())
            << "nothing happens before the release";
        Up(160, c.releaseY);
        Frames(1);
        // While the fade runs, the director's running scene is the transition itself and the play
        // scene is found inside it. The cast gives null when no transition started, which is what
        // the cancelled cases expect.
        auto* fade = dynamic_cast<eng::TransitionFade*>(eng::Director::Get().GetRunningScene());
        if (c.plays) {
            // Has to stop the test on failure, since the next lines dereference the fade.
            ASSERT_NE(fade, nullptr);
            EXPECT_FLOAT_EQ(fade->GetDuration(), 0.5f);
            EXPECT_TRUE(SceneHolds<GameMainLayer>(fade->GetInScene()));
            EXPECT_EQ(HostCallsWith("se00.ogg").size(), 1u);
            EXPECT_EQ(HostCallsWith("hideAdBanner").size(), 1u);
        } else {
            EXPECT_EQ(fade, nullptr);
            EXPECT_EQ(eng::Director::Get().GetRunningScene(), m_scene.Get());
            EXPECT_EQ(Title()->GetPlayButton()->GetColor(), eng::Color3B(255, 255, 255));
            EXPECT_TRUE(HostCallsWith("se00.ogg").empty());
        }
    }
}

// Unlike the play button, these two do not care where the finger is lifted; only a reported
// sideways move cancels them.
TEST_F(TitleTest, SmallButtonsActWhereverReleasedUnlessMovedSideways) {
    // The limit is 8 whole points: from 296 to 288 cancels, from 296 to 289 is 7 and still acts.
    // The first two rows end far from the button but send no move, so they must still push their
    // screen.
    struct Case {
        const char* name;
        float x;
        float upX, upY;
        bool sideways;
        bool pushes;
    } const cases[] = {
        {"options, released elsewhere", 296, 100, 300, false, true},
        {"how-to, released elsewhere", 256, 40, 440, false, true},
        {"options, 8 points sideways", 296, 288, 24, true, false},
        {"options, 7 points sideways", 296, 289, 24, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenTitleIdle();
        Down(c.x, 24);
        Frames(1);
        // The move is sent only for the sideways rows. Sending it for the others would cancel the
        // press, as 296 to 100 is 196 points.
        if (c.sideways) Move(c.upX, c.upY);
        Up(c.upX, c.upY);
        Frames(1);
        eng::Scene* running = eng::Director::Get().GetRunningScene();
        if (c.pushes) {
            // Two scenes on the stack show that the title scene was pushed over and not replaced,
            // so popping can return to it.
            EXPECT_EQ(eng::Director::Get().GetSceneStackSize(), 2u);
            EXPECT_TRUE(c.x == 296 ? SceneHolds<OptionLayer>(running) : SceneHolds<HowtoLayer>(running));
        } else {
            EXPECT_EQ(running, m_scene.Get());
            EXPECT_EQ(Title()->GetState(), TitleNodeTitleBase::kStateIdle);
        }
    }
}

// Follows the state through one round trip: idle, leave at the tap, return once the next step has
// pushed the screen, and idle again after the pop.
TEST_F(TitleTest, BannerHiddenOverAPushedScreenAndShownOnReturn) {
    OpenTitleIdle();
    ForgetCalls();
    Tap(296, 24);
    EXPECT_EQ(Title()->GetState(), TitleNodeTitleBase::kStateLeave);
    EXPECT_EQ(HostCallsWith("se00.ogg").size(), 1u);
    Frames(1);
    EXPECT_EQ(Title()->GetState(), TitleNodeTitleBase::kStateReturn);
    EXPECT_EQ(HostCallsWith("hideAdBanner").size(), 1u);
    EXPECT_TRUE(HostCallsWith("showAdBanner").empty());
    ASSERT_NE(eng::Director::Get().GetRunningScene(), m_scene.Get());
    // The return state must not run on while the title scene is covered; otherwise the banner
    // would appear over the other screen.
    Frames(10);
    EXPECT_EQ(Title()->GetState(), TitleNodeTitleBase::kStateReturn) << "waits while the other screen runs";

    eng::Director::Get().PopScene();
    Frames(2);
    ASSERT_EQ(eng::Director::Get().GetRunningScene(), m_scene.Get());
    EXPECT_EQ(Title()->GetState(), TitleNodeTitleBase::kStateIdle);
    EXPECT_EQ(HostCallsWith("showAdBanner").size(), 1u);
}

// The tweets column is also the expected count for the Facebook view and for the banner coming
// back.
TEST_F(TitleTest, ShareButtonsDimmedAndDeadOffline) {
    struct Case {
        bool online;
        uint8_t opacity;
        size_t tweets;
    } const cases[] = {{true, 255, 1}, {false, 76, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.online);
        // Set before the title opens, because the opacity is checked straight after opening.
        m_host.Has("IsInternetConnection", HostValue::Bool(c.online));
        OpenTitleIdle();
        ASSERT_NE(Title()->GetTweetButton(), nullptr) << "this build can tweet";
        EXPECT_FLOAT_EQ(Title()->GetTweetButton()->GetPositionX(), 216);
        EXPECT_FLOAT_EQ(Title()->GetFacebookButton()->GetPositionX(), 176);
        EXPECT_EQ(Title()->GetTweetButton()->GetOpacity(), c.opacity);
        EXPECT_EQ(Title()->GetFacebookButton()->GetOpacity(), c.opacity);
        // Needed for the banner count at the end, which would otherwise include the calls made
        // while the title opened.
        ForgetCalls();
        Tap(216, 24);
        Frames(3);  // the share screen's states pass
        // No frames are run after this second tap, so online the single banner call counted below
        // belongs to the first share screen.
        Tap(176, 24);
        EXPECT_EQ(HostCallsWith("ShowSendTweetView").size(), c.tweets);
        EXPECT_EQ(HostCallsWith("ShowPostFacebookView").size(), c.tweets);
        // The share screen is open for one step, then the banner comes back.
        EXPECT_EQ(HostCallsWith("showAdBanner").size(), c.tweets);
    }
}

TEST_F(TitleTest, HandIconGoneForGoodOnceHowtoOpened) {
    OpenTitleIdle();
    ASSERT_NE(Title()->GetHandIcon(), nullptr);
    Tap(256, 24);
    Frames(1);
    EXPECT_EQ(Title()->GetHandIcon(), nullptr);
    EXPECT_TRUE(CSettings::sharedSettings()->m_isTouchedTitleHandIcon);

    // As after a restart: the flag comes back from the store.
    CSettings reloaded;
    // Loading into a separate object keeps this check independent of the value still held in
    // memory by the shared settings.
    reloaded.Load();
    EXPECT_TRUE(reloaded.m_isTouchedTitleHandIcon);
    eng::Director::Get().Reset();
    OpenTitleIdle();
    EXPECT_EQ(Title()->GetHandIcon(), nullptr);
}

TEST_F(TitleTest, WorldRankShowsTheRankAndTheOneBefore) {
    // A previous rank of 0 falls back to the current one, so 120 and 0 show 120 twice. Offline the
    // labels are still filled with 150 and 120 but stay hidden, and a rank of 0 hides them even
    // when online.
    struct Case {
        int rank, previous;
        bool online;
        bool shown;
        const char* before;
        const char* now;
    } const cases[] = {
        {120, 150, true, true, "150", "120"},
        {120, 0, true, true, "120", "120"},
        {0, 0, true, false, "0", "0"},
        {120, 150, false, false, "150", "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rank << " after " << c.previous << (c.online ? "" : " offline"));
        m_host.Has("IsInternetConnection", HostValue::Bool(c.online));
        // No rank yet when the scene opens: the world-ranking page's first drawing has already
        // refreshed the title page with that.
        CSettings::sharedSettings()->m_worldRank = 0;
        // The settings object is shared by all the cases, so without this the second case would
        // open with the 150 left by the first.
        CSettings::sharedSettings()->m_worldRankBack = 0;
        OpenTitleIdle();
        EXPECT_FALSE(Title()->GetRankPlate()->IsVisible());
        EXPECT_FALSE(Title()->GetRankLabel()->IsVisible());
        EXPECT_EQ(Title()->GetRankLabel()->GetString(), "0");
        CSettings::sharedSettings()->m_worldRank = c.rank;
        CSettings::sharedSettings()->m_worldRankBack = c.previous;
        // This only requests the refresh. The labels keep their old text and visibility until the
        // next frame, which the checks on either side of that frame pin down.
        Scroller()->UpdateInfo();
        EXPECT_FALSE(Title()->GetRankLabel()->IsVisible()) << "refreshed at the next step";
        EXPECT_EQ(Title()->GetRankLabel()->GetString(), "0");
        Frames(1);
        EXPECT_EQ(Title()->GetRankPlate()->IsVisible(), c.shown);
        EXPECT_EQ(Title()->GetRankLabel()->IsVisible(), c.shown);
        EXPECT_EQ(Title()->GetPrevRankLabel()->IsVisible(), c.shown);
        EXPECT_EQ(Title()->GetPrevRankLabel()->GetString(), c.before);
        EXPECT_EQ(Title()->GetRankLabel()->GetString(), c.now);
    }
}

TEST_F(TitleTest, ArtFollowsTheLanguage) {
    // Only the row in the sheet depends on the language: the play picture moves from y 670 to 614
    // while its x, width and height stay. The rate and more-apps pictures share one row, hence the
    // single rateY.
    struct Case {
        const char* langCode;
        float playY, rateY, plateY;
    } const cases[] = {{"0", 670, 620, 472}, {"1", 614, 676, 432}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.langCode);
        m_host.Has("LocalizedString", HostValue::String(c.langCode));
        OpenTitleIdle();
        EXPECT_EQ(Title()->GetPlayButton()->GetTextureRect(), eng::Rect(430, c.playY, 100, 44));
        EXPECT_EQ(Title()->GetRateButton()->GetTextureRect(), eng::Rect(534, c.rateY, 84, 38));
        EXPECT_EQ(Title()->GetMoreAppsButton()->GetTextureRect(), eng::Rect(342, c.rateY, 84, 38));
        EXPECT_EQ(Title()->GetRankPlate()->GetTextureRect(), eng::Rect(248, c.plateY, 256, 32));
    }
}

TEST_F(TitleTest, RateAndMoreAppsOpenTheHostScreensOnRelease) {
    struct Case {
        float x;
        const char* call;
    } const cases[] = {{256, "OpenURL"}, {64, "ShowGameFeatAdView"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        OpenTitleIdle();
        ForgetCalls();
        Down(c.x, 345);
        Frames(1);
        EXPECT_TRUE(HostCallsWith(c.call).empty());
        Up(c.x, 345 + 22);  // the lower edge of the picture
        // No frame runs between the release and this check, so the host call has to come from the
        // touch-up handling itself.
        EXPECT_EQ(HostCallsWith(c.call).size(), 1u);
        EXPECT_EQ(HostCallsWith("se00.ogg").size(), 1u);
        // Both buttons are checked in both cases, so a tint left on either one is caught whichever
        // was pressed.
        EXPECT_EQ(Title()->GetRateButton()->GetColor(), eng::Color3B(255, 255, 255));
        EXPECT_EQ(Title()->GetMoreAppsButton()->GetColor(), eng::Color3B(255, 255, 255));
    }
}
