// EditBox: a one-line text field node. It shows its text (or the placeholder) over a nine-slice
// background, and while edited a caret after the text. A box its screen keeps hidden shows what a
// phone's keyboard shows instead: a text line at the bottom of the running scene with the
// placeholder or the typed text, the caret and the count against the maximum length, gone when
// editing ends. The carets stand where the text's measured width puts them, measured again when
// the fonts change. The text itself comes from the platform: SDL text input in the window,
// `type` and `enter` in the headless runner, both through the static entry points below, which
// act on the one box being edited. Input mode, flags and return type are kept for the host
// keyboard. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/Color.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Size.h"
#include "engine/scene/Node.h"

namespace eng {

class EditBox;
class Label;
class NineSliceSprite;

// Told about one box's editing. Empty defaults. The delegate must outlive the box or detach
// itself with SetDelegate(nullptr).
class EditBoxDelegate {
public:
    virtual ~EditBoxDelegate() = default;
    virtual void OnEditBoxEditingDidBegin(EditBox* /*box*/) {}
    virtual void OnEditBoxTextChanged(EditBox* /*box*/, const std::string& /*text*/) {}
    virtual void OnEditBoxEditingDidEnd(EditBox* /*box*/) {}
    virtual void OnEditBoxReturn(EditBox* /*box*/) {}
};

class EditBox : public Node {
public:
    // The host keyboard's return key.
    enum class ReturnType { kDefault = 0, kDone = 1, kSend = 2, kSearch = 3, kGo = 4 };
    // What the keyboard offers (numbers as the host knows them: 4 is the URL keyboard).
    enum class InputMode {
        kAny = 0,
        kEmailAddress = 1,
        kNumeric = 2,
        kPhoneNumber = 3,
        kUrl = 4,
        kDecimal = 5,
        kSingleLine = 6
    };
    // How typed text is treated (2 capitalises the first letter of each word).
    enum class InputFlag {
        kPassword = 0,
        kSensitive = 1,
        kInitialCapsWord = 2,
        kInitialCapsSentence = 3,
        kInitialCapsAllCharacters = 4
    };

    static EditBox* create(const Size& size, const std::string& backgroundFile);
    EditBox();
    ~EditBox() override;
    virtual bool InitWithSizeAndBackground(const Size& size, const std::string& backgroundFile);

    // Text is kept to the maximum length (in characters, not bytes).
    void SetText(const std::string& text);
    const std::string& GetText() const { return m_text; }
    void SetPlaceholder(const std::string& text);
    const std::string& GetPlaceholder() const { return m_placeholder; }
    void SetFontColor(const Color3B& color);
    const Color3B& GetFontColor() const { return m_fontColor; }
    void SetPlaceholderFontColor(const Color3B& color);
    // A system font ("Arial") and its size in points; by default Arial at 60 % of the height.
    void SetFont(const std::string& fontName, float fontSize);
    // At most this many characters; 0 or less: no limit.
    void SetMaxLength(int characters);
    int GetMaxLength() const { return m_maxLength; }
    void SetReturnType(ReturnType type) { m_returnType = type; }
    ReturnType GetReturnType() const { return m_returnType; }
    void SetInputMode(InputMode mode) { m_inputMode = mode; }
    InputMode GetInputMode() const { return m_inputMode; }
    void SetInputFlag(InputFlag flag) { m_inputFlag = flag; }
    InputFlag GetInputFlag() const { return m_inputFlag; }
    void SetDelegate(EditBoxDelegate* delegate) { m_delegate = delegate; }
    EditBoxDelegate* GetDelegate() const { return m_delegate; }
    Label* GetTextLabel() const { return m_label; }
    // While edited: the caret in the box (null when not edited), and the keyboard's text line
    // in the running scene when the box is hidden (null otherwise).
    Node* GetCaret() const;
    Node* GetKeyboardLine() const { return m_keyboardLine.Get(); }

    // Opens the keyboard for this box, as if it had been touched: it becomes the edited box
    // (ending another box's editing first). The current text starts selected, so the first
    // typed text replaces it and later text is appended.
    void OpenKeyboard();
    // Ends editing (the delegate is told) if this box is being edited.
    void CloseKeyboard();
    bool IsEditing() const { return GetActive() == this; }

    // ---- platform side ----
    static EditBox* GetActive();
    // Typed text for the edited box: control characters and broken UTF-8 are dropped, the rest
    // is kept up to the maximum length. False when no box is being edited.
    static bool InsertText(const std::string& utf8);
    // Removes the last character (backspace). False when no box is being edited.
    static bool DeleteBackward();
    // The return key: the delegate hears the return, then editing ends. False when no box is
    // being edited.
    static bool PressReturn();
    // Told when the keyboard should open (box) or close (null), e.g. to start SDL text input.
    static void SetKeyboardHook(std::function<void(EditBox* box)> hook);

    void SetContentSize(const Size& size) override;
    void OnExit() override;
    void DumpExtra(DumpWriter& w) const override;

private:
    class Caret;  // places itself again when the fonts change

    void SetTextInternal(const std::string& text, bool notify);
    void UpdateLabel();
    void UpdateEditingView();
    void ShowKeyboardLine();
    void HideKeyboardLine();
    bool IsShown() const;
    void EndEditing(bool notify);

    std::string m_text;
    std::string m_placeholder;
    Color3B m_fontColor = kColorWhite;
    Color3B m_placeholderColor = Color3B(128, 128, 128);
    int m_maxLength = 0;
    ReturnType m_returnType = ReturnType::kDefault;
    InputMode m_inputMode = InputMode::kAny;
    InputFlag m_inputFlag = InputFlag::kInitialCapsSentence;
    EditBoxDelegate* m_delegate = nullptr;
    NineSliceSprite* m_background = nullptr;  // child
    Label* m_label = nullptr;                 // child
    Caret* m_caret = nullptr;                 // child, shown while edited
    // The keyboard's text line, a child of the running scene while a hidden box is edited.
    RefPtr<Node> m_keyboardLine;
    Label* m_lineText = nullptr;
    Label* m_lineCount = nullptr;
    Caret* m_lineCaret = nullptr;
    bool m_replaceOnType = false;
    uint32_t m_fontGeneration = 0;  // the font generation the carets were placed under
};

// Helpers on UTF-8 text, shared with the host side.
namespace utf8 {
// Number of characters (code points) of valid UTF-8 text.
size_t Length(const std::string& text);
// Drops broken sequences and control characters.
std::string Sanitize(const std::string& text);
// The first `characters` characters.
std::string Truncate(const std::string& text, size_t characters);
}  // namespace utf8

}  // namespace eng
