// SdlFontMetrics: text sizes from the real TrueType fonts the SDL renderer draws with, so labels
// sized to their text fit what is drawn. Falls back to the fixed-advance estimate when no font
// file is installed. Main thread only.
#pragma once

#include "engine/gfx/FontMetrics.h"

namespace eng {

class SdlFontMetrics : public FontMetrics {
public:
    Size MeasureText(const std::string& text, const std::string& fontName, float fontSize) const override;

private:
    FixedAdvanceFontMetrics m_fallback;
};

}  // namespace eng
