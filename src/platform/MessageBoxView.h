// MessageBoxView: a modal box over the play scene with a text and, by type, two buttons, a close
// button or both; reports the button pressed and released on it to its delegate. The owning layer
// adds it on top, sets centre, size, type and text, calls Show once and feeds it its touches.
// Main thread.
#pragma once

#include <string>

#include "engine/base/Point.h"
#include "engine/base/Size.h"
#include "engine/scene/Node.h"

namespace eng {
class Label;
class NineSliceSprite;
class Sprite;
class SpriteBatch;
class Touch;
}  // namespace eng

class MessageBoxView;

class MessageBoxViewDelegate {
public:
    virtual ~MessageBoxViewDelegate() = default;
    virtual void OnClickButton(MessageBoxView* /*view*/, int /*id*/) {}
};

class MessageBoxView : public eng::Node {
public:
    static constexpr int kButtonCount = 6;  // ids 1..6

    static MessageBoxView* create(MessageBoxViewDelegate* delegate);

    // Builds the dim, the box, the buttons of the type and the label.
    void Show();
    // The owner's touch, located in view coordinates.
    void TouchesBegan(eng::Touch* touch);
    void TouchesEnded(eng::Touch* touch);

    // The button sprite of an id (1..6), null unless the type made it.
    eng::Sprite* GetButton(int id) const;
    int GetPressedButton() const { return m_pressedButton; }

    eng::SpriteBatch* m_buttonBatch = nullptr;
    MessageBoxViewDelegate* m_delegate = nullptr;
    std::string m_text;
    eng::Sprite* m_dimSprite = nullptr;
    eng::NineSliceSprite* m_boxSprite = nullptr;
    eng::Sprite* m_buttons[kButtonCount] = {};
    eng::Label* m_label = nullptr;
    eng::Size m_boxSize{288, 116};
    eng::Point m_boxCenter{160, 240};  // UI point
    int m_type = 0;
    int m_pressedButton = 0;

private:
    explicit MessageBoxView(MessageBoxViewDelegate* delegate);
    bool HitButton(int id, const eng::Point& gl) const;
};
