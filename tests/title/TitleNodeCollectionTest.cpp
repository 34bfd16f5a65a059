// Page collections: leaf numbering across nested collections, the row of page marks, the layout
// of a collection beside the page on screen, and sub-page drags inside the title scroller.
#include <gtest/gtest.h>

#include "engine/scene/Sprite.h"
#include "tests/title/TitleFixture.h"
#include "tests/title/TitleProbePages.h"

namespace {
constexpr float kW = 320;
}

class TitleCollectionTest : public TitleTest {
protected:
    // The title scene with these sub-pages in its page collection (after the empty build of it).
    void OpenWithPages(int leaves, int nestedPages = 0) {
        OpenTitleIdle();
        if (nestedPages > 0) Collection()->AddPageNode(ProbeCollection::create(nestedPages));
        for (int i = 0; i < leaves; ++i) Collection()->AddPageNode(ProbePage::create());
        Collection()->UpdatePageNodeCount();
    }
    TitleNodeBase* Sub(size_t i) const { return Collection()->GetPageNodes()[i]->node; }
};

TEST_F(TitleCollectionTest, OneMarkPerLeafPageInARowCentredOnTheMiddle) {
    struct Case {
        int leaves, nested;
        size_t marks;
        float firstX;
    } const cases[] = {{6, 0, 6, 120}, {6, 1, 7, 112}, {6, 2, 8, 104}, {1, 0, 1, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leaves << " pages and a collection of " << c.nested);
        OpenWithPages(c.leaves, c.nested);
        const auto& marks = Collection()->GetPageMarks();
        ASSERT_EQ(marks.size(), c.marks);
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_FLOAT_EQ(marks[i]->GetPositionX(), c.firstX + 16.0f * float(i));
            EXPECT_FLOAT_EQ(marks[i]->GetPositionY(), 62) << "62 points above the bottom edge";
            EXPECT_EQ(marks[i]->GetTextureRect(), eng::Rect(160, 28, 8, 8));
        }
    }
}

TEST_F(TitleCollectionTest, EmptyCollectionHasNoMarksAndWantsNothing) {
    OpenTitleIdle();
    EXPECT_TRUE(Collection()->GetPageMarks().empty());
    EXPECT_FALSE(Collection()->IsEnableShowAd());
    EXPECT_FALSE(Collection()->IsShowPageMark());
}

TEST_F(TitleCollectionTest, LeafPagesNumberedLeftToRightAcrossNestedCollections) {
    OpenTitleIdle();
    ProbePage* a = ProbePage::create();
    ProbeCollection* nested = ProbeCollection::create(2);
    ProbePage* d = ProbePage::create();
    Collection()->AddPageNode(a);
    Collection()->AddPageNode(nested);
    Collection()->AddPageNode(d);
    EXPECT_EQ(Collection()->GetPageNodeCount(), 4);

    Collection()->SetPage(false);
    EXPECT_EQ(a->GetPageNo(), 0);
    EXPECT_EQ(nested->Page(0)->GetPageNo(), 1);
    EXPECT_EQ(nested->Page(1)->GetPageNo(), 2);
    EXPECT_EQ(d->GetPageNo(), 3);
    EXPECT_EQ(Collection()->GetPageNo(), 0) << "the page on screen: the first";
    EXPECT_FLOAT_EQ(nested->GetPositionX(), kW);
    EXPECT_FLOAT_EQ(d->GetPositionX(), 2 * kW);

    // Laid out on the left of the page on screen: the last sub-page shows, nested ones likewise.
    Collection()->SetPage(true);
    EXPECT_EQ(Collection()->GetCurrentPage(), d);
    EXPECT_EQ(Collection()->GetPageNo(), 3);
    EXPECT_FLOAT_EQ(a->GetPositionX(), -2 * kW);
    EXPECT_FLOAT_EQ(nested->GetPositionX(), -kW);
    EXPECT_EQ(nested->GetCurrentPage(), nested->Page(1));
    EXPECT_FLOAT_EQ(nested->Page(0)->GetPositionX(), -kW);
    EXPECT_FLOAT_EQ(nested->Page(1)->GetPositionX(), 0);
    EXPECT_EQ(nested->GetPageNo(), 2);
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

TEST_F(TitleCollectionTest, EndsOfTheCollectionSwipeOnIntoTheTitlePage) {
    OpenWithPages(2);
    Swipe(300, 100);
    ASSERT_EQ(Collection()->GetCurrentPage(), Sub(0));
    // Rightwards on the first sub-page: the top-level strip moves and the title page comes back.
    Swipe(100, 300);
    EXPECT_EQ(Current(), Title());

    // Rightwards from the title page: the collection comes in from the left with its last sub-page.
    Swipe(100, 300);
    ASSERT_EQ(Current(), Collection());
    EXPECT_EQ(Collection()->GetCurrentPage(), Sub(1));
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
    OpenWithPages(3);
    Swipe(300, 100);
    Swipe(300, 100);
    ASSERT_EQ(Collection()->GetCurrentPage(), Sub(1));
    Swipe(100, 300);
    Swipe(100, 300);  // first sub-page, then on into the title page
    ASSERT_EQ(Current(), Title());
    Swipe(300, 100);
    EXPECT_EQ(Collection()->GetCurrentPage(), Sub(0)) << "in from the right: its first sub-page";
    Swipe(100, 300);
    ASSERT_EQ(Current(), Title());
    Swipe(100, 300);
    EXPECT_EQ(Collection()->GetCurrentPage(), Sub(2)) << "in from the left: its last sub-page";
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
