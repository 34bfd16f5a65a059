// Page collections: leaf numbering across nested collections, the row of page marks, the layout
// of a collection beside the page on screen, and sub-page drags inside the title scroller.
#include <gtest/gtest.h>

#include "avatar/TitleNodeAvatar.h"
#include "engine/scene/Sprite.h"
#include "promo/TitleNodeApps.h"
#include "promo/TitleNodeCabinetCollection.h"
#include "tests/title/TitleFixture.h"
#include "tests/title/TitleProbePages.h"
#include "title/TitleNodeAchievementCollection.h"
#include "title/TitleNodeLog.h"
#include "title/TitleNodeRanking.h"

namespace {
constexpr float kW = 320;
}

class TitleCollectionTest : public TitleTest {
protected:
    // The title scene with these probe sub-pages added after the game's own ones.
    void OpenWithPages(int leaves, int nestedPages = 0) {
        OpenTitleIdle();
        if (nestedPages > 0) Collection()->AddPageNode(ProbeCollection::create(nestedPages));
        for (int i = 0; i < leaves; ++i) Collection()->AddPageNode(ProbePage::create());
        Collection()->UpdatePageNodeCount();
    }
    TitleNodeBase* Sub(size_t i) const { return Collection()->GetPageNodes()[i]->node; }
    TitleNodeBase* Last() const { return Collection()->GetPageNodes().back()->node; }
};

// Sub-pages of the title scene's page collection, left to right.
enum RealSub { kCabinet, kLog, kRanking, kRankAndAchievements, kAvatar, kApps, kRealSubCount };

TEST_F(TitleCollectionTest, SubPagesAreCabinetLogRankingAchievementsAvatarAndApps) {
    OpenTitle();
    ASSERT_EQ(Collection()->GetPageNodes().size(), size_t(kRealSubCount));
    EXPECT_NE(dynamic_cast<TitleNodeCabinetCollection*>(Sub(kCabinet)), nullptr);
    EXPECT_NE(dynamic_cast<TitleNodeLog*>(Sub(kLog)), nullptr);
    EXPECT_NE(dynamic_cast<TitleNodeRanking*>(Sub(kRanking)), nullptr);
    EXPECT_NE(dynamic_cast<TitleNodeAchievementCollection*>(Sub(kRankAndAchievements)), nullptr);
    EXPECT_NE(dynamic_cast<TitleNodeAvatar*>(Sub(kAvatar)), nullptr);
    EXPECT_NE(dynamic_cast<TitleNodeApps*>(Sub(kApps)), nullptr);
    // The cabinet builds its one shelf (no apps in the catalogue here) half a second in; the
    // marks follow: shelf, log, ranking, rank, achievements, avatar, apps.
    EXPECT_EQ(Collection()->GetPageMarks().size(), 6u);
    Frames(40);
    ASSERT_EQ(Collection()->GetPageNodeCount(), 7);
    const auto& marks = Collection()->GetPageMarks();
    ASSERT_EQ(marks.size(), 7u);
    for (size_t i = 0; i < marks.size(); ++i)
        EXPECT_FLOAT_EQ(marks[i]->GetPositionX(), 112 + 16.0f * float(i));
}

TEST_F(TitleCollectionTest, OneMarkPerLeafPageInARowCentredOnTheMiddle) {
    struct Case {
        int leaves, nested;
        size_t marks;  // with the apps page the base appends
        float firstX;
    } const cases[] = {{5, 0, 6, 120}, {5, 1, 7, 112}, {5, 2, 8, 104}, {0, 0, 1, 160}};
    OpenTitleIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leaves << " pages and a collection of " << c.nested);
        eng::RefPtr<ProbePageCollection> collection(ProbePageCollection::create(c.leaves, c.nested));
        EXPECT_NE(dynamic_cast<TitleNodeApps*>(collection->GetPageNodes().back()->node), nullptr)
            << "the apps page comes last";
        const auto& marks = collection->GetPageMarks();
        ASSERT_EQ(marks.size(), c.marks);
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_FLOAT_EQ(marks[i]->GetPositionX(), c.firstX + 16.0f * float(i));
            EXPECT_FLOAT_EQ(marks[i]->GetPositionY(), 62) << "62 points above the bottom edge";
            EXPECT_EQ(marks[i]->GetTextureRect(), eng::Rect(160, 28, 8, 8));
        }
    }
    // Pages added later count once the marks are rebuilt.
    OpenWithPages(2, 1);
    EXPECT_EQ(Collection()->GetPageMarks().size(), 10u);
    EXPECT_FLOAT_EQ(Collection()->GetPageMarks().front()->GetPositionX(), 88);
}

