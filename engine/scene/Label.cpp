/*
 * Keeps a text with its font, box and alignment, and turns them into one draw command per visit.
 * Changes to text, font, size or box all end in UpdateContentSize, which keeps the node's content
 * size in step. Visit repeats that step if the fonts have changed since, and Draw then hands the
 * size and text to the renderer.
 */
#include "engine/scene/Label.h"

#include "engine/base/DumpWriter.h"
#include "engine/gfx/FontMetrics.h"

namespace eng {

Label* Label::create(const std::string& text, const std::string& fontName, float fontSize,
                     const Size& boxSize, TextHAlignment hAlign, TextVAlignment vAlign) {
    return eng::InitAutoreleased(new Label(), [&](Label* label) {
        return label->InitWithString(text, fontName, fontSize, boxSize, hAlign, vAlign);
    });
}

Label::Label() {
    m_anchorPoint = Point(0.5f, 0.5f);
}

// Sets the fields directly instead of through the setters, so the text is measured once, after all
// of them are in place.
bool Label::InitWithString(const std::string& text, const std::string& fontName, float fontSize,
                           const Size& boxSize, TextHAlignment hAlign, TextVAlignment vAlign) {
    m_text = text;
    m_fontName = fontName;
    m_fontSize = fontSize;
    m_boxSize = boxSize;
    m_hAlign = hAlign;
    m_vAlign = vAlign;
    UpdateContentSize();
    return true;
}

void Label::SetString(const std::string& text) {
    if (text == m_text) return;
    m_text = text;
    UpdateContentSize();
}

void Label::SetFontName(const std::string& fontName) {
    m_fontName = fontName;
    UpdateContentSize();
}

void Label::SetFontSize(float fontSize) {
    m_fontSize = fontSize;
    UpdateContentSize();
}

void Label::SetBoxSize(const Size& boxSize) {
    m_boxSize = boxSize;
    UpdateContentSize();
}

void Label::UpdateContentSize() {
    // Recorded for fixed boxes too; otherwise Visit would find the label out of date on every
    // frame.
    m_fontGeneration = GetFontGeneration();
    // One positive side is enough for the box to be used whole: a 200 x 0 box gives a content size
    // of 200 x 0, and the text is not measured.
    if (m_boxSize.width > 0 || m_boxSize.height > 0) {
        SetContentSize(m_boxSize);
    } else {
        SetContentSize(GetFontMetrics().MeasureText(m_text, m_fontName, m_fontSize));
    }
}

void Label::Visit(DrawList& list, const AffineTransform& parentToWorld) const {
    // A size measured with fonts that have changed since (a face that arrived late) is measured
    // again before the transform that places the label uses it. The content size is the label's
    // own cache of its text's size, and labels are always heap objects, never const ones.
    if (m_visible && m_fontGeneration != GetFontGeneration()) const_cast<Label*>(this)->UpdateContentSize();
    Node::Visit(list, parentToWorld);
}

void Label::Draw(DrawList& list, const AffineTransform& nodeToWorld) const {
    if (m_text.empty()) return;
    DrawCommand& cmd = list.Add();
    cmd.kind = DrawCommand::Kind::Label;
    cmd.transform = nodeToWorld;
    cmd.dest = Rect(0, 0, m_contentSize.width, m_contentSize.height);
    cmd.color = Color4B(m_color, m_opacity);
    // The command points at the label's own strings, so the label must stay alive and its text and
    // font unchanged until the list has been drawn.
    cmd.text = &m_text;
    cmd.fontName = &m_fontName;
    cmd.fontSize = m_fontSize;
    cmd.hAlign = m_hAlign;
    cmd.vAlign = m_vAlign;
    cmd.node = this;
}

void Label::DumpFields(DumpWriter& w) const {
    w.Field("texture", static_cast<const char*>(nullptr));
    w.Key("rect");
    w.Null();
    w.Field("flipX", false);
    w.Field("text", m_text);
    w.Field("font", m_fontName);
    w.Field("fontSize", m_fontSize);
}

}  // namespace eng
