/*
 * Drives a message box from creation through layout to touches, and checks which buttons exist,
 * where they lie and which ids reach the delegate. The MessageBox fixture supplies the host, the
 * design resolution and the recording delegate; MakeBox fills the view's fields and then shows it,
 * and Press plays one whole touch. Box and touch coordinates are UI points with y downwards, while
 * sprite positions are GL points, so expected positions are written as 480 - y or go through
 * ConvertToGL.
 */
#include <gtest/gtest.h>

#include <set>

#include "FakeHost.h"
#include "engine/core/Director.h"
#include "engine/core/Touch.h"
#include "engine/scene/Label.h"
#include "engine/scene/NineSliceSprite.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "engine/services/FileUtils.h"
#include "persistence/CSettings.h"
#include "platform/MessageBoxView.h"
#include "services/TempDir.h"
#include "services/TraceCapture.h"

using eng::Point;
using eng::Rect;

namespace {

// The view is held as a bare pointer, meant for comparison and not for keeping the box alive.
struct Click {
    MessageBoxView* view;
    int id;
};

class Recorder : public MessageBoxViewDelegate {
public:
    std::vector<Click> clicks;
    void OnClickButton(MessageBoxView* view, int id) override { clicks.push_back({view, id}); }
};

// Views are locals of the tests, so they go before the fixture's members, among them the delegate
// they were created with and the installed host.
class MessageBox : public ::testing::Test {
protected:
    void SetUp() override {
        eng::FileUtils::Get().SetWritablePath(m_dir.path());
        eng::Director::Get().SetDesignResolution(320, 480);
        // The settings object is shared, so the sound switch is set here and does not depend on
        // what an earlier test left.
        CSettings::sharedSettings()->m_settingSound = true;
        m_host.Has("PlayEffectAsync");
        m_host.Has("IsSoundPlayEnable", HostValue::Bool(true));
        m_host.Has("LocalizedString", HostValue::String("0"));  // langCode: Japanese
    }

    // The fields are filled between create and Show, because the tests read the finished layout
    // straight after Show.
    eng::RefPtr<MessageBoxView> MakeBox(int type, Point center = Point(160, 240),
                                        eng::Size size = eng::Size(288, 116)) {
        eng::RefPtr<MessageBoxView> view(MessageBoxView::create(&m_delegate));
        view->m_type = type;
        view->m_boxCenter = center;
        view->m_boxSize = size;
        view->m_text = "Rate us?";
        view->Show();
        return view;
    }
    // A touch that goes down at a and up at b (UI points).
    void Press(MessageBoxView* view, Point a, Point b) {
        auto touch = eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(0, a));
        view->TouchesBegan(touch);
        touch->MoveTo(b);
        view->TouchesEnded(touch);
    }
    // Returns the ids in the order they were reported and empties the record, so a table loop can
    // call it after each press without seeing older clicks.
    std::vector<int> ClickedIds() {
        std::vector<int> ids;
        for (const Click& c : m_delegate.clicks) ids.push_back(c.id);
        m_delegate.clicks.clear();
        return ids;
    }

    testing_support::TempDir m_dir;
    testing_support::TraceCapture m_quiet;
    // Its constructor installs it as the host bridge and its destructor removes it, so each test
    // starts with fresh answers and an empty call list.
    FakeHost m_host;
    Recorder m_delegate;
};

}  // namespace

TEST_F(MessageBox, EachTypeCreatesItsButtons) {
    struct Case {
        int type;
        std::set<int> ids;
    };
    const Case kCases[] = {{0, {}}, {1, {1}}, {2, {}}, {3, {2, 3}}, {4, {1, 4, 5}}, {5, {1, 6}}};
    for (const Case& c : kCases) {
        auto view = MakeBox(c.type);
        std::set<int> made;
        // GetButton gives null for an id the type does not use, so asking for the whole range also
        // catches buttons that should not be there.
        for (int id = 1; id <= MessageBoxView::kButtonCount; ++id)
            if (view->GetButton(id)) made.insert(id);
        EXPECT_EQ(made, c.ids) << "type " << c.type;
        // The batch must hold nothing beyond those buttons.
        EXPECT_EQ(view->m_buttonBatch->GetChildrenCount(), c.ids.size()) << "type " << c.type;
    }
}

