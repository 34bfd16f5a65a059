// The rank showcase, the achievements page with its challenge-mode switch, their collection inside
// the title scene's page collection, and the play log page.
#include <gtest/gtest.h>

#include <functional>

#include "engine/gfx/Image.h"
#include "persistence/CAvatarInfo.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/title/TitleProbePages.h"
#include "title/TitleNodeAchievement.h"
#include "title/TitleNodeAchievementCollection.h"
#include "title/TitleNodeLog.h"
#include "title/TitleNodeRank.h"
#include "title/TitleNodeRanking.h"

namespace {
// The rectangle of the lock picture in the sheet. It is 48 by 64 while an obtained picture is 80
// by 80, so a comparison of texture rectangles also catches a page that swaps the origin but keeps
// the size.
const eng::Rect kLocked(352, 240, 48, 64);

// All fixtures here change the one shared settings object, which the pages read as well. That is
// why each SetUp puts the fields its page depends on back to a known value.
CSettings* Settings() {
    return CSettings::sharedSettings();
}
}  // namespace

// ---- rank page ----

class RankPageTest : public PageTest {
protected:
    // Starts each test with no rank obtained and no play counted, so every item is locked unless
    // the test says otherwise.
    void SetUp() override {
        PageTest::SetUp();
        for (int& count : Settings()->m_getRank) count = 0;
        Settings()->m_playCount = 0;
    }
    // Puts a fresh page alone on a new stage. The counts have to be set before this call, which is
    // why the tests below write the settings first and build a new page for each case.
    TitleNodeRank* Build() {
        NewStage();
        TitleNodeRank* page = TitleNodeRank::create();
        page->Init();
        RunAlone(page);
        return page;
    }
};

// The play counts fix where bonuses open: 9 gives one and 10 gives two, so the second opens at
// exactly 10, and 100 gives all three. A negative count gives none. For ranks, any count above
// zero is enough, as the 3 in the second row shows.
TEST_F(RankPageTest, ObtainedItemsShowTheirPictureTheOthersTheLock) {
    struct Case {
        int ranks[6];
        int playCount;
        int bonuses;
    } const cases[] = {
        {{0, 0, 0, 0, 0, 0}, 0, 0},   {{1, 0, 3, 0, 0, 1}, 10, 2}, {{0, 0, 0, 0, 0, 0}, 9, 1},
        {{1, 1, 1, 1, 1, 1}, 100, 3}, {{0, 0, 0, 0, 0, 0}, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "play count " << c.playCount);
        for (int i = 0; i < 6; ++i) Settings()->m_getRank[i] = c.ranks[i];
        Settings()->m_playCount = c.playCount;
        TitleNodeRank* page = Build();

        const auto items = ChildrenOf<eng::Sprite>(page->GetItemBatch());
        // Six ranks and three bonuses have a sprite each, locked or not. The size is asserted
        // because the loops below index up to 8.
        ASSERT_EQ(items.size(), 9u);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "rank " << i);
            const bool obtained = c.ranks[i] > 0;
            // Ranks fill a grid of three columns with steps of 80 points. Rank 4, for example, has
            // column 1 and row 1, so it stands at (160, 192).
            EXPECT_TRUE(At(items[size_t(i)], 80.0f + 80 * (i % 3), 112.0f + 80 * (i / 3)));
            // The pictures lie in the sheet in the same three-column order as on screen, starting
            // at x 272. Rank 4 therefore takes the rectangle at (352, 80).
            EXPECT_EQ(items[size_t(i)]->GetTextureRect(),
                      obtained ? eng::Rect(272.0f + 80 * (i % 3), 80.0f * (i / 3), 80, 80) : kLocked);
            // A locked item has its sprite in the batch, yet GetItemSprite answers null for it.
            // The accessor thus tells whether the item was obtained, not whether something is
            // drawn.
            EXPECT_EQ(page->GetItemSprite(i), obtained ? items[size_t(i)] : nullptr);
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "bonus " << i);
            // Bonuses open from left to right, so the number of open ones is enough to tell which
            // they are.
            const bool obtained = i < c.bonuses;
            // The bonuses come after the six ranks in child order and form the third row, at y
            // 272.
            eng::Sprite* item = items[size_t(6 + i)];
            EXPECT_TRUE(At(item, 80.0f + 80 * i, 272));
            EXPECT_EQ(item->GetTextureRect(), obtained ? eng::Rect(272.0f + 80 * i, 160, 80, 80) : kLocked);
            EXPECT_EQ(page->GetItemSprite(6 + i), obtained ? item : nullptr);
        }
    }
}

TEST_F(RankPageTest, NamePlateAndAnEmptyNameLabel) {
    TitleNodeRank* page = Build();
    const auto plates = SpritesOf(page, "main.png");
    ASSERT_EQ(plates.size(), 1u);
    EXPECT_TRUE(At(plates[0], 160, 365));
    EXPECT_EQ(plates[0]->GetTextureRect(), eng::Rect(344, 728, 256, 50));
    eng::Label* name = page->GetNameLabel();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(At(name, 160, 364));
    EXPECT_EQ(name->GetString(), "");
    EXPECT_EQ(name->GetFontName(), "Arial");
    EXPECT_EQ(name->GetFontSize(), 16);
    EXPECT_EQ(name->GetBoxSize(), eng::Size(320, 24));
    EXPECT_EQ(name->GetColor(), eng::kColorWhite);
    EXPECT_FALSE(page->IsEnableShowAd()) << "the rank page itself wants no banner";
}

TEST_F(RankPageTest, TouchingAnObtainedItemShowsItsNameAnythingElseClearsIt) {
    // One count of 1 and one of 2, since every count above zero has to make the item answer a
    // touch.
    Settings()->m_getRank[2] = 1;
    Settings()->m_getRank[4] = 2;
    Settings()->m_playCount = 10;
    // The host gives the same text for every key. Which name the page wanted can therefore only be
    // seen in the recorded call, which is compared with the key below.
    m_host.Has("LocalizedString", HostValue::String("the name"));
    TitleNodeRank* page = Build();
    struct Case {
        float x, y;
        const char* key;  // null: nothing obtained there
    } const cases[] = {
        {240, 112, "RankName2"},
        {160, 192, "RankName4"},
        {80, 272, "playCountBonusName1"},
        {199, 311, "playCountBonusName2"},  // near the item's bottom-right corner
        {240, 272, nullptr},                // third bonus: locked at play count 10
        {80, 112, nullptr},                 // rank 0 locked
        {160, 430, nullptr},                // no item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // A name from the previous touch shows until this one decides.
        page->GetNameLabel()->SetString("before");
        // Drops the calls recorded while building and in earlier cases, so that the count below
        // covers this touch alone.
        ForgetCalls();
        PageTouch touch(c.x, c.y);
        EXPECT_FALSE(page->ToucheBegan(touch.Set())) << "never claimed: the page can be swiped";
        const auto asked = HostCallsWith("LocalizedString");
        if (c.key) {
            EXPECT_EQ(page->GetNameLabel()->GetString(), "the name");
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], std::string("LocalizedString(\"") + c.key + "\",-1)");
        } else {
            EXPECT_EQ(page->GetNameLabel()->GetString(), "");
            // A touch on a locked item must clear the label without asking the host for a text.
            EXPECT_TRUE(asked.empty());
        }
    }
}

// ---- achievements page ----

// The achievements page on a platform that has a leaderboard.
class LeaderboardAchievement : public TitleNodeAchievement {
public:
    static LeaderboardAchievement* create() {
        LeaderboardAchievement* page = new LeaderboardAchievement();
        // Naming the base class runs the plain layer's Init and not the page's own. The page's
        // Init is left to Build, which calls it for both kinds of page.
        page->eng::Layer::Init();
        page->Autorelease();
        return page;
    }

private:
    // Set in the constructor so that the value is already in place when Build calls Init, which
    // lays out the rows.
    LeaderboardAchievement() { m_isLeaderboardAvailable = true; }
};