TEST_F(TitleCollectionTest, AdAndMarksFollowTheSubPageOnScreen) {
    // Online, the apps page shows the maker's apps where the banner would be.
    const bool wantsAd[kRealSubCount] = {true, true, true, true, true, false};
    OpenTitleIdle();
    Swipe(300, 100);  // into the collection: the cabinet's shelf
    ASSERT_EQ(Current(), Collection());
    for (int i = 0; i < kRealSubCount; ++i) {
        SCOPED_TRACE(i);
        TitleNodeBase* page = Collection()->GetCurrentPage();
        ASSERT_EQ(page, Sub(size_t(i)));
        EXPECT_EQ(Collection()->IsEnableShowAd(), wantsAd[i]);
        EXPECT_EQ(Scroller()->IsAdLayerShowAd(), wantsAd[i]) << "the ad layer follows";
        EXPECT_EQ(Collection()->IsShowPageMark(), page->IsShowPageMark());
        // Nested collections take one swipe per page of their own.
        if (auto* nested = dynamic_cast<TitleNodeCollectionBase*>(page)) {
            for (int n = nested->GetPageNodeCount(); n > 1; --n) Swipe(300, 100);
        }
        if (i + 1 < kRealSubCount) Swipe(300, 100);
    }
}

TEST_F(TitleCollectionTest, LeafPagesNumberedLeftToRightAcrossNestedCollections) {
    OpenTitleIdle();
    eng::RefPtr<ProbePageCollection> collection(ProbePageCollection::create(1, 2));
    TitleNodeBase* a = collection->Sub(0);
    auto* nested = static_cast<ProbeCollection*>(collection->Sub(1));
    TitleNodeBase* apps = collection->Sub(2);
    ProbePage* d = ProbePage::create();
    collection->AddPageNode(d);
    EXPECT_EQ(collection->GetPageNodeCount(), 5);

    collection->SetPage(false);
    EXPECT_EQ(a->GetPageNo(), 0);
    EXPECT_EQ(nested->Page(0)->GetPageNo(), 1);
    EXPECT_EQ(nested->Page(1)->GetPageNo(), 2);
    EXPECT_EQ(apps->GetPageNo(), 3);
    EXPECT_EQ(d->GetPageNo(), 4);
    EXPECT_EQ(collection->GetPageNo(), 0) << "the page on screen: the first";
    EXPECT_FLOAT_EQ(nested->GetPositionX(), kW);
    EXPECT_FLOAT_EQ(d->GetPositionX(), 3 * kW);

    // Laid out on the left of the page on screen: the last sub-page shows, nested ones likewise.
    collection->SetPage(true);
    EXPECT_EQ(collection->GetCurrentPage(), d);
    EXPECT_EQ(collection->GetPageNo(), 4);
    EXPECT_FLOAT_EQ(a->GetPositionX(), -3 * kW);
    EXPECT_FLOAT_EQ(nested->GetPositionX(), -2 * kW);
    EXPECT_EQ(nested->GetCurrentPage(), nested->Page(1));
    EXPECT_FLOAT_EQ(nested->Page(0)->GetPositionX(), -kW);
    EXPECT_FLOAT_EQ(nested->Page(1)->GetPositionX(), 0);
    EXPECT_EQ(nested->GetPageNo(), 2);

    // The game's own collection numbers its leaves the same way: the apps page is the seventh.
    Collection()->SetPage(false);
    EXPECT_EQ(Sub(kCabinet)->GetPageNo(), 0);
    EXPECT_EQ(Sub(kLog)->GetPageNo(), 1);
    EXPECT_EQ(Sub(kRanking)->GetPageNo(), 2);
    EXPECT_EQ(Sub(kRankAndAchievements)->GetPageNo(), 3);
    EXPECT_EQ(Sub(kAvatar)->GetPageNo(), 5);
    EXPECT_EQ(Sub(kApps)->GetPageNo(), 6);
}

TEST_F(TitleCollectionTest, MarkOfThePageOnScreenIsHighlighted) {
    OpenWithPages(3);
    Swipe(300, 100);  // into the collection: its first sub-page
    ASSERT_EQ(Current(), Collection());
    Swipe(300, 100);  // inside it: the second
    ASSERT_EQ(Collection()->GetCurrentPage(), Sub(1));
    const auto& marks = Collection()->GetPageMarks();
    EXPECT_EQ(marks[0]->GetOpacity(), 128);
    EXPECT_EQ(marks[1]->GetOpacity(), 255);
    EXPECT_EQ(marks[2]->GetOpacity(), 128);
}

TEST_F(TitleCollectionTest, SubPageFlickNeedsMoreThan16PointsInAQuarterSecondOr160) {
    struct Case {
        int distance;  // from the touch-down
        int holdFrames;
        bool changes;
    } const cases[] = {{17, 0, true}, {16, 0, false}, {17, 15, false}, {160, 30, true}, {159, 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << ", held " << c.holdFrames);
        OpenWithPages(3);
        Swipe(300, 100);
        ASSERT_EQ(Collection()->GetCurrentPage(), Sub(0));
        Down(200, 240);
        Frames(1);
        Move(192, 240);
        Move(200.0f - float(c.distance), 240);
        Frames(c.holdFrames);
        Up(200.0f - float(c.distance), 240);
        Frames(30);
        EXPECT_EQ(Current(), Collection()) << "the top-level strip stays";
        EXPECT_EQ(Collection()->GetCurrentPage(), Sub(c.changes ? 1 : 0));
        const float shown = c.changes ? 1 : 0;
        for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Sub(i)->GetPositionX(), (float(i) - shown) * kW);
        EXPECT_TRUE(Collection()->IsTouchEnabled());
    }
}

