// Label: a line (or lines) of text in a named system font ("Arial", "Helvetica-Bold") and size,
// inside a box with horizontal and vertical alignment. A box of 0 x 0 sizes the label to its
// text (measured by the installed FontMetrics when the text, font or size is set, and again
// before the label is next drawn once the font generation has moved on). Anchored at its centre;
// drawn in its node colour. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Size.h"
#include "engine/gfx/DrawCommand.h"
#include "engine/scene/Node.h"

namespace eng {

class Label : public Node {
public:
    static Label* create(const std::string& text, const std::string& fontName, float fontSize,
                         const Size& boxSize = Size(0, 0), TextHAlignment hAlign = TextHAlignment::Center,
                         TextVAlignment vAlign = TextVAlignment::Top);
    Label();
    virtual bool InitWithString(const std::string& text, const std::string& fontName, float fontSize,
                                const Size& boxSize, TextHAlignment hAlign, TextVAlignment vAlign);

    virtual void SetString(const std::string& text);
    const std::string& GetString() const { return m_text; }
    void SetFontName(const std::string& fontName);
    const std::string& GetFontName() const { return m_fontName; }
    void SetFontSize(float fontSize);
    float GetFontSize() const { return m_fontSize; }
    void SetBoxSize(const Size& boxSize);
    const Size& GetBoxSize() const { return m_boxSize; }
    void SetHorizontalAlignment(TextHAlignment align) { m_hAlign = align; }
    void SetVerticalAlignment(TextVAlignment align) { m_vAlign = align; }
    TextHAlignment GetHorizontalAlignment() const { return m_hAlign; }
    TextVAlignment GetVerticalAlignment() const { return m_vAlign; }

    void Visit(DrawList& list, const AffineTransform& parentToWorld) const override;
    void Draw(DrawList& list, const AffineTransform& nodeToWorld) const override;
    void DumpFields(DumpWriter& w) const override;

private:
    void UpdateContentSize();

    std::string m_text;
    std::string m_fontName;
    float m_fontSize = 12;
    Size m_boxSize;
    TextHAlignment m_hAlign = TextHAlignment::Center;
    TextVAlignment m_vAlign = TextVAlignment::Top;
    uint32_t m_fontGeneration = 0;  // the font generation the content size was set under
};

}  // namespace eng
