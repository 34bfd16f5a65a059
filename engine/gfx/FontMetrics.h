// FontMetrics: how big a text is in a font, for labels sized to their text. The default is a
// fixed-advance estimate (half the font size per narrow character, the full size per wide one,
// 1.25 x size per line); the SDL backend installs real metrics. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/base/Size.h"

namespace eng {

class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    // Size in points of `text` (lines split at '\n') in the font at the size.
    virtual Size MeasureText(const std::string& text, const std::string& fontName, float fontSize) const = 0;
};

class FixedAdvanceFontMetrics : public FontMetrics {
public:
    Size MeasureText(const std::string& text, const std::string& fontName, float fontSize) const override;
};

FontMetrics& GetFontMetrics();
// Null restores the fixed-advance estimate.
void SetFontMetrics(std::unique_ptr<FontMetrics> metrics);

}  // namespace eng
