// WebFontMetrics: text sizes measured by the browser in the fonts the web renderer draws with
// (canvas measureText), so labels sized to their text fit what is drawn. Main thread only.
#pragma once

#include "engine/gfx/FontMetrics.h"

namespace eng {

class WebFontMetrics : public FontMetrics {
public:
    Size MeasureText(const std::string& text, const std::string& fontName, float fontSize) const override;

private:
    FixedAdvanceFontMetrics m_fallback;
};

}  // namespace eng