TEST_F(MessageBox, ShowLaysOutDimBoxButtonsAndLabel) {
    auto view = MakeBox(4, Point(160, 212), eng::Size(288, 112));
    EXPECT_EQ(view->m_dimSprite->GetTextureRect(), Rect(208, 8, 1, 1));
    // The picture is a single texel, so the scale equals the size in points and the dimming covers
    // the whole 320 x 480 screen.
    EXPECT_EQ(view->m_dimSprite->GetScaleX(), 320);
    EXPECT_EQ(view->m_dimSprite->GetScaleY(), 480);
    EXPECT_EQ(view->m_dimSprite->GetOpacity(), 127);
    EXPECT_EQ(view->m_dimSprite->GetZOrder(), 0);
    EXPECT_EQ(view->m_boxSprite->GetContentSize(), eng::Size(288, 112));
    // The centre is UI y 212, and 480 - 212 = 268.
    EXPECT_EQ(view->m_boxSprite->GetPosition(), Point(160, 268));
    EXPECT_EQ(view->m_boxSprite->GetZOrder(), 1);
    EXPECT_EQ(view->m_buttonBatch->GetZOrder(), 2);
    // UI positions from the box: close (c.x + w/2 - 16, c.y - h/2 + 16), 4 and 5 at +-64 on the bottom row.
    EXPECT_EQ(view->GetButton(1)->GetPosition(), Point(288, 480 - 172));
    EXPECT_EQ(view->GetButton(4)->GetPosition(), Point(224, 480 - 236));
    EXPECT_EQ(view->GetButton(5)->GetPosition(), Point(96, 480 - 236));
    EXPECT_EQ(view->GetButton(1)->GetTextureRect(), Rect(4, 324, 16, 16));
    EXPECT_EQ(view->GetButton(4)->GetTextureRect(), Rect(104, 440, 96, 32));
    EXPECT_EQ(view->GetButton(5)->GetTextureRect(), Rect(104, 404, 96, 32));
    EXPECT_EQ(view->m_dimSprite->GetPosition(), Point(160, 240));
    EXPECT_EQ(view->m_buttonBatch->GetCapacity(), 10u);
    EXPECT_NE(view->m_buttonBatch->GetTexture()->GetFileName().find("common_ui.png"), std::string::npos);
    EXPECT_EQ(view->m_label->GetString(), "Rate us?");
    EXPECT_EQ(view->m_label->GetFontName(), "Arial");
    EXPECT_EQ(view->m_label->GetFontSize(), 16);
    EXPECT_EQ(view->m_label->GetBoxSize(), eng::Size(240, 48));
    EXPECT_EQ(view->m_label->GetHorizontalAlignment(), eng::TextHAlignment::Left);
    EXPECT_EQ(view->m_label->GetVerticalAlignment(), eng::TextVAlignment::Top);
    // With the anchor in the middle of the left edge, x is where the text starts: the box begins
    // at 160 - 144 = 16, and the label 16 points further in at 32.
    EXPECT_EQ(view->m_label->GetAnchorPoint(), Point(0, 0.5f));
    EXPECT_EQ(view->m_label->GetPosition(), Point(32, 480 - 194));
    EXPECT_EQ(view->m_label->GetColor(), eng::Color3B(0, 0, 0));
    EXPECT_EQ(view->m_label->GetZOrder(), 3);
}