class AchievementPageTest : public PageTest {
protected:
    // Challenge mode starts switched on, so a toggle is seen as a change to false. The scores are
    // cleared because the settings object is shared.
    void SetUp() override {
        PageTest::SetUp();
        Settings()->m_challengeModeEnable = true;
        for (int& s : Settings()->m_highScoreTop3) s = 0;
        m_host.Has("LocalizedString", HostValue::String("Best score"));
    }
    // Builds the page from the current settings and host answers, so both have to be set before
    // the call. With leaderboard true the page has one more row, and the challenge-mode panel
    // moves down by it.
    TitleNodeAchievement* Build(bool leaderboard = false) {
        NewStage();
        TitleNodeAchievement* page =
            leaderboard ? LeaderboardAchievement::create() : TitleNodeAchievement::create();
        page->Init();
        RunAlone(page);
        return page;
    }
    // Sets what the host answers when asked for a connection. Tests that check dimming call it
    // before Build.
    void Online(bool online) { m_host.Has("IsInternetConnection", HostValue::Bool(online)); }
    // Down, then up at another point (where the finger ends up does not matter).
    static bool Press(TitleNodeAchievement* page, float x, float y, float upX, float upY) {
        PageTouch touch(x, y);
        page->ToucheBegan(touch.Set());
        touch.MoveTo(upX, upY);
        // Only the answer to the release is passed on. No ToucheMoved is sent in between, so the
        // page never sees the distance between the two points as a sideways move.
        return page->ToucheEnded(touch.Set());
    }
    // Purging UserDefault and loading into a separate CSettings makes the answer come from what
    // was stored. The shared settings object would show the new value even if nothing had been
    // saved.
    static bool SavedChallengeMode() {
        eng::UserDefault::Purge();
        CSettings loaded;
        loaded.Load();
        return loaded.m_challengeModeEnable;
    }
};

TEST_F(AchievementPageTest, BestScorePanelWithTheMedalOfItsLevel) {
    // The scores sit on the borders of the levels. 80 has the same medal as 85 and 79 the next
    // one, so the top level starts at 80. 20 still has a medal and 19 has none. The step from the
    // medal at x 50 to the one at x 98 lies somewhere between 79 and 20.
    struct Case {
        int best;
        float medalX;  // < 0: no medal
    } const cases[] = {{85, 2}, {80, 2}, {79, 50}, {20, 98}, {19, -1}, {0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.best);
        Settings()->m_highScoreTop3[0] = c.best;
        // Building asks for the title text, so the calls are dropped before Build and the list
        // below holds exactly that one request.
        ForgetCalls();
        TitleNodeAchievement* page = Build();
        EXPECT_EQ(HostCallsWith("LocalizedString"),
                  std::vector<std::string>{"LocalizedString(\"AchievementTitle0\",-1)"});

        const auto items = ChildrenOf<eng::Sprite>(page->GetItemBatch());
        ASSERT_EQ(items.size(), 2u) << "panel and medal; no leaderboard on this platform";
        EXPECT_TRUE(At(items[0], 160, 96));
        EXPECT_EQ(items[0]->GetTextureRect(), eng::Rect(0, 92, 264, 56));
        eng::Sprite* medal = page->GetMedalSprite(0);
        // The medal has to be the batch's second child, added after the panel, so that it is drawn
        // on top of it.
        ASSERT_EQ(medal, items[1]);
        EXPECT_TRUE(At(medal, 56, 96));
        // Without a medal the sprite is hidden, not left out. Its rectangle means nothing then and
        // is not checked.
        if (c.medalX < 0) {
            EXPECT_FALSE(medal->IsVisible());
        } else {
            EXPECT_TRUE(medal->IsVisible());
            EXPECT_EQ(medal->GetTextureRect(), eng::Rect(c.medalX, 40, 44, 44));
        }

        // The title is looked up by its position. With anchor (0, 1) that position is the top left
        // corner of its box, so the box runs from x 84 to 282 and the text ends at the right edge.
        eng::Label* title = LabelAt(page, 84, 76);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->GetString(), "Best score");
        EXPECT_EQ(title->GetColor(), eng::kColorWhite);
        EXPECT_EQ(title->GetAnchorPoint(), eng::Point(0, 1));
        EXPECT_EQ(title->GetHorizontalAlignment(), eng::TextHAlignment::Right);
        EXPECT_EQ(title->GetBoxSize(), eng::Size(198, 18));
        eng::Label* value = page->GetValueLabel(0);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(At(value, 84, 96));
        // A score of 0 is shown as "0"; only the medal disappears.
        EXPECT_EQ(value->GetString(), std::to_string(c.best));
        EXPECT_EQ(value->GetColor(), eng::kColorBlack);
        EXPECT_EQ(value->GetAnchorPoint(), eng::Point(0, 1));
    }
}

// Checks the layout against the art itself: each label's box is carried over into the pixels of
// the sheet, and the pixels of the wanted brightness are counted. The count has to equal the area
// of the box, so a single pixel outside the band or the field fails the test.
TEST_F(AchievementPageTest, TheArtsTitleBandLiesUnderTheTitleAndTheWhiteFieldUnderTheValue) {
    TitleNodeAchievement* page = Build();
    eng::Sprite* panel = ChildrenOf<eng::Sprite>(page->GetItemBatch())[0];
    eng::Label* title = LabelAt(page, 84, 76);
    eng::Label* value = page->GetValueLabel(0);
    // All three pointers are used below, so the test stops here if one is missing.
    ASSERT_TRUE(panel && title && value);
    eng::Image sheet;
    ASSERT_TRUE(sheet.InitWithFile(std::string(DH_SOURCE_DIR) + "/assets/images/common_ui.png"));
    // Where a label's box (anchor at its top left) lies in the sheet's pixels of the panel.
    const eng::Rect art = panel->GetTextureRect();
    // The panel's position is its centre, so half its size is taken off. With the centre at (160,
    // 96) and a size of 264 by 56, the top left corner is (28, 68).
    const eng::Point panelTopLeft = eng::Director::Get().ConvertToUI(panel->GetPosition()) -
                                    eng::Point(art.size.width / 2, art.size.height / 2);
    struct Box {
        int x0, y0, x1, y1;
    };
    // Works in UI coordinates, where y grows downwards as it does in the sheet. The title at (84,
    // 76) lies (56, 8) from the panel's corner. With the panel's art starting at (0, 92), its box
    // covers sheet x 56 to 254 and y 100 to 118.
    auto boxInSheet = [&](eng::Label* label) {
        const eng::Point topLeft = eng::Director::Get().ConvertToUI(label->GetPosition()) - panelTopLeft;
        const eng::Size box = label->GetBoxSize();
        return Box{int(art.origin.x + topLeft.x), int(art.origin.y + topLeft.y),
                   int(art.origin.x + topLeft.x + box.width), int(art.origin.y + topLeft.y + box.height)};
    };
    // The ends x1 and y1 are not included, so a full match gives exactly width times height, which
    // is what the checks below compare with.
    auto countWhere = [&](const Box& b, const std::function<bool(const uint8_t*)>& pred) {
        int n = 0;
        for (int y = b.y0; y < b.y1; ++y) {
            for (int x = b.x0; x < b.x1; ++x) {
                // The pixels are stored row by row with four bytes each. Bytes 0 to 2 are summed
                // as brightness and byte 3 has to be 255, so see-through pixels count neither as
                // dark nor as light.
                const uint8_t* p =
                    sheet.GetData().data() + (size_t(y) * size_t(sheet.GetWidth()) + size_t(x)) * 4;
                n += pred(p) ? 1 : 0;
            }
        }
        return n;
    };
    const Box t = boxInSheet(title), v = boxInSheet(value);
    // An empty box would match 0 pixels out of 0 and pass, so the title's height is fixed before
    // its pixels are counted.
    ASSERT_EQ(t.y1 - t.y0, 18);
    // White glyphs need dark art under every row of their box (Japanese glyphs reach its bottom).
    EXPECT_EQ(countWhere(t, [](const uint8_t* p) { return p[3] == 255 && p[0] + p[1] + p[2] < 90; }),
              (t.x1 - t.x0) * (t.y1 - t.y0))
        << "the title band covers sheet rows " << t.y0 << " to " << t.y1 - 1;
    // Black digits need the light field under theirs, clear of the band.
    EXPECT_EQ(countWhere(v, [](const uint8_t* p) { return p[3] == 255 && p[0] + p[1] + p[2] > 600; }),
              (v.x1 - v.x0) * (v.y1 - v.y0))
        << "the white field covers sheet rows " << v.y0 << " to " << v.y1 - 1;
}

