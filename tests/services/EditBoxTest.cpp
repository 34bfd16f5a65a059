/*
 * Drives an edit box the way a keyboard would and checks its text, its delegate calls and its
 * caret. Tests open a box, then type through static calls that reach whichever box is active,
 * while a recorder logs each delegate call with the text at that moment. The active box and the
 * keyboard hook are shared by the whole process, so the fixture releases its box, drains the pool
 * and clears the hook after each test. The caret tests add a running scene and font metrics whose
 * character width can change midway.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/DumpWriter.h"
#include "engine/base/RefPtr.h"
#include "engine/gfx/FontMetrics.h"
#include "engine/scene/Label.h"
#include "engine/services/EditBox.h"
#include "services/TraceCapture.h"
#include "support/TestDriver.h"

using eng::EditBox;
using eng::RefPtr;
using eng::Size;

namespace {

// Records what the box told it, in order.
class Recorder : public eng::EditBoxDelegate {
public:
    void OnEditBoxEditingDidBegin(EditBox* box) override { events.push_back("begin:" + box->GetText()); }
    void OnEditBoxTextChanged(EditBox*, const std::string& text) override {
        events.push_back("changed:" + text);
    }
    // The text is logged before the removal because RemoveFromParent may drop the last reference,
    // after which box must not be touched.
    void OnEditBoxEditingDidEnd(EditBox* box) override {
        events.push_back("end:" + box->GetText());
        if (removeOnEnd) box->RemoveFromParent();
    }
    void OnEditBoxReturn(EditBox* box) override { events.push_back("return:" + box->GetText()); }
    std::vector<std::string> events;
    bool removeOnEnd = false;
};

const std::string kJa = "\xE3\x81\x82";  // one three-byte character

class EditBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_box = EditBox::create(Size(212, 32), "edit_box.png");
        m_box->SetDelegate(&m_delegate);
    }
    // The box goes first because it was given a bare pointer to m_delegate, and that member,
    // declared after m_box, would otherwise be destroyed before it. Draining releases what the
    // pool still holds, so the check for an active box sees the final state. The hook is cleared
    // last, so a test whose hook captures locals has to end editing before it returns.
    void TearDown() override {
        m_box = nullptr;
        eng::AutoreleasePool::Get().Drain();
        EXPECT_EQ(EditBox::GetActive(), nullptr);
        EditBox::SetKeyboardHook(nullptr);
    }
    RefPtr<EditBox> m_box;
    Recorder m_delegate;
};

// SetText logs no change, and "begin:old" shows that the preset survives opening. The first insert
// replaces it, giving "Bob"; the second would make the 12 characters of "Bob Smithson", cut at 8
// to "Bob Smit". Backspace leaves "Bob Smi", and the return event comes before the end event.
TEST_F(EditBoxTest, TypingReplacesThePresetThenAppendsAndReturnEnds) {
    m_box->SetMaxLength(8);
    m_box->SetText("old");
    EXPECT_FALSE(EditBox::InsertText("x")) << "no box is being edited";
    EXPECT_EQ(m_box->GetText(), "old");

    m_box->OpenKeyboard();
    EXPECT_EQ(EditBox::GetActive(), m_box.Get());
    EXPECT_TRUE(EditBox::InsertText("Bob"));
    EXPECT_TRUE(EditBox::InsertText(" Smithson"));
    EXPECT_TRUE(EditBox::DeleteBackward());
    EXPECT_TRUE(EditBox::PressReturn());
    EXPECT_EQ(EditBox::GetActive(), nullptr);
    EXPECT_FALSE(EditBox::PressReturn());

    const std::vector<std::string> expected = {"begin:old",       "changed:Bob",    "changed:Bob Smit",
                                               "changed:Bob Smi", "return:Bob Smi", "end:Bob Smi"};
    EXPECT_EQ(m_delegate.events, expected);
}

TEST_F(EditBoxTest, MaximumLengthCountsCharactersNotBytes) {
    m_box->SetMaxLength(3);
    m_box->OpenKeyboard();
    // Four characters in 13 bytes go in; the limit of 3 keeps the first three, which take 3 + 4 +
    // 3 = 10 bytes. Counting bytes would have kept only the first.
    EditBox::InsertText(kJa + "\xF0\x9F\x98\x80" + kJa + kJa);
    EXPECT_EQ(m_box->GetText(), kJa + "\xF0\x9F\x98\x80" + kJa);
    EditBox::DeleteBackward();
    EXPECT_EQ(m_box->GetText(), kJa + "\xF0\x9F\x98\x80") << "backspace removes a whole character";
    m_box->SetMaxLength(1);
    EXPECT_EQ(m_box->GetText(), kJa) << "a smaller limit shortens the text";
    m_box->SetMaxLength(0);
    m_box->SetText(std::string(50, 'a'));
    EXPECT_EQ(m_box->GetText().size(), 50u) << "0: no limit";
    m_box->CloseKeyboard();
}

// Needs no box, so it uses plain TEST without the fixture.
TEST(EditBoxUtf8, SanitizeKeepsPrintableTextOnly) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // Some literals are split because a hex escape swallows every hex digit after it: "\x7f"
    // followed directly by e would be read as one escape. In the malformed cases the whole bad
    // sequence vanishes, not just its first byte, and the letters around it stay.
    const Case kCases[] = {
        {"ascii", "Name 1", "Name 1"},
        {"controls",
         "a\nb\tc\rd\x7f"
         "e",
         "abcde"},
        {"kana and emoji", kJa + "\xF0\x9F\x98\x80", kJa + "\xF0\x9F\x98\x80"},
        {"stray continuation",
         "a\x80"
         "b",
         "ab"},
        {"cut sequence", "a\xE3\x81", "a"},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         "ab"},
        {"surrogate",
         "a\xED\xA0\x80"
         "b",
         "ab"},
        {"past U+10FFFF",
         "a\xF4\x90\x80\x80"
         "b",
         "ab"},
    };
    for (const auto& c : kCases) EXPECT_EQ(eng::utf8::Sanitize(c.in), c.out) << c.what;
    // Both calls count characters: the 8 bytes here are 1 + 2 + 1 = 4 characters, and truncating
    // to 2 below keeps 4 bytes, the kana and the a.
    EXPECT_EQ(eng::utf8::Length(kJa + "ab" + kJa), 4u);
    EXPECT_EQ(eng::utf8::Truncate(kJa + "ab", 2), kJa + "a");
}

TEST_F(EditBoxTest, OpeningAnotherBoxEndsTheFirst) {
    RefPtr<EditBox> other = EditBox::create(Size(100, 32), "edit_box.png");
    Recorder otherDelegate;
    other->SetDelegate(&otherDelegate);
    std::vector<EditBox*> keyboard;
    // The hook gets the box when a keyboard opens and null when it closes. Switching boxes
    // therefore yields first box, null, second box, null: the first is closed before the second
    // opens.
    EditBox::SetKeyboardHook([&](EditBox* box) { keyboard.push_back(box); });

    m_box->OpenKeyboard();
    other->OpenKeyboard();
    EXPECT_EQ(EditBox::GetActive(), other.Get());
    EXPECT_EQ(m_delegate.events, (std::vector<std::string>{"begin:", "end:"}));
    EditBox::InsertText("z");
    EXPECT_EQ(m_box->GetText(), "");
    EXPECT_EQ(other->GetText(), "z");
    other->CloseKeyboard();
    EXPECT_EQ(keyboard, (std::vector<EditBox*>{m_box.Get(), nullptr, other.Get(), nullptr}));
}

TEST_F(EditBoxTest, DelegateMayRemoveTheBoxWhenEditingEnds) {
    RefPtr<eng::Node> screen = eng::Node::create();
    screen->AddChild(m_box.Get(), 500);
    m_delegate.removeOnEnd = true;
    // A bare pointer is kept only to open the box. PressReturn runs the end callback, which takes
    // the box out of the screen, so nothing below reads through this pointer.
    EditBox* box = m_box.Get();
    m_box = nullptr;  // only the screen holds it now
    box->OpenKeyboard();
    EditBox::InsertText("abc");
    EXPECT_TRUE(EditBox::PressReturn());
    EXPECT_EQ(screen->GetChildrenCount(), 0u);
    EXPECT_EQ(m_delegate.events.back(), "end:abc");
    EXPECT_EQ(EditBox::GetActive(), nullptr);
}

TEST_F(EditBoxTest, DestroyedWhileEditingClosesQuietly) {
    std::vector<EditBox*> keyboard;
    EditBox::SetKeyboardHook([&](EditBox* box) { keyboard.push_back(box); });
    m_box->OpenKeyboard();
    m_box = nullptr;
    // The pool may still hold a reference after m_box lets go, so draining it here makes the
    // destruction happen before the checks. The hook still hears null for the closing, but the
    // delegate gets no end event.
    eng::AutoreleasePool::Get().Drain();
    EXPECT_EQ(EditBox::GetActive(), nullptr);
    EXPECT_FALSE(EditBox::InsertText("late"));
    EXPECT_EQ(m_delegate.events, std::vector<std::string>{"begin:"})
        << "no word to a delegate that may be gone";
    ASSERT_EQ(keyboard.size(), 2u);
    EXPECT_EQ(keyboard.back(), nullptr);
}

// One label serves both purposes: its string and its colour switch together, from the
// placeholder's pair to the text's pair once the text is not empty.
TEST_F(EditBoxTest, ShowsPlaceholderUntilThereIsText) {
    m_box->SetPlaceholder("Nickname");
    m_box->SetFontColor(eng::kColorBlack);
    m_box->SetPlaceholderFontColor(eng::Color3B(1, 2, 3));
    EXPECT_EQ(m_box->GetTextLabel()->GetString(), "Nickname");
    EXPECT_EQ(m_box->GetTextLabel()->GetColor(), eng::Color3B(1, 2, 3));
    m_box->SetText("Ann");
    EXPECT_EQ(m_box->GetTextLabel()->GetString(), "Ann");
    EXPECT_EQ(m_box->GetTextLabel()->GetColor(), eng::kColorBlack);

    m_box->SetInputMode(EditBox::InputMode::kUrl);
    m_box->SetInputFlag(EditBox::InputFlag::kInitialCapsWord);
    m_box->SetReturnType(EditBox::ReturnType::kDone);
    // The capture has to exist before OpenKeyboard, which emits the trace event. The event carries
    // the enum values as numbers, so renumbering the enumerators set above would break the
    // comparison with 4, 2 and 1.
    testing_support::TraceCapture trace;
    m_box->OpenKeyboard();
    ASSERT_EQ(trace.Named("editbox").size(), 1u);
    EXPECT_NE(trace.Named("editbox")[0].find("\"inputMode\":4,\"inputFlag\":2,\"returnType\":1"),
              std::string::npos)
        << trace.Named("editbox")[0];

    eng::DumpWriter w;
    // DumpExtra writes only fields, so the caller opens and closes the object around it. The exact
    // string comparison also fixes the order of the keys.
    w.BeginObject();
    m_box->DumpExtra(w);
    w.EndObject();
    EXPECT_EQ(w.Str(), R"({"text":"Ann","placeholder":"Nickname","editing":true})");
    m_box->CloseKeyboard();
}

// Metrics whose every character is `advance` wide, changed by the test as a face that loaded
// late would change what the browser measures.
class SteppedFontMetrics : public eng::FontMetrics {
public:
    // Keeps a reference rather than a copy, so a later change to the fixture's m_advance shows in
    // the next measurement. The float must outlive these metrics.
    explicit SteppedFontMetrics(const float& advance) : m_advance(advance) {}
    // Width counts bytes, so it equals one advance per character only for ASCII text: "ABCD" at 8
    // gives 32.
    Size MeasureText(const std::string& text, const std::string&, float fontSize) const override {
        return Size(float(text.size()) * m_advance, fontSize);
    }

private:
    const float& m_advance;
};

class EditBoxFontTest : public EditBoxTest {
protected:
    // The metrics are installed before the base SetUp creates the box, so no text in it is
    // measured with other metrics.
    void SetUp() override {
        eng::Director::Get().Reset();
        eng::SetFontMetrics(std::make_unique<SteppedFontMetrics>(m_advance));
        EditBoxTest::SetUp();
        m_scene = TestDriver::RunScene();
        m_box->SetPosition(160, 380);
        m_scene->AddChild(m_box);
        TestDriver::Frames(1);
    }
    // Undoes SetUp in reverse. Closing the keyboard here covers a test that a failed ASSERT left
    // early. The scene also holds the box, so it is let go before the base check that no box is
    // active, and the metrics go while m_advance still exists.
    void TearDown() override {
        m_box->CloseKeyboard();
        m_scene = nullptr;
        eng::Director::Get().Reset();
        EditBoxTest::TearDown();
        eng::SetFontMetrics(nullptr);
    }
    float m_advance = 8;
    RefPtr<eng::Scene> m_scene;
};

// The caret stands after the typed text in a shown box, and after the keyboard line's text for
// a box its screen keeps hidden; both move when the text turns out wider once its face arrives.
TEST_F(EditBoxFontTest, CaretFollowsTheTextWhenTheFontsChange) {
    struct Case {
        const char* name;
        bool hidden;
        // With four characters the shown box expects 6 + 32 + 0 = 38, then 6 + 48 + 0 = 54 after
        // the change; the hidden one expects 10 + 32 + 1 = 43, then 59.
        float textStart, pastText;  // the caret's x: textStart + the text's width + pastText
    };
    const Case cases[] = {
        {"shown box", false, 6, 0},
        {"keyboard line of a hidden box", true, 10, 1},
    };
    for (const Case& c : cases) {
        // The previous case left the advance at 12, so each round puts it back and announces the
        // change before measuring.
        m_advance = 8;
        eng::NotifyFontsChanged();
        m_box->SetVisible(!c.hidden);
        m_box->OpenKeyboard();
        // The box still holds "ABCD" from the first round, but the first insert after opening
        // replaces the old text, so the width stays four characters in both rounds.
        EditBox::InsertText("ABCD");
        TestDriver::Frames(1);
        // Looks the node up afresh on each call, so no pointer is carried across the font change.
        // In the keyboard line the caret is the last child and the text the first.
        auto caret = [&]() -> const eng::Node* {
            if (!c.hidden) return m_box->GetCaret();
            const eng::Node* line = m_box->GetKeyboardLine();
            return line ? line->GetChildren().back().Get() : nullptr;
        };
        ASSERT_NE(caret(), nullptr) << c.name;
        EXPECT_FLOAT_EQ(caret()->GetPositionX(), c.textStart + 32 + c.pastText) << c.name;

        m_advance = 12;
        eng::NotifyFontsChanged();
        TestDriver::Frames(1);
        ASSERT_NE(caret(), nullptr) << c.name;
        EXPECT_FLOAT_EQ(caret()->GetPositionX(), c.textStart + 48 + c.pastText) << c.name;
        if (c.hidden) {
            const auto& line = m_box->GetKeyboardLine()->GetChildren();
            EXPECT_EQ(line.front()->GetContentSize().width, 48) << "the line's text measured again";
        }
        m_box->CloseKeyboard();
    }
}

}  // namespace
