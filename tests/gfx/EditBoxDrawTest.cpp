// The edit box as drawn: typed text and the caret in a shown box, and for a box its screen keeps
// hidden the keyboard's text line at the bottom (placeholder, typed text, caret, the count against
// the maximum length), gone when editing ends. Drawn headless, read back pixel by pixel.
#include <memory>

#include "engine/gfx/FontMetrics.h"
#include "engine/gfx/SdlFontMetrics.h"
#include "engine/services/EditBox.h"
#include "gfx/RenderFixture.h"

using namespace eng;
using gfx_test::Rgb;

namespace {

const Color3B kBackground(90, 120, 160);

class EditBoxDrawTest : public gfx_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        SetFontMetrics(std::make_unique<SdlFontMetrics>());
        m_scene = NewScene(kBackground);
        m_box = EditBox::create(Size(212, 32), "edit_box.png");
        m_box->SetPosition(160, 380);  // GL: UI (160, 100)
        m_box->SetFontColor(kColorBlack);
        m_box->SetPlaceholder("Name");
        m_box->SetMaxLength(8);
        m_scene->AddChild(m_box);
        Render(m_scene);
    }
    void TearDown() override {
        m_box->CloseKeyboard();
        m_box = nullptr;
        m_scene = nullptr;
        SetFontMetrics(nullptr);
        RenderFixture::TearDown();
    }

    // Pixels of the rectangle (output pixels, x0 <= x < x1, y0 <= y < y1) that `is` picks, and the
    // rightmost column holding one (-1: none).
    struct Ink {
        int count = 0;
        int right = -1;
    };
    static Ink Count(const Image& img, int x0, int y0, int x1, int y1, bool (*is)(const Rgb&)) {
        Ink ink;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (is(gfx_test::PixelAt(img, x, y))) ++ink.count, ink.right = std::max(ink.right, x);
        return ink;
    }
    static bool White(const Rgb& c) { return c.r > 230 && c.g > 230 && c.b > 230; }
    static bool Grey(const Rgb& c) { return gfx_test::Near(c, Rgb{150, 150, 156}, 30) && c.r < 200; }
    static bool Dark(const Rgb& c) { return c.r < 60 && c.g < 60 && c.b < 60; }

    RefPtr<Scene> m_scene;
    RefPtr<EditBox> m_box;
};

}  // namespace

TEST_F(EditBoxDrawTest, HiddenBoxShowsTheKeyboardLineWithTypedTextCaretAndCount) {
    m_box->SetVisible(false);
    Image before = Render(m_scene);
    EXPECT_TRUE(gfx_test::Near(gfx_test::PixelAt(before, 100, 470), Rgb{90, 120, 160}, 2));

    m_box->OpenKeyboard();
    ASSERT_NE(m_box->GetKeyboardLine(), nullptr);
    Image open = Render(m_scene);
    // The bar across the bottom 36 points, the placeholder in grey, the caret at its start, the
    // count "0/8" at the right; the box above stays hidden.
    EXPECT_TRUE(gfx_test::Near(gfx_test::PixelAt(open, 300, 446), Rgb{32, 32, 36}, 8));
    EXPECT_TRUE(gfx_test::Near(gfx_test::PixelAt(open, 100, 470), Rgb{33, 34, 38}, 8));
    EXPECT_GT(Count(open, 10, 446, 80, 478, Grey).count, 20) << "placeholder";
    const Ink caretAtStart = Count(open, 8, 446, 16, 478, White);
    EXPECT_GE(caretAtStart.count, 12) << "caret";
    EXPECT_EQ(Count(open, 16, 446, 200, 478, White).count, 0) << "nothing but the caret in white";
    EXPECT_GT(Count(open, 280, 446, 316, 478, Grey).count, 10) << "count";
    EXPECT_TRUE(gfx_test::Near(gfx_test::PixelAt(open, 160, 100), Rgb{90, 120, 160}, 2));

    EditBox::InsertText("Abc");
    Image typed = Render(m_scene);
    const Ink text = Count(typed, 8, 446, 200, 478, White);
    EXPECT_GT(text.count, 60) << "the typed text in white";
    EXPECT_LT(Count(typed, 10, 446, 80, 478, Grey).count, text.count / 2) << "the placeholder gone";
    // The caret stands after the text: its column is the rightmost white one, past the letters.
    EXPECT_GT(text.right, 36);
    EXPECT_LT(text.right, 60);
    EXPECT_GE(Count(typed, text.right - 1, 446, text.right + 1, 478, White).count, 12);

    // Typing stops at the maximum length.
    EditBox::InsertText("defghijkl");
    EXPECT_EQ(m_box->GetText(), "Abcdefgh");
    Image full = Render(m_scene);
    const Ink fullText = Count(full, 8, 446, 260, 478, White);
    EXPECT_GT(fullText.right, text.right + 30);
    EXPECT_LT(fullText.right, 140);

    EditBox::PressReturn();
    EXPECT_EQ(m_box->GetKeyboardLine(), nullptr);
    Image closed = Render(m_scene);
    EXPECT_EQ(Count(closed, 0, 446, 320, 478, White).count, 0);
    EXPECT_TRUE(gfx_test::Near(gfx_test::PixelAt(closed, 300, 446), Rgb{90, 120, 160}, 2));
}