// The rows are 58 points apart, starting with the score panel at y 96. The challenge-mode panel
// takes the next one, 154, or 212 when the leaderboard button is in between.
TEST_F(AchievementPageTest, ChallengeModePanelBelowTheRowsDimmedWhenOffline) {
    struct Case {
        bool leaderboard, online, enabled;
        float panelY;
        uint8_t panelOpacity, indicatorOpacity;
    } const cases[] = {
        {false, true, true, 154, 255, 255}, {false, true, false, 154, 255, 255},
        {true, true, true, 212, 255, 255},  {false, false, true, 154, 76, 0},
        {true, false, false, 212, 76, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "leaderboard " << c.leaderboard << ", online " << c.online << ", on " << c.enabled);
        // Connection and switch are set before Build because the page is checked as it looks right
        // after building.
        Online(c.online);
        Settings()->m_challengeModeEnable = c.enabled;
        TitleNodeAchievement* page = Build(c.leaderboard);

        eng::Sprite* panel = page->GetChallengeModePanel();
        eng::Sprite* indicator = page->GetChallengeModeIndicator();
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(indicator, nullptr);
        EXPECT_EQ(FileOf(panel).find("vs_mode.png") != std::string::npos, true);
        // The z order belongs to the panel's parent, so the node that holds the panel and not the
        // panel itself is asked.
        EXPECT_EQ(panel->GetParent()->GetZOrder(), 1);
        EXPECT_TRUE(At(panel, 160, c.panelY));
        EXPECT_EQ(panel->GetTextureRect(), eng::Rect(4, 396, 264, 56));
        EXPECT_EQ(panel->GetOpacity(), c.panelOpacity);
        EXPECT_TRUE(At(indicator, 243, c.panelY));
        EXPECT_EQ(indicator->GetTextureRect(), eng::Rect(178, 461, 82, 38));
        // Offline the indicator becomes fully transparent, while its visible flag goes on
        // following the setting. The two are checked apart: the offline case with the mode on
        // expects opacity 0 and visible true.
        EXPECT_EQ(indicator->GetOpacity(), c.indicatorOpacity);
        EXPECT_EQ(indicator->IsVisible(), c.enabled);

        // The button takes the row at y 154, and on a platform without a leaderboard the accessor
        // answers null. Offline it dims to 76, the same value as the challenge-mode panel.
        eng::Sprite* board = page->GetLeaderboardButton();
        if (c.leaderboard) {
            ASSERT_NE(board, nullptr);
            EXPECT_TRUE(At(board, 160, 154));
            EXPECT_EQ(board->GetTextureRect(), eng::Rect(0, 148, 264, 56));
            EXPECT_EQ(board->GetOpacity(), c.online ? 255 : 76);
        } else {
            EXPECT_EQ(board, nullptr);
        }
    }
}

// Two presses in a row switch the mode off and on again. After each one the setting, the
// indicator, the sound and the stored value have to agree, since a toggle is saved at once.
TEST_F(AchievementPageTest, TogglingChallengeModeSavesEachTimeAndActsWhereverReleased) {
    TitleNodeAchievement* page = Build();
    ForgetCalls();
    // The finger goes down on the panel and comes up 140 points to the left, but no move event is
    // sent, so the press still counts. The release answers false even though it toggled.
    EXPECT_FALSE(Press(page, 160, 154, 20, 400)) << "released far away, without a sideways move";
    EXPECT_FALSE(Settings()->m_challengeModeEnable);
    EXPECT_FALSE(page->GetChallengeModeIndicator()->IsVisible());
    EXPECT_EQ(HostCallsWith("se00.ogg").size(), 1u);
    EXPECT_FALSE(SavedChallengeMode());

    // The panel is 264 by 56 around (160, 154) and so covers x 28 to 292 and y 126 to 182. This
    // point is four points below the top edge.
    EXPECT_FALSE(Press(page, 60, 130, 60, 130)) << "near the panel's top edge";
    EXPECT_TRUE(Settings()->m_challengeModeEnable);
    EXPECT_TRUE(page->GetChallengeModeIndicator()->IsVisible());
    EXPECT_EQ(HostCallsWith("se00.ogg").size(), 2u);
    EXPECT_TRUE(SavedChallengeMode());
    // After the release no button may stay marked as pressed, or a later release could act on it.
    EXPECT_EQ(page->GetPressedButton(), TitleNodeAchievementBase::kButtonNone);
}

TEST_F(AchievementPageTest, NothingActsOfflineOrOffThePanel) {
    // The first case hits the panel but is offline. The others are online and miss it: the score
    // panel above, y 183 just under the bottom edge at 182, and x 300 to the right of the edge at
    // 292.
    struct Case {
        bool online;
        float x, y;
    } const cases[] = {{false, 160, 154}, {true, 160, 96}, {true, 160, 183}, {true, 300, 154}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.online << " " << c.x << ", " << c.y);
        Online(c.online);
        // Set again for each case, so that a toggle in one of them cannot carry over into the
        // next.
        Settings()->m_challengeModeEnable = true;
        TitleNodeAchievement* page = Build();
        ForgetCalls();
        EXPECT_FALSE(Press(page, c.x, c.y, c.x, c.y));
        EXPECT_TRUE(Settings()->m_challengeModeEnable);
        EXPECT_TRUE(HostCallsWith("se00.ogg").empty());
    }
}

TEST_F(AchievementPageTest, LeaderboardButtonActsAtReleaseUnlessDimmed) {
    for (bool online : {true, false}) {
        SCOPED_TRACE(online);
        Online(online);
        TitleNodeAchievement* page = Build(true);
        ForgetCalls();
        // Unlike the challenge-mode switch, a leaderboard press that acts answers true at the
        // release. The finger goes down on the button at y 154 and is lifted far below it, so the
        // touch-down alone decides which button is meant.
        EXPECT_EQ(Press(page, 160, 154, 160, 300), online) << "a used release answers true";
        EXPECT_EQ(HostCallsWith("se00.ogg").size(), online ? 1u : 0u);
        // With the leaderboard row present the switch has moved down to y 212, so a press at y 154
        // must not reach it.
        EXPECT_TRUE(Settings()->m_challengeModeEnable) << "the switch below was not touched";
    }
}