TEST_F(MessageBox, EveryButtonHasItsPictureAndPlaceFromTheBoxGeometry) {
    // An off-centre box of another size, so that each term of the placement shows:
    // c = (150, 200), w = 200, h = 100.
    struct Case {
        int type;
        int id;
        Rect picture;
        Point ui;
    };
    const Case kCases[] = {
        {1, 1, Rect(4, 324, 16, 16), Point(234, 166)},   {3, 2, Rect(4, 440, 96, 32), Point(86, 218)},
        {3, 3, Rect(4, 404, 96, 32), Point(214, 218)},   {4, 1, Rect(4, 324, 16, 16), Point(234, 166)},
        {4, 4, Rect(104, 440, 96, 32), Point(214, 218)}, {4, 5, Rect(104, 404, 96, 32), Point(86, 218)},
        {5, 1, Rect(4, 324, 16, 16), Point(234, 166)},   {5, 6, Rect(4, 476, 96, 32), Point(150, 218)},
    };
    for (const Case& c : kCases) {
        auto view = MakeBox(c.type, Point(150, 200), eng::Size(200, 100));
        eng::Sprite* button = view->GetButton(c.id);
        // A fatal check, since the lines below dereference the button.
        ASSERT_NE(button, nullptr) << "type " << c.type << " id " << c.id;
        EXPECT_EQ(button->GetTextureRect(), c.picture) << "type " << c.type << " id " << c.id;
        EXPECT_EQ(button->GetPosition(), eng::Director::Get().ConvertToGL(c.ui))
            << "type " << c.type << " id " << c.id;
        EXPECT_EQ(button->GetParent(), view->m_buttonBatch) << "type " << c.type << " id " << c.id;
    }
}

// A new box is made after each change of the answer, so the picture is looked up under the new
// language: code 1 takes the row at 476, code 0 the one at 440.
TEST_F(MessageBox, ButtonFourFollowsTheDeviceLanguage) {
    m_host.Has("LocalizedString", HostValue::String("1"));
    EXPECT_EQ(MakeBox(4)->GetButton(4)->GetTextureRect(), Rect(104, 476, 96, 32));
    m_host.Has("LocalizedString", HostValue::String("0"));
    EXPECT_EQ(MakeBox(4)->GetButton(4)->GetTextureRect(), Rect(104, 440, 96, 32));
}

TEST_F(MessageBox, APressReleasedOnItsButtonIsReportedWithTheSound) {
    auto view = MakeBox(4, Point(160, 212), eng::Size(288, 112));
    // Drops the calls made while the box was built, so that the lists below hold only what the
    // touches cause.
    m_host.TakeCalls();
    // Pressed at touch-down, nothing reported or played until the touch ends.
    auto touch = eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(0, Point(96, 236)));
    view->TouchesBegan(touch);
    EXPECT_EQ(view->GetPressedButton(), 5);
    EXPECT_TRUE(m_delegate.clicks.empty());
    EXPECT_EQ(m_host.TakeCalls(), std::vector<std::string>{});
    view->TouchesEnded(touch);
    EXPECT_EQ(ClickedIds(), std::vector<int>{5});
    // Drops the sound calls of this first click; the next press checks them exactly.
    m_host.TakeCalls();

    Press(view, Point(224, 236), Point(230, 240));  // button 4, moving a little within it
    ASSERT_EQ(m_delegate.clicks.size(), 1u);
    EXPECT_EQ(m_delegate.clicks[0].view, view.Get());
    EXPECT_EQ(m_delegate.clicks[0].id, 4);
    m_delegate.clicks.clear();
    EXPECT_EQ(m_host.TakeCalls(),
              (std::vector<std::string>{"IsSoundPlayEnable()", "PlayEffectAsync(0,\"se00.ogg\")"}));
    EXPECT_EQ(view->GetPressedButton(), 0);

    // A click needs the same button at both ends of the touch. With the margin, the bottom row
    // accepts UI y 204 to 268, so a touch that ends at y 300 is off the buttons.
    Press(view, Point(96, 236), Point(224, 236));   // begins on 5, ends on 4
    Press(view, Point(224, 236), Point(224, 300));  // slides off 4
    Press(view, Point(160, 300), Point(160, 300));  // no button at all
    Press(view, Point(160, 300), Point(224, 236));  // begins off any button, ends on 4
    EXPECT_EQ(ClickedIds(), std::vector<int>{});
    EXPECT_EQ(m_host.TakeCalls(), std::vector<std::string>{});
    EXPECT_EQ(view->GetPressedButton(), 0);
}

