/*
 * A text field made of a nine-slice background, a label and a caret, together with the editing
 * session that feeds it typed text. One box at most is edited at a time, held in g_active:
 * OpenKeyboard sets it, EndEditing and the destructor clear it, and InsertText, DeleteBackward and
 * PressReturn act on it. New text goes through SetTextInternal, which applies the length limit,
 * then UpdateLabel and UpdateEditingView refresh what is shown. If the box or an ancestor is
 * hidden when editing opens, a line at the bottom of the running scene shows the text as well. The
 * keyboard hook gets the box on opening and null on closing.
 */
#include "engine/services/EditBox.h"

#include <algorithm>

#include "engine/base/DumpWriter.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/gfx/FontMetrics.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Label.h"
#include "engine/scene/NineSliceSprite.h"
#include "engine/scene/Scene.h"

namespace eng {

namespace {

// Not a retained reference: OnExit and the destructor clear it when it points to their box.
EditBox* g_active = nullptr;
std::function<void(EditBox*)> g_keyboardHook;

constexpr float kTextInset = 6;  // points between the background's edge and the text
constexpr float kCaretWidth = 1.5f;
// The keyboard's text line: a bar across the bottom of the design area, above everything.
constexpr int kKeyboardLineZ = 1 << 20;
constexpr float kLineHeight = 36;
constexpr float kLineFontSize = 16;
constexpr float kLineInset = 10;
const Color4B kLineColor(32, 32, 36, 240);
const Color3B kLineTextColor(255, 255, 255);
const Color3B kLinePlaceholderColor(150, 150, 156);

// Length of the UTF-8 sequence starting at text[i], or 0 when it is broken (overlong forms,
// surrogates and values past U+10FFFF included).
size_t SequenceLength(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len;
    unsigned value;
    if (c < 0x80) return 1;
    // The lead byte's high bits give the length and its low bits the first part of the value: five
    // bits for two bytes, four for three, three for four.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as broken.
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (cc & 0x3F);
    }
    // Smallest value that needs each length, indexed by length. C0 80 decodes to 0, below the 0x80
    // for two bytes, and is refused as overlong.
    static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMin[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return len;
}

void NotifyKeyboard(EditBox* box) {
    // The hook may be empty, in which case nobody is told.
    if (g_keyboardHook) g_keyboardHook(box);
}

}  // namespace

namespace utf8 {

size_t Length(const std::string& text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        size_t len = SequenceLength(text, i);
        // A broken byte counts as one character, which also keeps the loop moving. Truncate steps
        // the same way, so counts from here can be passed to it.
        i += len ? len : 1;
        ++count;
    }
    return count;
}

// Drops broken bytes one at a time, so that valid text after them is kept, and drops ASCII control
// characters: a typed "a", tab, "b" becomes "ab".
std::string Sanitize(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t len = SequenceLength(text, i);
        if (len == 0) {
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (len == 1 && (c < 0x20 || c == 0x7F)) {
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// Cuts between characters, not inside one: "aé" is three bytes, and a limit of 1 gives "a". A text
// within the limit comes back whole.
std::string Truncate(const std::string& text, size_t characters) {
    size_t i = 0;
    for (size_t count = 0; i < text.size() && count < characters; ++count) {
        size_t len = SequenceLength(text, i);
        i += len ? len : 1;
    }
    return text.substr(0, i);
}

}  // namespace utf8

// A caret stands after the typed text, where the text's measured width puts it. When the fonts
// have changed since it was placed (a face that arrived late), it has its box place it again
// before it is drawn.
class EditBox::Caret : public ColorLayer {
public:
    static Caret* create(EditBox* box, float height) {
        return eng::InitAutoreleased(new Caret(box), [&](Caret* caret) {
            return caret->InitWithColor(Color4B(255, 255, 255, 255), kCaretWidth, height);
        });
    }
    // The box lets the caret go (the box is going away, or the keyboard line is).
    void Detach() { m_box = nullptr; }

    void Visit(DrawList& list, const AffineTransform& parentToWorld) const override {
        // Done before the base class visits, so the new place counts for this very frame.
        // UpdateEditingView records the current generation, so one font change causes one update
        // of the box.
        if (m_box && m_visible && m_box->m_fontGeneration != GetFontGeneration()) m_box->UpdateEditingView();
        ColorLayer::Visit(list, parentToWorld);
    }

private:
    explicit Caret(EditBox* box) : m_box(box) {}

    // A plain pointer, because the box holds the caret and a reference back would keep both alive;
    // Detach clears it.
    EditBox* m_box;
};

EditBox* EditBox::create(const Size& size, const std::string& backgroundFile) {
    return eng::InitAutoreleased(
        new EditBox(), [&](EditBox* box) { return box->InitWithSizeAndBackground(size, backgroundFile); });
}

EditBox::EditBox() {
    m_anchorPoint = Point(0.5f, 0.5f);
}

EditBox::~EditBox() {
    // Something else may still hold the caret after the box is gone, and its Visit would then ask
    // a destroyed box.
    if (m_caret) m_caret->Detach();
    if (g_active == this) {
        // Destroyed while edited (its screen went away): the keyboard closes without a word to
        // the delegate, which may be gone already.
        g_active = nullptr;
        HideKeyboardLine();
        NotifyKeyboard(nullptr);
    }
    // The keyboard line lives in the scene, not in the box: it never outlives the box, so its
    // caret never asks a box that is gone.
    HideKeyboardLine();
}

bool EditBox::InitWithSizeAndBackground(const Size& size, const std::string& backgroundFile) {
    m_background = NineSliceSprite::create(backgroundFile);
    // Without the picture the box still works, only with no background. The z values put the
    // background under the label and the caret on top.
    if (m_background) {
        m_background->SetAnchorPoint(Point(0, 0));
        AddChild(m_background, -1);
    }
    m_label = Label::create("", "Arial", size.height * 0.6f, Size(0, 0), TextHAlignment::Left,
                            TextVAlignment::Center);
    m_label->SetAnchorPoint(Point(0.5f, 0.5f));
    AddChild(m_label, 1);
    // The height of 1 is provisional; UpdateEditingView sets the real one when editing begins.
    m_caret = Caret::create(this, 1);
    m_caret->SetVisible(false);
    AddChild(m_caret, 2);
    // Comes after the children are made, since this is what sizes and places them.
    SetContentSize(size);
    UpdateLabel();
    return true;
}

void EditBox::SetContentSize(const Size& size) {
    Node::SetContentSize(size);
    if (m_background) m_background->SetContentSize(size);
    if (m_label) {
        // A box 200 wide leaves 188 for the text; one narrower than both insets gives 0, not a
        // negative width.
        m_label->SetBoxSize(Size(std::max(0.0f, size.width - 2 * kTextInset), size.height));
        m_label->SetPosition(size.width / 2, size.height / 2);
    }
    UpdateEditingView();
}

// Text set by the program does not notify the delegate. Clearing the flag makes the next typed
// characters follow this text instead of replacing it.
void EditBox::SetText(const std::string& text) {
    SetTextInternal(text, false);
    m_replaceOnType = false;
}

void EditBox::SetTextInternal(const std::string& text, bool notify) {
    // A limit of 0 or less means no limit.
    std::string kept = m_maxLength > 0 ? utf8::Truncate(text, static_cast<size_t>(m_maxLength)) : text;
    // Typing into a full box ends here: with a limit of 5, "hello" plus "x" is cut back to
    // "hello", so neither the label nor the delegate hears of it.
    if (kept == m_text) return;
    m_text = std::move(kept);
    UpdateLabel();
    if (notify && m_delegate) m_delegate->OnEditBoxTextChanged(this, m_text);
}

void EditBox::SetPlaceholder(const std::string& text) {
    m_placeholder = text;
    UpdateLabel();
}

void EditBox::SetFontColor(const Color3B& color) {
    m_fontColor = color;
    UpdateLabel();
}

void EditBox::SetPlaceholderFontColor(const Color3B& color) {
    m_placeholderColor = color;
    UpdateLabel();
}

void EditBox::SetFont(const std::string& fontName, float fontSize) {
    if (!m_label) return;
    m_label->SetFontName(fontName);
    m_label->SetFontSize(fontSize);
}

void EditBox::SetMaxLength(int characters) {
    m_maxLength = characters;
    // Sends the present text through the limit again, so a lower one cuts it at once, without
    // telling the delegate.
    SetTextInternal(m_text, false);
}

void EditBox::UpdateLabel() {
    if (!m_label) return;
    const bool empty = m_text.empty();
    // One label serves both the text and the placeholder, so its string and colour change
    // together.
    m_label->SetString(empty ? m_placeholder : m_text);
    m_label->SetColor(empty ? m_placeholderColor : m_fontColor);
    UpdateEditingView();
}

Node* EditBox::GetCaret() const {
    return m_caret && m_caret->IsVisible() ? m_caret : nullptr;
}

// Looks only at the visible flags up to the root, not at opacity or at whether the box lies inside
// the window.
bool EditBox::IsShown() const {
    for (const Node* n = this; n; n = n->GetParent())
        if (!n->IsVisible()) return false;
    return true;
}

// The caret stands after the typed text (at the start while only the placeholder shows).
void EditBox::UpdateEditingView() {
    m_fontGeneration = GetFontGeneration();
    const bool editing = g_active == this;
    if (m_caret && m_label) {
        m_caret->SetVisible(editing);
        if (editing) {
            const float size = m_label->GetFontSize();
            const float textWidth =
                m_text.empty() ? 0 : GetFontMetrics().MeasureText(m_text, m_label->GetFontName(), size).width;
            const Size& box = GetContentSize();
            // In a box 200 wide, text 50 wide puts the caret at 56, and text 300 wide at 194, the
            // right inset. The inner maximum keeps it at 6 or more in a very narrow box.
            const float x = std::min(kTextInset + textWidth, std::max(kTextInset, box.width - kTextInset));
            const float h = std::min(box.height, size * 1.2f);
            m_caret->SetContentSize(Size(kCaretWidth, h));
            m_caret->SetPosition(x, (box.height - h) / 2);
            m_caret->SetColor(m_fontColor);
        }
    }
    // The rest concerns the keyboard line, whose labels and caret exist only together with it.
    if (!m_keyboardLine) return;
    const bool empty = m_text.empty();
    m_lineText->SetString(empty ? m_placeholder : m_text);
    m_lineText->SetColor(empty ? kLinePlaceholderColor : kLineTextColor);
    const float textWidth =
        empty ? 0 : GetFontMetrics().MeasureText(m_text, m_lineText->GetFontName(), kLineFontSize).width;
    const float width = Director::Get().GetVisibleSize().width;
    m_lineCaret->SetPosition(std::min(kLineInset + textWidth + 1, width - kLineInset),
                             (kLineHeight - kLineFontSize * 1.2f) / 2);
    if (m_maxLength > 0)
        m_lineCount->SetString(std::to_string(utf8::Length(m_text)) + "/" + std::to_string(m_maxLength));
    else
        m_lineCount->SetString("");
}

void EditBox::ShowKeyboardLine() {
    Scene* scene = Director::Get().GetRunningScene();
    // With no running scene there is nowhere to put the line, and a line already up is kept.
    if (!scene || m_keyboardLine) return;
    const float width = Director::Get().GetVisibleSize().width;
    Node* line = ColorLayer::create(kLineColor, width, kLineHeight);
    line->SetPosition(0, 0);
    m_lineText =
        Label::create("", "Arial", kLineFontSize, Size(0, 0), TextHAlignment::Left, TextVAlignment::Center);
    m_lineText->SetAnchorPoint(Point(0, 0.5f));
    m_lineText->SetPosition(kLineInset, kLineHeight / 2);
    line->AddChild(m_lineText, 1);
    m_lineCount = Label::create("", "Arial", kLineFontSize * 0.75f, Size(0, 0), TextHAlignment::Right,
                                TextVAlignment::Center);
    m_lineCount->SetAnchorPoint(Point(1, 0.5f));
    m_lineCount->SetPosition(width - kLineInset, kLineHeight / 2);
    m_lineCount->SetColor(kLinePlaceholderColor);
    line->AddChild(m_lineCount, 1);
    m_lineCaret = Caret::create(this, kLineFontSize * 1.2f);
    line->AddChild(m_lineCaret, 2);
    scene->AddChild(line, kKeyboardLineZ);
    // Must be set before the update below, which skips the line's labels while this is null.
    m_keyboardLine = line;
    UpdateEditingView();
}

void EditBox::HideKeyboardLine() {
    // Makes a second call harmless; the destructor relies on this when it has already closed the
    // line for the active box.
    if (!m_keyboardLine) return;
    m_lineCaret->Detach();
    m_keyboardLine->RemoveFromParent();
    m_keyboardLine = nullptr;
    m_lineText = nullptr;
    m_lineCount = nullptr;
    m_lineCaret = nullptr;
}

void EditBox::OpenKeyboard() {
    // Opening a box already being edited changes nothing, and its delegate gets no second begin.
    if (g_active == this) return;
    // The other box finishes first, so its delegate hears the end before this one hears the
    // beginning, and the hook gets null before the new box.
    if (g_active) g_active->EndEditing(true);
    g_active = this;
    // The first typed text replaces what is there: with "Bob" in the box, typing "A" gives "A". A
    // DeleteBackward first clears the flag and leaves "Bo".
    m_replaceOnType = true;
    TraceEvent("editbox")
        .Add("action", "open")
        .Add("text", m_text)
        .Add("placeholder", m_placeholder)
        .Add("maxLength", m_maxLength)
        .Add("inputMode", static_cast<int>(m_inputMode))
        .Add("inputFlag", static_cast<int>(m_inputFlag))
        .Add("returnType", static_cast<int>(m_returnType));
    NotifyKeyboard(this);
    if (IsShown())
        UpdateEditingView();
    else
        ShowKeyboardLine();
    if (m_delegate) m_delegate->OnEditBoxEditingDidBegin(this);
}

void EditBox::CloseKeyboard() {
    if (g_active == this) EndEditing(true);
}

void EditBox::EndEditing(bool notify) {
    // Cleared first, so that UpdateEditingView below hides the caret and a delegate that calls
    // CloseKeyboard from its callback finds nothing left to close.
    g_active = nullptr;
    m_replaceOnType = false;
    TraceEvent("editbox").Add("action", "close").Add("text", m_text);
    HideKeyboardLine();
    UpdateEditingView();
    NotifyKeyboard(nullptr);
    if (!notify || !m_delegate) return;
    // The delegate commonly removes the box here: keep it alive until we are done.
    RefPtr<EditBox> keep(this);
    m_delegate->OnEditBoxEditingDidEnd(this);
}

// Only the delegate is left out here; the trace and the keyboard hook still get the close.
void EditBox::OnExit() {
    // Leaving the running scene: editing stops quietly, the screen it belonged to is going away.
    if (g_active == this) EndEditing(false);
    Node::OnExit();
}

void EditBox::DumpExtra(DumpWriter& w) const {
    w.Field("text", m_text);
    w.Field("placeholder", m_placeholder);
    w.Field("editing", g_active == this);
}

EditBox* EditBox::GetActive() {
    return g_active;
}

// Returns whether a box was being edited, not whether its text changed.
bool EditBox::InsertText(const std::string& text) {
    EditBox* box = g_active;
    if (!box) return false;
    const std::string typed = utf8::Sanitize(text);
    const std::string base = box->m_replaceOnType ? std::string() : box->m_text;
    box->m_replaceOnType = false;
    // The limit cuts the end of the joined text: "abc" plus "def" with a limit of 5 keeps "abcde".
    box->SetTextInternal(base + typed, true);
    return true;
}

bool EditBox::DeleteBackward() {
    EditBox* box = g_active;
    if (!box) return false;
    box->m_replaceOnType = false;
    const size_t length = utf8::Length(box->m_text);
    // Removes one whole character however many bytes it takes. The check matters because length is
    // unsigned, and 0 - 1 would wrap to a huge count.
    if (length > 0) box->SetTextInternal(utf8::Truncate(box->m_text, length - 1), true);
    return true;
}

bool EditBox::PressReturn() {
    EditBox* box = g_active;
    if (!box) return false;
    // The delegate may remove the box in its return callback, and the box is still used
    // afterwards.
    RefPtr<EditBox> keep(box);
    TraceEvent("editbox").Add("action", "return").Add("text", box->m_text);
    if (box->m_delegate) box->m_delegate->OnEditBoxReturn(box);
    // The delegate may already have closed this box or opened another; ending again would send a
    // second end, or clear g_active under the new box.
    if (g_active == box) box->EndEditing(true);
    return true;
}

void EditBox::SetKeyboardHook(std::function<void(EditBox*)> hook) {
    g_keyboardHook = std::move(hook);
}

}  // namespace eng