// Seven points to either side are still a tap and eight are a swipe. The answer of ToucheMoved
// tells whether the page keeps the touch, and a press that was given up does not act at its
// release.
TEST_F(AchievementPageTest, ASidewaysMoveOfEightPointsCancelsThePress) {
    struct Case {
        float moveX;
        bool pageKeepsMove, acts;
    } const cases[] = {{167, true, true}, {153, true, true}, {168, false, false}, {152, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveX);
        // The cases that act switch the mode off, so it is switched on again before each one.
        Settings()->m_challengeModeEnable = true;
        TitleNodeAchievement* page = Build();
        PageTouch touch(160, 154);
        page->ToucheBegan(touch.Set());
        // The finger also moves 16 points down. That is twice the sideways limit and must not
        // cancel the press.
        touch.MoveTo(c.moveX, 170);
        EXPECT_EQ(page->ToucheMoved(touch.Set()), c.pageKeepsMove);
        page->ToucheEnded(touch.Set());
        // The mode was on, so a press that acts leaves it off; hence the negation.
        EXPECT_EQ(Settings()->m_challengeModeEnable, !c.acts);
    }
}

TEST_F(AchievementPageTest, APressTheCollectionTookOverNeverActs) {
    TitleNodeAchievement* page = Build();
    PageTouch touch(160, 154);
    page->ToucheBegan(touch.Set());
    // This is the cancel by the surrounding collection. The release that still arrives afterwards
    // must find no pressed button.
    page->TouchCancel();
    page->ToucheEnded(touch.Set());
    EXPECT_TRUE(Settings()->m_challengeModeEnable);

    // A press whose release never came (the system cancelled the touch) is forgotten at the next
    // touch-down, so a tap elsewhere does not toggle.
    PageTouch lost(160, 154);
    page->ToucheBegan(lost.Set());
    PageTouch elsewhere(160, 300);
    // This touch-down is off the panel and has to replace the remembered press, or the release on
    // the next line would toggle.
    page->ToucheBegan(elsewhere.Set());
    page->ToucheEnded(elsewhere.Set());
    EXPECT_TRUE(Settings()->m_challengeModeEnable);
}

// ---- the achievement collection in the title scene ----

class AchievementCollectionTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        Settings()->m_challengeModeEnable = true;
    }
    // The title scene with the achievement collection and one more page at the end of its page
    // collection (after whatever pages it holds already); the page collection comes in from the
    // left, and one swipe brings the achievement collection on screen with its last page.
    void Open() {
        OpenTitleIdle();
        m_achievements = TitleNodeAchievementCollection::create();
        m_achievements->SetParentCollection(Collection());
        // The collection builds its own pages in Init, so they exist before it is added to the
        // page collection below.
        m_achievements->Init();
        Collection()->AddPageNode(m_achievements);
        m_after = ProbePage::create();
        Collection()->AddPageNode(m_after);
        // Called once both pages are in place, so that page numbers and marks include them.
        Collection()->UpdatePageNodeCount();
        Swipe(20, 300);
        // The ASSERT macros end a failed function with a plain return, so this helper has to
        // return void.
        ASSERT_EQ(Current(), Collection());
        ASSERT_EQ(Collection()->GetCurrentPage(), m_after);
        Swipe(20, 300);
        ASSERT_EQ(Collection()->GetCurrentPage(), m_achievements);
        // Coming back from the page after it, the collection opens on its last page, the
        // achievements page. The tests that call Open start from there.
        ASSERT_EQ(m_achievements->GetCurrentPage(), Sub(1));
    }
    // The page at index i inside the achievement collection: 0 is the rank page and 1 the
    // achievements page.
    TitleNodeBase* Sub(size_t i) const { return m_achievements->GetPageNodes()[i]->node; }

    // Both pointers are null until Open has run, so a test that uses them or Sub has to call Open
    // first.
    TitleNodeAchievementCollection* m_achievements = nullptr;
    ProbePage* m_after = nullptr;
};

TEST_F(AchievementCollectionTest, HeaderOverTheRankPageThenTheAchievementsPage) {
    TitleNodeAchievementCollection* collection = TitleNodeAchievementCollection::create();
    collection->Init();
    // The collection runs here without a parent, so its header and page layout can be checked
    // apart from the title scene.
    RunAlone(collection);
    const auto headers = SpritesOf(collection, "main.png");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_TRUE(At(headers[0], 160, 24));
    EXPECT_EQ(headers[0]->GetTextureRect(), eng::Rect(328, 166, 320, 38));
    EXPECT_EQ(headers[0]->GetZOrder(), 1);

    const auto& pages = collection->GetPageNodes();
    ASSERT_EQ(pages.size(), 2u);
    // The order of the pages matters: the other tests of this fixture reach the rank page as index
    // 0 and the achievements page as index 1.
    EXPECT_NE(dynamic_cast<TitleNodeRank*>(pages[0]->node), nullptr);
    EXPECT_NE(dynamic_cast<TitleNodeAchievement*>(pages[1]->node), nullptr);
    EXPECT_EQ(collection->GetCurrentPage(), pages[0]->node);
    EXPECT_EQ(pages[0]->node->GetPositionX(), 0);
    // The pages lie side by side, one screen width of 320 points apart.
    EXPECT_EQ(pages[1]->node->GetPositionX(), 320);
    EXPECT_EQ(pages[1]->node->GetAnchorPoint(), eng::Point(0, 1));
    EXPECT_EQ(collection->GetPageNodeCount(), 2);
    EXPECT_TRUE(collection->IsEnableShowAd());
    EXPECT_TRUE(collection->IsShowPageMark());
    // Both pages were built by the collection: the rank page has its items, the other its panel.
    EXPECT_EQ(ChildrenOf<eng::Sprite>(pages[0]->node->GetItemBatch()).size(), 9u);
    EXPECT_NE(static_cast<TitleNodeAchievement*>(pages[1]->node)->GetChallengeModePanel(), nullptr);
}

// The collection is one entry in its parent, yet each of its pages has a page number of its own.
// If the rank page had number 3, the achievements page would be 4, the page after it 5, and there
// would be 6 marks.
TEST_F(AchievementCollectionTest, SwipingBetweenItsPagesMovesTheParentsMark) {
    Open();
    const auto& marks = Collection()->GetPageMarks();
    const int rank = Sub(0)->GetPageNo();
    ASSERT_EQ(Sub(1)->GetPageNo(), rank + 1);
    ASSERT_EQ(m_after->GetPageNo(), rank + 2);
    ASSERT_EQ(marks.size(), size_t(rank + 3)) << "rank, achievements and the page after are the last";
    // Open leaves the achievements page showing, so the swipe to the rank page has to come first
    // and the way back second.
    for (bool toRank : {true, false}) {
        SCOPED_TRACE(toRank ? "to the rank page" : "to the achievements page");
        if (toRank) {
            Swipe(20, 300);
        } else {
            Swipe(300, 20);
        }
        EXPECT_EQ(m_achievements->GetCurrentPage(), Sub(toRank ? 0 : 1));
        // The swipe stays within the achievement collection, so the title scene must still show
        // the same page collection.
        EXPECT_EQ(Current(), Collection());
        // Exactly one mark is lit, with opacity 255, and all others have 128. The loop therefore
        // also catches a mark that stayed lit after the swipe.
        const int lit = toRank ? rank : rank + 1;
        for (size_t i = 0; i < marks.size(); ++i)
            EXPECT_EQ(marks[i]->GetOpacity(), int(i) == lit ? 255 : 128) << i;
    }
}