// One box serves all the cases, so a missed press must also leave nothing behind that changes the
// next one. The misses lie half a point outside an edge that is itself still accepted.
TEST_F(MessageBox, CloseButtonTakesTouchesUpTo16PointsAround) {
    // Type 1, default box: close button centred at UI (288, 198), 16 x 16, so 264..312 x 174..222.
    auto view = MakeBox(1);
    struct Case {
        Point ui;
        bool hit;
    };
    const Case kCases[] = {
        {Point(264, 198), true},     {Point(312, 198), true},     {Point(288, 174), true},
        {Point(288, 222), true},     {Point(263.5f, 198), false}, {Point(288, 222.5f), false},
        {Point(312.5f, 198), false},
    };
    for (const Case& c : kCases) {
        Press(view, c.ui, c.ui);
        EXPECT_EQ(ClickedIds(), c.hit ? std::vector<int>{1} : std::vector<int>{}) << c.ui.x << "," << c.ui.y;
    }
}

TEST_F(MessageBox, BottomButtonsOfTypesFourAndFiveTakeTouchesUpTo16PointsAround) {
    // Default box: the bottom row is centred at UI y 266 (250..282 tall, 234..298 with the margin).
    // Type 4: button 5 at x 96 (48..144, so 32..160), button 4 at x 224 (176..272, so 160..288).
    // Type 5: button 6 at x 160 (112..208, so 96..224).
    struct Case {
        int type;
        Point ui;
        std::vector<int> ids;
    };
    const Case kCases[] = {
        {4, Point(32, 266), {5}},    {4, Point(31.5f, 266), {}},
        {4, Point(96, 234), {5}},    {4, Point(96, 298), {5}},
        {4, Point(96, 298.5f), {}},  {4, Point(288, 266), {4}},
        {4, Point(288.5f, 266), {}}, {4, Point(224, 233.5f), {}},
        {4, Point(160, 266), {5}},  // on both enlarged edges: 5 is tested after 4
        {5, Point(96, 266), {6}},    {5, Point(224, 266), {6}},
        {5, Point(160, 234), {6}},   {5, Point(160, 298), {6}},
        {5, Point(95.5f, 266), {}},  {5, Point(160, 298.5f), {}},
    };
    // The type changes from case to case, and the buttons are made by Show, so each case needs its
    // own box.
    for (const Case& c : kCases) {
        auto view = MakeBox(c.type);
        Press(view, c.ui, c.ui);
        EXPECT_EQ(ClickedIds(), c.ids) << "type " << c.type << " at " << c.ui.x << "," << c.ui.y;
    }
}

// The margin is one-sided. In GL, button 2 spans y 198 to 230 and is extended down to 182: UI 298
// is GL 182 and hits, UI 298.5 is 181.5 and misses. UI 249 is GL 231, just above the button, and x
// 47 is just left of its edge at 48.
TEST_F(MessageBox, TypeThreeButtonsExtendDownwardsOnly) {
    // Button 2 at UI (96, 266), 96 x 32: UI 250..282 tall, accepted down to UI 298.
    auto view = MakeBox(3);
    struct Case {
        Point ui;
        std::vector<int> ids;
    };
    const Case kCases[] = {
        {Point(96, 266), {2}}, {Point(96, 298), {2}}, {Point(96, 298.5f), {}},
        {Point(96, 249), {}},  {Point(47, 266), {}},  {Point(224, 298), {3}},
    };
    for (const Case& c : kCases) {
        Press(view, c.ui, c.ui);
        EXPECT_EQ(ClickedIds(), c.ids) << c.ui.x << "," << c.ui.y;
    }
}

// The close button is centred at (194, 226) and with its margin reaches down to y 250. Button 4 is
// centred at (224, 238) and covers x 176 to 272 and y 222 to 254 even without a margin, so (194,
// 236) belongs to both.
TEST_F(MessageBox, OverlappingAreasGoToTheLastButtonTested) {
    // In a small type-4 box the close button's area reaches into button 4: 4 is tested after 1.
    auto view = MakeBox(4, Point(160, 240), eng::Size(100, 60));
    const Point overlap(194, 236);
    // Without this check the test could pass merely because the point missed button 1, and would
    // say nothing about the order.
    ASSERT_TRUE(
        MyAPI::IsHit(view->GetButton(1), eng::Director::Get().ConvertToGL(overlap), Rect(-16, -16, 32, 32)));
    Press(view, overlap, overlap);
    EXPECT_EQ(ClickedIds(), std::vector<int>{4});
}