TEST_F(EditBoxDrawTest, ShownBoxShowsTheTextAsTypedWithACaretUntilEditingEnds) {
    m_box->OpenKeyboard();
    EXPECT_EQ(m_box->GetKeyboardLine(), nullptr) << "a shown box needs no keyboard line";
    ASSERT_NE(m_box->GetCaret(), nullptr);
    // The box spans UI x 54..266, y 84..116; its text starts 6 points in.
    Image empty = Render(m_scene);
    const Ink caretAtStart = Count(empty, 58, 86, 64, 114, Dark);
    EXPECT_GE(caretAtStart.count, 12);

    EditBox::InsertText("Hi");
    Image typed = Render(m_scene);
    const Ink ink = Count(typed, 58, 86, 262, 114, Dark);
    EXPECT_GT(ink.count, caretAtStart.count + 20) << "the letters drawn as they are typed";
    EXPECT_GT(ink.right, 66) << "the caret moved past the letters";
    EXPECT_GE(Count(typed, ink.right - 1, 86, ink.right + 1, 114, Dark).count, 12);

    m_box->CloseKeyboard();
    EXPECT_EQ(m_box->GetCaret(), nullptr);
    Image closed = Render(m_scene);
    const Ink after = Count(closed, 58, 86, 262, 114, Dark);
    EXPECT_LT(after.right, ink.right) << "the caret gone, the text kept";
    EXPECT_GT(after.count, 20);
}

// The screen goes away while its hidden box is edited (the box leaves the scene): the keyboard's
// line goes with it, and a box made later starts without one.
TEST_F(EditBoxDrawTest, KeyboardLineGoesWhenTheEditedBoxLeavesTheScene) {
    m_box->SetVisible(false);
    m_box->OpenKeyboard();
    ASSERT_NE(m_box->GetKeyboardLine(), nullptr);
    EditBox::InsertText("Abc");
    m_box->RemoveFromParent();
    EXPECT_EQ(EditBox::GetActive(), nullptr);
    EXPECT_EQ(m_box->GetKeyboardLine(), nullptr);
    Image after = Render(m_scene);
    EXPECT_EQ(Count(after, 0, 446, 320, 478, White).count, 0);
    EXPECT_TRUE(gfx_test::Near(gfx_test::PixelAt(after, 300, 446), Rgb{90, 120, 160}, 2));
    for (Node* child : m_scene->GetChildren()) EXPECT_NE(child->GetZOrder(), 1 << 20) << "no line left";
}