TEST_F(AchievementCollectionTest, APressMovedSidewaysLetsTheCollectionScroll) {
    Open();
    // Open swipes through several pages, so the calls recorded on the way are dropped before the
    // sound is checked.
    ForgetCalls();
    Swipe(160, -60, 154);  // starts on the challenge-mode panel, 220 points to the left
    EXPECT_TRUE(Settings()->m_challengeModeEnable) << "the press was cancelled";
    EXPECT_TRUE(HostCallsWith("se00.ogg").empty());
    EXPECT_EQ(Collection()->GetCurrentPage(), m_after) << "the page collection moved on";

    // Back on it, a tap on the panel still toggles.
    Swipe(20, 300);
    // Swiping back has to end on the page with the panel, or the tap below would prove nothing.
    ASSERT_EQ(m_achievements->GetCurrentPage(), Sub(1));
    Tap(160, 154);
    EXPECT_FALSE(Settings()->m_challengeModeEnable);
    EXPECT_EQ(HostCallsWith("se00.ogg").size(), 1u);
}

// ---- play log page ----

class LogPageTest : public PageTest {
protected:
    // The match history belongs to the shared settings' avatar, so entries of an earlier test
    // would show up as rows.
    void SetUp() override {
        PageTest::SetUp();
        Avatar()->m_historyInfo.clear();
    }
    // The history is cleared while the fixture is still set up, before the base class takes its
    // part down, so no match stays behind for other tests.
    void TearDown() override {
        Avatar()->m_historyInfo.clear();
        PageTest::TearDown();
    }
    static CAvatarInfo* Avatar() { return Settings()->m_avatarInfo.get(); }
    // Adds one match through the avatar's own method. The page lists the match added last first,
    // so a test reads its rows in the reverse order of its calls.
    static void Add(int type, int result, int score, const char* nickname) {
        HistoryInfo h;
        h.avatarType = type;
        h.result = result;
        h.score = score;
        h.nickName = nickname;
        Avatar()->AddHistoryInfo(h);
    }
    // Reads the history as it is at this moment; matches added later need a new Build. Unlike the
    // rank and achievements fixtures, it makes no Init call of its own.
    TitleNodeLog* Build() {
        NewStage();
        TitleNodeLog* page = TitleNodeLog::create();
        RunAlone(page);
        return page;
    }
};

TEST_F(LogPageTest, NewestMatchFirstWithResultAvatarNicknameAndScore) {
    // The results 0, 1 and 2 give each row another icon, and the middle match has a score of 0 to
    // cover the row without a score label.
    Add(0, 0, 31, "A");
    Add(40, 1, 0, "B");
    Add(104, 2, 7, "C");
    TitleNodeLog* page = Build();
    eng::SpriteBatch* backs = BatchOf(page, "screen_log_back.png");
    eng::SpriteBatch* avatars = BatchOf(page, "avatar_000.png");
    eng::SpriteBatch* icons = BatchOf(page, "vs_mode.png");
    ASSERT_TRUE(backs && avatars && icons);
    // The z orders rise from the row backs over the avatars to the icons, with the labels above
    // all at 10, so no part of a row is hidden by its back.
    EXPECT_EQ(backs->GetZOrder(), 2);
    EXPECT_EQ(avatars->GetZOrder(), 3);
    EXPECT_EQ(icons->GetZOrder(), 4);

    struct Row {
        const char* nickname;
        int type;
        // The icons lie next to each other in the sheet, 16 wide, so x is 304 + 16 * result: 304
        // for 0, 320 for 1 and 336 for 2.
        float iconX;
        const char* score;  // null: no score label
    } const rows[] = {{"C", 104, 336, "7"}, {"B", 40, 320, nullptr}, {"A", 0, 304, "31"}};
    // Each batch holds its sprites in row order, so the same index means the same match in all
    // three.
    const auto backSprites = ChildrenOf<eng::Sprite>(backs);
    const auto avatarSprites = ChildrenOf<eng::Sprite>(avatars);
    const auto iconSprites = ChildrenOf<eng::Sprite>(icons);
    ASSERT_EQ(backSprites.size(), 3u);
    ASSERT_EQ(avatarSprites.size(), 3u);
    ASSERT_EQ(iconSprites.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Row& r = rows[i];
        // The first row is at y 72 and each further one 24 points lower: 72, 96, 120.
        const float y = 72 + 24 * float(i);
        SCOPED_TRACE(r.nickname);
        EXPECT_TRUE(At(backSprites[i], 160, y));
        EXPECT_EQ(backSprites[i]->GetTextureRect(), eng::Rect(0, 0, 228, 20));
        EXPECT_TRUE(At(iconSprites[i], 56, y));
        EXPECT_EQ(iconSprites[i]->GetTextureRect(), eng::Rect(r.iconX, 128, 16, 16));
        eng::Rect avatarRect;
        // The expected picture comes from the same function that knows the avatar sheet, so the
        // test does not repeat the sheet's layout.
        CAvatarInfo::GetAvatarRect(r.type, &avatarRect);
        EXPECT_TRUE(At(avatarSprites[i], 72, y));
        EXPECT_EQ(avatarSprites[i]->GetTextureRect(), avatarRect);

        eng::Label* nickname = LabelAt(page, 86, y);
        ASSERT_NE(nickname, nullptr);
        EXPECT_EQ(nickname->GetString(), r.nickname);
        EXPECT_EQ(nickname->GetFontSize(), 12);
        EXPECT_EQ(nickname->GetBoxSize(), eng::Size(0, 0)) << "sized to its text";
        EXPECT_EQ(nickname->GetAnchorPoint(), eng::Point(0, 0.5f));
        EXPECT_EQ(nickname->GetColor(), eng::kColorWhite);
        EXPECT_EQ(nickname->GetZOrder(), 10);
        eng::Label* score = LabelAt(page, 222, y);
        if (!r.score) {
            EXPECT_EQ(score, nullptr) << "a score of 0 shows none";
            continue;
        }
        ASSERT_NE(score, nullptr);
        EXPECT_EQ(score->GetString(), r.score);
        EXPECT_EQ(score->GetFontSize(), 13);
        EXPECT_EQ(score->GetBoxSize(), eng::Size(48, 18));
        EXPECT_EQ(score->GetHorizontalAlignment(), eng::TextHAlignment::Right);
        EXPECT_EQ(score->GetAnchorPoint(), eng::Point(0, 0.5f));
    }
}

TEST_F(LogPageTest, EmptyHistoryShowsTheHeaderPlateAndAOneLineHint) {
    TitleNodeLog* page = Build();
    const auto headers = SpritesOf(page, "main.png");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_TRUE(At(headers[0], 160, 24));
    EXPECT_EQ(headers[0]->GetTextureRect(), eng::Rect(328, 86, 320, 38));
    // No texts from the host: the English line, where the first row would be.
    const auto labels = ChildrenOf<eng::Label>(page);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->GetString(), "No games yet");
    EXPECT_TRUE(At(labels[0], 160, 72));
    EXPECT_EQ(labels[0]->GetColor(), eng::kColorWhite);
    // The key is searched for with its quotes, so a longer key that merely contains it does not
    // count. The host is asked first and the English line is only the fallback.
    EXPECT_FALSE(HostCallsWith("\"logEmptyHint\"").empty());
    // The batches exist even without a match; they are just empty.
    for (const char* file : {"screen_log_back.png", "avatar_000.png", "vs_mode.png"}) {
        ASSERT_NE(BatchOf(page, file), nullptr) << file;
        EXPECT_EQ(BatchOf(page, file)->GetChildrenCount(), 0u) << file;
    }
    EXPECT_TRUE(page->IsEnableShowAd());
    EXPECT_TRUE(page->IsShowPageMark());
}