// A sub-page flick is a release within 0.25 s of the touch-down: exactly 0.25 s is too late
// (frames of 0.125 s add up exactly).
TEST_F(TitleCollectionTest, ASubPageFlickReleasedExactlyAQuarterSecondAfterTheTouchDownIsTooLate) {
    struct Case {
        int heldFrames;  // 0.125 s frames between the last move and the release
        bool changes;
    } const cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "released after " << 0.125 * (c.heldFrames + 1) << " s");
        OpenWithPages(3);
        Swipe(300, 100);
        ASSERT_EQ(Collection()->GetCurrentPage(), Sub(0));
        Down(200, 240);
        TestDriver::Frames(1, 0.125f);
        Move(192, 240);
        Move(183, 240);  // 17 points: a flick if quick enough
        TestDriver::Frames(c.heldFrames, 0.125f);
        Up(183, 240);
        Frames(30);
        EXPECT_EQ(Collection()->GetCurrentPage(), Sub(c.changes ? 1 : 0));
    }
}

TEST_F(TitleCollectionTest, EndsOfTheCollectionSwipeOnIntoTheTitlePage) {
    OpenWithPages(2);
    Swipe(300, 100);
    ASSERT_EQ(Collection()->GetCurrentPage(), Sub(kCabinet));
    // Rightwards on the first sub-page: the top-level strip moves and the title page comes back.
    Swipe(100, 300);
    EXPECT_EQ(Current(), Title());

    // Rightwards from the title page: the collection comes in from the left with its last sub-page.
    Swipe(100, 300);
    ASSERT_EQ(Current(), Collection());
    EXPECT_EQ(Collection()->GetCurrentPage(), Last());
    // Leftwards on the last sub-page: the title page comes in from the right.
    Down(300, 240);
    Frames(1);
    Move(290, 240);
    Move(280, 240);
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), kW - 10);
    Move(100, 240);
    Up(100, 240);
    Frames(30);
    EXPECT_EQ(Current(), Title());
}

TEST_F(TitleCollectionTest, AfterReturningToTheTitleTheCollectionShowsItsNearEnd) {
    OpenWithPages(0);
    Swipe(300, 100);
    Swipe(300, 100);
    ASSERT_EQ(Collection()->GetCurrentPage(), Sub(kLog));
    Swipe(100, 300);
    Swipe(100, 300);  // first sub-page, then on into the title page
    ASSERT_EQ(Current(), Title());
    Swipe(300, 100);
    EXPECT_EQ(Collection()->GetCurrentPage(), Sub(kCabinet)) << "in from the right: its first sub-page";
    Swipe(100, 300);
    ASSERT_EQ(Current(), Title());
    Swipe(100, 300);
    EXPECT_EQ(Collection()->GetCurrentPage(), Sub(kApps)) << "in from the left: its last sub-page";
}

TEST_F(TitleCollectionTest, ReversingOnAMiddleSubPageDragsTheOtherWay) {
    OpenWithPages(3);
    Swipe(300, 100);
    Swipe(300, 100);
    ASSERT_EQ(Collection()->GetCurrentPage(), Sub(1));
    Down(200, 240);
    Frames(1);
    Move(192, 240);
    Move(180, 240);
    EXPECT_FLOAT_EQ(Sub(1)->GetPositionX(), -12);
    Move(210, 240);  // crossed back: the direction follows, the pages wait for the next step
    EXPECT_FLOAT_EQ(Sub(1)->GetPositionX(), -12);
    Move(220, 240);
    EXPECT_FLOAT_EQ(Sub(1)->GetPositionX(), 28);
    Up(220, 240);
    Frames(30);
    EXPECT_EQ(Collection()->GetCurrentPage(), Sub(0));
}

TEST_F(TitleCollectionTest, ReversingOnTheFirstSubPageLeavesThePagesWhereTheyAre) {
    OpenWithPages(3);
    Swipe(300, 100);
    ASSERT_EQ(Collection()->GetCurrentPage(), Sub(0));
    Down(200, 240);
    Frames(1);
    Move(192, 240);
    Move(180, 240);
    ASSERT_FLOAT_EQ(Sub(0)->GetPositionX(), -12);
    Move(210, 240);
    Move(240, 240);
    EXPECT_FLOAT_EQ(Sub(0)->GetPositionX(), -12);
    EXPECT_FLOAT_EQ(Sub(1)->GetPositionX(), kW - 12);
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), -kW) << "nor does the top-level strip move";
}
