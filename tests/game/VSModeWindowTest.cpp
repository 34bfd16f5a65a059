// The VS panel on its own: its layout at creation, what each setter shows, and how its pieces
// fade and move together while the back image stays put.
#include <gtest/gtest.h>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "game/VSModeWindow.h"
#include "persistence/CAvatarInfo.h"
#include "tests/game/GameFixture.h"

namespace {

// Turns a UI point, measured from the top left, into the node coordinates that GetPosition
// returns. With a design 480 points high, y 109 becomes 371.
eng::Point GL(float x, float y) {
    return eng::Director::Get().ConvertToGL(eng::Point(x, y));
}

// Runs a bare parent node as the scene and puts the window in it. create is given the parent, but
// the fixture still adds the window itself, at z-order 500.
class VSModeWindowTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        m_parent = eng::Node::create();
        RunScene(m_parent);
        m_window = VSModeWindow::create(m_parent);
        m_parent->AddChild(m_window, 500);
    }
    eng::RefPtr<eng::Node> m_parent;
    eng::RefPtr<VSModeWindow> m_window;
};

}  // namespace

TEST_F(VSModeWindowTest, StartsAsAVSPanelWithUnknownScoresAndNothingMarked) {
    VSModeWindow* w = m_window;
    EXPECT_EQ(w->GetParentNode(), m_parent.Get());
    ASSERT_NE(w->GetBackImage(), nullptr);
    EXPECT_FALSE(w->GetBackImage()->IsVisible());
    // One texel, stretched by the scales below to 320 by 480 points, at roughly half opacity (127
    // of 255).
    EXPECT_EQ(w->GetBackImage()->GetTextureRect(), eng::Rect(336, 132, 1, 1));
    EXPECT_EQ(w->GetBackImage()->GetOpacity(), 127);
    EXPECT_EQ(w->GetBackImage()->GetScaleX(), 320);
    EXPECT_EQ(w->GetBackImage()->GetScaleY(), 480);
    ASSERT_NE(w->GetTitle(), nullptr);
    // By the rule in the next test, top = 40 * type + 2, a top of 122 is title type 3, outside the
    // 0 to 2 tried there.
    EXPECT_EQ(w->GetTitle()->GetTextureRect(), eng::Rect(10, 122, 276, 38));
    EXPECT_EQ(w->GetTitle()->GetPosition(), GL(160, 109));
    EXPECT_FALSE(w->GetStreakPlate()->IsVisible());
    EXPECT_FALSE(w->GetStreakLabel()->IsVisible());
    EXPECT_EQ(w->GetStreakLabel()->GetColor(), eng::Color3B(102, 51, 0));
    eng::Rect avatar0;
    CAvatarInfo::GetAvatarRect(0, &avatar0);
    const float x[2] = {72, 248};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(w->GetWinnerMark(i)->IsVisible());
        EXPECT_EQ(w->GetWinnerMark(i)->GetPosition(), GL(x[i], 196));
        EXPECT_EQ(w->GetAvatar(i)->GetTextureRect(), avatar0);
        EXPECT_EQ(w->GetAvatar(i)->GetScaleX(), 4);
        EXPECT_EQ(w->GetAvatar(i)->GetPosition(), GL(x[i], 196));
        EXPECT_EQ(w->GetNameLabel(i)->GetString(), "");
        EXPECT_EQ(w->GetNameLabel(i)->GetPosition(), GL(x[i], 140));
        EXPECT_EQ(w->GetScoreLabel(i)->GetString(), "? ? ? ?");
        EXPECT_EQ(w->GetScoreLabel(i)->GetFontSize(), 19);
        EXPECT_EQ(w->GetScoreLabel(i)->GetPosition(), GL(x[i], 252));
    }
    EXPECT_EQ(w->GetHistoryLabel()->GetString(), "");
    // The panel, the plate, the title, two marks, two avatars and six labels; not the back image.
    EXPECT_EQ(w->GetItems().size(), 13u);
    // The avatar sheet stays sharp through a resume.
    EXPECT_EQ(w->GetUpdateNeedTextures().size(), 1u);
}