TEST_F(LogPageTest, TheHintSpeaksThePlayersLanguageAndGoesWithTheFirstMatch) {
    m_host.Has("LocalizedString", HostValue::String("まだ対戦の記録がありません"));
    TitleNodeLog* page = Build();
    ASSERT_EQ(ChildrenOf<eng::Label>(page).size(), 1u);
    EXPECT_EQ(ChildrenOf<eng::Label>(page)[0]->GetString(), "まだ対戦の記録がありません");
    Add(0, 0, 31, "A");
    // The hint is decided when the page is built, so the page is built again after the first match
    // was added.
    page = Build();
    for (eng::Label* label : ChildrenOf<eng::Label>(page))
        EXPECT_NE(label->GetString(), "まだ対戦の記録がありません");
    EXPECT_EQ(LabelAt(page, 86, 72)->GetString(), "A");
}

TEST_F(LogPageTest, PixelArtSheetsStaySharpAfterResume) {
    TitleNodeLog* page = Build();
    std::vector<std::string> files;
    // The textures are listed in a fixed order, row back before avatar. The icon sheet is not
    // among them.
    for (eng::Texture* t : page->GetUpdateNeedTextures()) files.push_back(t->GetFileName());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0].find("screen_log_back.png"), std::string::npos);
    EXPECT_NE(files[1].find("avatar_000.png"), std::string::npos);
}

TEST_F(LogPageTest, AnUnknownResultCodeShowsNoIcon) {
    // The known results are 0 to 2, so 7 and -1 test both sides of the range. Such a match keeps
    // its row and loses only its icon, which means icons and rows no longer share an index.
    Add(3, 7, 12, "odd");
    Add(3, -1, 12, "odd too");
    TitleNodeLog* page = Build();
    EXPECT_EQ(BatchOf(page, "vs_mode.png")->GetChildrenCount(), 0u);
    EXPECT_EQ(BatchOf(page, "screen_log_back.png")->GetChildrenCount(), 2u) << "the rows are still listed";
    ASSERT_NE(LabelAt(page, 86, 72), nullptr);
    EXPECT_EQ(LabelAt(page, 86, 72)->GetString(), "odd too");
}

// ---- world-ranking page (no nickname, so no request leaves the page) ----

class RankingPageTest : public PageTest {
protected:
    // The default values let a case name just the score and rank, as in {90, 120}. A null friendID
    // makes SetRanking give the entry an ID of its own, which never equals the player's.
    struct Entry {
        int score = 0, rank = 0;
        const char* friendID = nullptr;
        int type = 0;
    };
    void SetUp() override {
        PageTest::SetUp();
        // With an empty nickname the page does not start its exchange with the server, so the
        // rankings shown are the ones a test puts in.
        Avatar()->m_nickname.clear();
        Avatar()->m_friendID = "MYID0001";
        // The type differs from the one the server's entry carries for the player in the highlight
        // test, so the picture shows which of the two was used.
        Avatar()->m_type = 42;
        Avatar()->ClearScoreRankingInfo();
    }
    void TearDown() override {
        Avatar()->ClearScoreRankingInfo();
        PageTest::TearDown();
    }
    static CAvatarInfo* Avatar() { return Settings()->m_avatarInfo.get(); }
    // Entries get the nicknames "p0", "p1", ... in order.
    static void SetRanking(const std::vector<Entry>& entries) {
        Avatar()->ClearScoreRankingInfo();
        int k = 0;
        for (const Entry& e : entries) {
            ScoreRankingInfo info;
            info.score = e.score;
            info.rank = e.rank;
            // k is raised only in the nickname line below, so the ID and the nickname of an entry
            // carry the same number, such as F3 and p3.
            info.friendID = e.friendID ? e.friendID : "F" + std::to_string(k);
            info.avatarType = e.type;
            info.nickName = "p" + std::to_string(k++);
            Avatar()->AddScoreRankingInfo(info);
        }
    }
    // Three top entries that are not drawn (no score), then these around the player.
    static std::vector<Entry> Around(std::vector<Entry> around) {
        // The three filler entries take the first three places in the list, so the first entry
        // passed in gets index 3 and the nickname p3.
        std::vector<Entry> all = {{0, 1, nullptr, 0}, {0, 1, nullptr, 0}, {0, 1, nullptr, 0}};
        all.insert(all.end(), around.begin(), around.end());
        return all;
    }
    TitleNodeRanking* Build() {
        NewStage();
        TitleNodeRanking* page = TitleNodeRanking::create(eng::Rect(328, 126, 320, 38));
        RunAlone(page);
        return page;
    }
    // What one drawn row shows, found by its UI y.
    struct RowView {
        std::string rank;  // "" when the row has no rank label
        float rankX = 0;
        float avatarX = 0;
        eng::Rect picture;
        std::string nickname;
        float nicknameX = 0;
        std::string score;
        bool highlighted = false;
    };
    // Collects the nodes whose y matches and sorts them by what they look like, as the page gives
    // no access by row. Parts that were not found keep their defaults, so a line that was not
    // drawn comes back with empty texts and no highlight.
    static RowView Row(TitleNodeRanking* page, float y) {
        RowView v;
        for (const eng::RefPtr<eng::Node>& node : page->GetRankingNodes()) {
            if (UiY(node.Get()) != y) continue;
            EXPECT_EQ(node->GetParent(), page);
            if (auto* label = dynamic_cast<eng::Label*>(node.Get())) {
                EXPECT_EQ(label->GetFontName(), "Arial");
                EXPECT_EQ(label->GetFontSize(), 13);
                EXPECT_EQ(label->GetColor(), eng::kColorBlack);
                EXPECT_EQ(label->GetZOrder(), 10);
                // The labels of a row are told apart by the width of their box: 256 is the
                // nickname, 128 the score. A change of these widths on the page has to be followed
                // here, in DrawnRows and in EmptyHint.
                if (label->GetBoxSize().width == 256) {
                    v.nickname = label->GetString();
                    v.nicknameX = label->GetPositionX();
                    EXPECT_EQ(label->GetAnchorPoint(), eng::Point(0, 0.5f));
                    EXPECT_EQ(label->GetHorizontalAlignment(), eng::TextHAlignment::Left);
                } else if (label->GetBoxSize().width == 128) {
                    v.score = label->GetString();
                    EXPECT_EQ(label->GetPositionX(), 268);
                    EXPECT_EQ(label->GetAnchorPoint(), eng::Point(1, 0.5f));
                    EXPECT_EQ(label->GetHorizontalAlignment(), eng::TextHAlignment::Right);
                } else {
                    // Any other width counts as the rank. The hint of an empty list is 320 wide
                    // and on the first row's line, so it would end up here too; tests of an empty
                    // list use EmptyHint and DrawnRows instead.
                    v.rank = label->GetString();
                    v.rankX = label->GetPositionX();
                }
            } else if (auto* sprite = dynamic_cast<eng::Sprite*>(node.Get())) {
                // The highlight is recognised by its file before the rectangles are looked at, or
                // it would be taken for the avatar's picture in the last branch.
                if (FileOf(sprite).find("screen_ranking_myline.png") != std::string::npos) {
                    v.highlighted = true;
                    EXPECT_EQ(sprite->GetPositionX(), 160);
                    EXPECT_EQ(sprite->GetZOrder(), 1);
                } else if (sprite->GetTextureRect() == eng::Rect(0, 0, 18, 18)) {
                    // The frame around the avatar is the 18 by 18 piece at the sheet's origin. Its
                    // x stands for the avatar's place in the row.
                    v.avatarX = sprite->GetPositionX();
                } else {
                    v.picture = sprite->GetTextureRect();
                }
            }
        }
        return v;
    }
    // The text of the one-line hint of an empty list (a 320-wide label), or "" when there is none.
    static std::string EmptyHint(TitleNodeRanking* page) {
        for (const eng::RefPtr<eng::Node>& node : page->GetRankingNodes()) {
            auto* label = dynamic_cast<eng::Label*>(node.Get());
            if (label && label->GetBoxSize().width == 320) return label->GetString();
        }
        return "";
    }
    // Counts nickname labels because every drawn row has one, even the player's with its empty
    // text. The rank label would not do, since a tied row has none.
    static size_t DrawnRows(TitleNodeRanking* page) {
        size_t rows = 0;
        for (const eng::RefPtr<eng::Node>& node : page->GetRankingNodes()) {
            auto* label = dynamic_cast<eng::Label*>(node.Get());
            if (label && label->GetBoxSize().width == 256) ++rows;
        }
        return rows;
    }
    static eng::Rect AvatarRect(int type) {
        eng::Rect r;
        CAvatarInfo::GetAvatarRect(type, &r);
        return r;
    }
};

TEST_F(RankingPageTest, TitlePlateAndBackground) {
    TitleNodeRanking* page = Build();
    const auto titles = SpritesOf(page, "main.png");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_TRUE(At(titles[0], 160, 24));
    EXPECT_EQ(titles[0]->GetTextureRect(), eng::Rect(328, 126, 320, 38));
    const auto backs = SpritesOf(page, "screen_ranking_back.png");
    ASSERT_EQ(backs.size(), 1u);
    EXPECT_TRUE(At(backs[0], 160, 230));
    EXPECT_EQ(backs[0]->GetZOrder(), 1);
    EXPECT_TRUE(page->IsEnableShowAd());
    EXPECT_EQ(page->GetState(), TitleNodeRankingBase::kStateIdle) << "drawn at the first step";
    EXPECT_TRUE(TraceWith("\"event\":\"connect\"").empty())
        << "no nickname: nothing to check with the server";
}

// Equal scores share a place: the second row of a tie has no rank label, and the next lower score
// gets the next number, so 500, 500, 300 reads 1, blank, 2. Entries with a score of 0 or less take
// neither a line nor a place.
TEST_F(RankingPageTest, TopThreeShareAPlaceWhenTiedAndSkipEmptyScores) {
    struct Case {
        std::vector<int> scores;
        std::vector<const char*> ranks;  // per drawn row
    } const cases[] = {
        {{500, 500, 300}, {"1", "", "2"}},
        {{500, 300, 300}, {"1", "2", ""}},
        {{500, 0, 300}, {"1", "2"}},
        {{300}, {"1"}},
        {{0, -5, 0}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.scores.size() << " entries, first " << (c.scores.empty() ? 0 : c.scores[0]));
        // Every entry is given rank 1, so the 2 expected in some rows can only come from the
        // page's own counting. The avatar types 0, 10 and 20 make the pictures tell the entries
        // apart.
        std::vector<Entry> entries;
        for (size_t i = 0; i < c.scores.size(); ++i)
            entries.push_back({c.scores[i], 1, nullptr, int(i) * 10});
        SetRanking(entries);
        TitleNodeRanking* page = Build();
        ASSERT_EQ(DrawnRows(page), c.ranks.size());
        // r counts drawn lines and entry counts list positions. For 500, 0, 300 the second line,
        // at y 104, skips position 1 and has to show the nickname p2.
        size_t entry = 0;
        for (size_t r = 0; r < c.ranks.size(); ++r, ++entry) {
            while (c.scores[entry] <= 0) ++entry;
            const RowView v = Row(page, 80 + 24 * float(r));
            SCOPED_TRACE(v.nickname);
            EXPECT_EQ(v.rank, c.ranks[r]);
            if (!v.rank.empty()) {
                EXPECT_EQ(v.rankX, 60);
            }
            // The nickname shows which entry was drawn, so a wrongly skipped one is noticed even
            // where the rank text would fit.
            EXPECT_EQ(v.nickname, "p" + std::to_string(entry));
            EXPECT_EQ(v.nicknameX, 94);
            EXPECT_EQ(v.avatarX, 80);
            EXPECT_EQ(v.picture, AvatarRect(int(entry) * 10));
            EXPECT_EQ(v.score, std::to_string(c.scores[entry]));
            EXPECT_FALSE(v.highlighted);
        }
    }
}