TEST_F(VSModeWindowTest, SettersShowTheStreakTheWinnerTheScoresAndTheRecord) {
    UseTexts({{"VSModeWindow_wins", "%d wins in a row! %n%s"}});
    struct Streak {
        int wins;
        bool shown;
        const char* text;
    };
    // The plate and the label appear from 2 wins on, with 1 as the last hidden case. The label's
    // text is replaced even while it is hidden.
    for (const Streak& s :
         {Streak{0, false, "0 wins in a row! %n%s"}, Streak{1, false, "1 wins in a row! %n%s"},
          Streak{2, true, "2 wins in a row! %n%s"}, Streak{17, true, "17 wins in a row! %n%s"}}) {
        SCOPED_TRACE(s.wins);
        m_window->SetWinsCount(s.wins);
        EXPECT_EQ(m_window->GetStreakPlate()->IsVisible(), s.shown);
        EXPECT_EQ(m_window->GetStreakLabel()->IsVisible(), s.shown);
        EXPECT_EQ(m_window->GetStreakLabel()->GetString(), s.text) << "only %d is filled";
    }
    struct Winner {
        int index;
        bool left, right;
    };
    // Index 2 marks neither side. The same number then serves as a title type, whose rows lie 40
    // texels apart: tops 2, 42 and 82.
    for (const Winner& v : {Winner{0, true, false}, Winner{1, false, true}, Winner{2, false, false}}) {
        m_window->SetWinnerIndex(v.index);
        EXPECT_EQ(m_window->GetWinnerMark(0)->IsVisible(), v.left) << v.index;
        EXPECT_EQ(m_window->GetWinnerMark(1)->IsVisible(), v.right) << v.index;
        m_window->SetTitleType(v.index);
        EXPECT_EQ(m_window->GetTitle()->GetTextureRect(), eng::Rect(10, 40.0f * v.index + 2, 276, 38));
    }
    m_window->SetScore(0, 0);
    m_window->SetScore(1, 123);
    EXPECT_EQ(m_window->GetScoreLabel(0)->GetString(), "0");
    EXPECT_EQ(m_window->GetScoreLabel(1)->GetString(), "123");
    // Set over 123 to show that a known score can go back to unknown; the 0 above is a real score.
    m_window->SetScore(1, -1);
    EXPECT_EQ(m_window->GetScoreLabel(1)->GetString(), "? ? ? ?");
    m_window->SetScore(2, 5);  // no third side: nothing changes
    EXPECT_EQ(m_window->GetScoreLabel(0)->GetString(), "0");

    m_window->SetAvatarType(1, 40);
    eng::Rect rect40;
    CAvatarInfo::GetAvatarRect(40, &rect40);
    EXPECT_EQ(m_window->GetAvatar(1)->GetTextureRect(), rect40);
    m_window->SetName(1, "Rival");
    EXPECT_EQ(m_window->GetNameLabel(1)->GetString(), "Rival");
    m_window->SetHistoryCount(3, 12, 0);
    EXPECT_EQ(m_window->GetHistoryLabel()->GetString(), "Win: 3    Lose: 12    Draw: 0");
    m_window->SetBackImage(true);
    EXPECT_TRUE(m_window->GetBackImage()->IsVisible());
}

TEST_F(VSModeWindowTest, PiecesRiseAndFadeInTogetherAndMoveWithoutTheBackImage) {
    m_window->SetBackImage(true);
    std::vector<eng::Point> start;
    // Taken before FadeIn, which moves the pieces as well as fading them; the later checks are
    // relative to these points.
    for (eng::Node* item : m_window->GetItems()) start.push_back(item->GetPosition());
    const eng::Point backAt = m_window->GetBackImage()->GetPosition();

    m_window->FadeIn(0.2f);
    // Opacity drops to 0 inside the FadeIn call itself, with no frame run yet, so the pieces can't
    // flash at full strength first.
    for (eng::Node* item : m_window->GetItems()) EXPECT_EQ(item->GetOpacity(), 0);
    // At 60 frames a second, 13 frames last about 0.217 s, just past the 0.2 s fade.
    Frames(13);
    const auto& items = m_window->GetItems();
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->GetOpacity(), 255) << i;
        // y grows upwards here, so +36 is a rise. The small tolerance allows for float steps in
        // the movement, while x must not change at all.
        EXPECT_NEAR(items[i]->GetPositionY(), start[i].y + 36, 0.01) << i;
        EXPECT_EQ(items[i]->GetPositionX(), start[i].x) << i;
    }
    EXPECT_EQ(m_window->GetBackImage()->GetOpacity(), 127);

    // At once, then eased: the slide of the VS result.
    m_window->MoveBy(0, eng::Point(320, 0));
    EXPECT_EQ(items[0]->GetPositionX(), start[0].x + 320);
    m_window->MoveBy(0.35f, eng::Point(-320, 0));
    // Ten frames at 1/60 s are about 0.167 s of the 0.35 s move, so the piece must be strictly
    // between both ends; 15 more bring the total to about 0.417 s.
    Frames(10);
    EXPECT_LT(items[0]->GetPositionX(), start[0].x + 320);
    EXPECT_GT(items[0]->GetPositionX(), start[0].x);
    Frames(15);
    EXPECT_NEAR(items[0]->GetPositionX(), start[0].x, 0.01);
    EXPECT_EQ(m_window->GetBackImage()->GetPosition(), backAt);

    // Unlike FadeIn, which left the back image at 127, FadeOut takes it to 0 along with the
    // pieces.
    m_window->FadeOut(0.2f);
    Frames(13);
    for (eng::Node* item : items) EXPECT_EQ(item->GetOpacity(), 0);
    EXPECT_EQ(m_window->GetBackImage()->GetOpacity(), 0);
}