// The first rank found sets both the start of the counting and the indent, which is 8 points for
// each digit beyond two: 0 for 5, 8 for 120, 16 for 1000. With 99, an empty score and 101, the
// rows read 99 and 100, and the indent stays 0 although 100 has three digits.
TEST_F(RankingPageTest, PlacesAroundThePlayerCountOnFromTheBestRankWithAnIndentPerExtraDigit) {
    struct Case {
        std::vector<Entry> around;
        float indent;
        std::vector<const char*> ranks;
    } const cases[] = {
        {{{90, 120}, {80, 121}, {70, 122}}, 8, {"120", "121", "122"}},
        {{{90, 5}, {80, 6}, {70, 7}}, 0, {"5", "6", "7"}},
        {{{90, 1000}, {80, 1001}, {70, 1002}}, 16, {"1000", "1001", "1002"}},
        // Before a rank is seen the indent is that of a five-digit rank.
        {{{90, 0}, {80, 3}, {70, 4}}, 24, {"3", "4", "5"}},
        {{{50, 10}, {50, 10}, {40, 11}}, 0, {"10", "", "11"}},
        {{{50, 99}, {0, 100}, {40, 101}}, 0, {"99", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first rank " << c.around[0].rank);
        SetRanking(Around(c.around));
        TitleNodeRanking* page = Build();
        ASSERT_EQ(DrawnRows(page), c.ranks.size());
        for (size_t r = 0; r < c.ranks.size(); ++r) {
            // The rows around the player start at y 164, below the three top lines at 80, 104 and
            // 128. They keep this place even when the top lines are empty.
            const RowView v = Row(page, 164 + 24 * float(r));
            EXPECT_EQ(v.rank, c.ranks[r]);
            if (!v.rank.empty()) {
                // The rank moves by half the indent while avatar and nickname move by all of it.
                // For rank 120 the rank is at x 64, the avatar at 88 and the nickname at 102.
                EXPECT_EQ(v.rankX, 60 + c.indent / 2);
            }
            EXPECT_EQ(v.avatarX, 80 + c.indent);
            EXPECT_EQ(v.nicknameX, 94 + c.indent);
        }
    }
}

TEST_F(RankingPageTest, ThePlayersLineIsHighlightedShowsTheLocalAvatarAndSetsTheWorldRank) {
    // Two different values, so that the test can see the old rank of 30 move into m_worldRankBack
    // when 21 takes its place.
    Settings()->m_worldRank = 30;
    Settings()->m_worldRankBack = 0;
    // The server still has the player's old picture and nickname; the player's score ties the row
    // above it, so the player shares that row's place.
    SetRanking(
        Around({{90, 20, nullptr, 1}, {80, 21, nullptr, 2}, {80, 21, "MYID0001", 3}, {70, 22, nullptr, 4}}));
    TitleNodeRanking* page = Build();
    // The player is the third entry around, so the line is at 164 + 2 * 24 = 212.
    const RowView mine = Row(page, 164 + 48);
    EXPECT_TRUE(mine.highlighted);
    // The tie leaves the label empty, but the shared place of 21 is still what the settings
    // receive.
    EXPECT_EQ(mine.rank, "");
    EXPECT_EQ(mine.picture, AvatarRect(42)) << "the player's own avatar";
    EXPECT_EQ(mine.nickname, "") << "the player's own (empty) nickname, not the server's p5";
    EXPECT_EQ(Settings()->m_worldRank, 21);
    EXPECT_EQ(Settings()->m_worldRankBack, 30);
    for (float y : {164.0f, 188.0f, 236.0f}) EXPECT_FALSE(Row(page, y).highlighted) << y;
    EXPECT_EQ(Row(page, 236).picture, AvatarRect(4));

    // A ranking without the player: no highlight, the world rank stays.
    SetRanking(Around({{90, 20}, {80, 21}}));
    // UpdateInfo only asks for a redraw. The rows change at the next step, so a frame has to run
    // before they are read.
    page->UpdateInfo();
    Frames(1);
    for (float y : {164.0f, 188.0f}) EXPECT_FALSE(Row(page, y).highlighted) << y;
    EXPECT_EQ(Settings()->m_worldRank, 21);
    // The player's line is never looked for among the top three.
    SetRanking({{500, 1, "MYID0001", 0}});
    page->UpdateInfo();
    Frames(1);
    EXPECT_FALSE(Row(page, 80).highlighted);
    EXPECT_EQ(Settings()->m_worldRank, 21);
}

// Of the 20 entries the first three go to the top lines and the next ten, p3 to p12, to the lines
// around the player, which makes 13. The last is at y 380 and nothing may follow at y 404.
TEST_F(RankingPageTest, OnlyTenPlayersAroundThePlayerAreDrawn) {
    std::vector<Entry> entries;
    for (int i = 0; i < 20; ++i) entries.push_back({1000 - i, i + 1, nullptr, i});
    SetRanking(entries);
    TitleNodeRanking* page = Build();
    EXPECT_EQ(DrawnRows(page), 13u);
    EXPECT_EQ(Row(page, 164 + 24 * 9).nickname, "p12");
    EXPECT_EQ(Row(page, 164 + 24 * 10).nickname, "");
}

TEST_F(RankingPageTest, ARedrawReplacesThePreviousDrawing) {
    SetRanking({{500, 1}, {400, 2}, {300, 3}, {200, 7}});
    TitleNodeRanking* page = Build();
    // A copy, because the redraw replaces the page's own list and the old nodes are asked for
    // their parent afterwards.
    const auto first = page->GetRankingNodes();
    ASSERT_FALSE(first.empty());
    const size_t registered = page->GetUpdateNeedTextures().size();
    // Each row registers two textures, so four rows make 8 and the single row after the redraw
    // makes 2. If the old ones were kept, the count would grow with every redraw.
    EXPECT_EQ(registered, 8u) << "frame and picture of each of the four rows";

    SetRanking({{100, 1}});
    page->UpdateInfo();
    // The request and the drawing are separate steps: the state is redraw until the next frame and
    // idle again after it.
    EXPECT_EQ(page->GetState(), TitleNodeRankingBase::kStateRedraw);
    Frames(1);
    EXPECT_EQ(page->GetState(), TitleNodeRankingBase::kStateIdle);
    EXPECT_EQ(DrawnRows(page), 1u);
    for (const eng::RefPtr<eng::Node>& old : first) EXPECT_EQ(old->GetParent(), nullptr);
    EXPECT_EQ(page->GetUpdateNeedTextures().size(), 2u) << "the old rows' registrations are released";

    // A ranking that arrives on a page shown on its own still redraws.
    SetRanking({});
    page->OnRecvScoreResRanking();
    Frames(1);
    EXPECT_EQ(DrawnRows(page), 0u);
    ASSERT_EQ(page->GetRankingNodes().size(), 1u) << "only the empty list's hint";
    EXPECT_EQ(EmptyHint(page), "Play a game to join the ranking") << "an answer with nobody's score in it";
}

TEST_F(RankingPageTest, AnEmptyRankingShowsOneHintLineUntilRowsArrive) {
    // No texts from the host: the English line. With the host's text, that text. Online and not
    // yet answered, the list is loading; offline, it needs a connection.
    TitleNodeRanking* page = Build();
    EXPECT_EQ(DrawnRows(page), 0u);
    EXPECT_EQ(EmptyHint(page), "Loading the ranking...");
    EXPECT_FALSE(HostCallsWith("\"rankingLoadingHint\"").empty());
    m_host.Has("IsInternetConnection", HostValue::Bool(false));
    // UpdateRanking draws right away, so the new hint can be read without running a frame.
    page->UpdateRanking();
    EXPECT_EQ(EmptyHint(page), "Connect to join the ranking");
    EXPECT_FALSE(HostCallsWith("\"rankingEmptyHint\"").empty());
    // Back online for the rest of the test, where an answer of the server is played.
    m_host.Has("IsInternetConnection", HostValue::Bool(true));
    auto* hint = dynamic_cast<eng::Label*>(page->GetRankingNodes()[0].Get());
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(At(hint, 160, 80)) << "on the first row's line";
    EXPECT_EQ(hint->GetColor(), eng::kColorBlack);

    m_host.Has("LocalizedString", HostValue::String("接続するとランキングに参加できます"));
    page->OnRecvScoreResRanking();
    // OnRecvScoreResRanking too only requests the redraw, so the hint changes one frame later.
    Frames(1);
    EXPECT_EQ(EmptyHint(page), "接続するとランキングに参加できます");

    // Rows replace the hint; scores of 0 are no rows, so such a ranking still shows it.
    SetRanking({{500, 1}});
    page->OnRecvScoreResRanking();
    Frames(1);
    EXPECT_EQ(DrawnRows(page), 1u);
    // The hint is drawn as one of the ranking nodes, so the redraw that brings the rows takes it
    // away.
    EXPECT_EQ(EmptyHint(page), "");
    SetRanking({{0, 1}, {0, 2}});
    page->OnRecvScoreResRanking();
    Frames(1);
    EXPECT_EQ(EmptyHint(page), "接続するとランキングに参加できます");
}

TEST_F(RankingPageTest, InsideThePageCollectionEachRefreshDrawsOnceAndReachesTheTitlePage) {
    OpenTitleIdle();
    // The collection's own world-ranking page, or one added where the collection has none yet.
    TitleNodeRanking* page = nullptr;
    // Looks for a ranking page the collection already holds, so that the test does not add a
    // second one that would be refreshed as well.
    for (const auto& entry : Collection()->GetPageNodes()) {
        if (auto* ranking = dynamic_cast<TitleNodeRanking*>(entry->node)) page = ranking;
    }
    if (!page) {
        page = TitleNodeRanking::create(eng::Rect(328, 126, 320, 38));
        page->SetParentCollection(Collection());
        Collection()->AddPageNode(page);
        Collection()->UpdatePageNodeCount();
    }
    ASSERT_EQ(page->GetParentCollection(), Collection());
    // Lets the first drawing happen, so that the redraw state seen below can only come from the
    // new ranking.
    Frames(1);
    ASSERT_EQ(page->GetState(), TitleNodeRankingBase::kStateIdle);

    Settings()->m_worldRank = 0;
    SetRanking(Around({{90, 7}, {80, 8, "MYID0001", 0}}));
    page->OnRecvScoreResRanking();
    EXPECT_EQ(page->GetState(), TitleNodeRankingBase::kStateRedraw) << "through the collection's UpdateInfo";
    Frames(1);
    EXPECT_EQ(Settings()->m_worldRank, 8);
    // A copy of the nodes drawn now, to be compared after more frames. Another drawing would put
    // new nodes in their place even if the rows looked the same.
    const auto drawn = page->GetRankingNodes();
    // The drawing's own refresh of the collection does not start another drawing.
    EXPECT_EQ(page->GetState(), TitleNodeRankingBase::kStateIdle);
    // Drawing sets the world rank and refreshes the collection, which passes the refresh on to its
    // pages. If that asked for a redraw again, the page would draw without end; five frames with
    // the same nodes show that it does not.
    Frames(5);
    EXPECT_EQ(page->GetRankingNodes().size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(page->GetRankingNodes()[i].Get(), drawn[i].Get());
    EXPECT_EQ(Title()->GetRankLabel()->GetString(), "8") << "the title page shows the new world rank";
}
