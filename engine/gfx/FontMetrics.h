// FontMetrics: how big a text is in a font, for labels sized to their text. The default is a
// fixed-advance estimate (half the font size per narrow character, the full size per wide one,
// 1.25 x size per line); the SDL backend installs real metrics. The font generation says which
// fonts a size was measured with: it moves on when the metrics are replaced or a font arrives
// late (a browser's web font face), and whoever keeps a measured size measures again when it
// sees a newer one. Main thread only.
#pragma once

#include <cstdint>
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
// Null restores the fixed-advance estimate. Starts a new font generation.
void SetFontMetrics(std::unique_ptr<FontMetrics> metrics);

// The current font generation; sizes measured under an older one are stale.
uint32_t GetFontGeneration();
// The fonts behind the installed metrics changed (a face they measure with has arrived): sizes
// measured so far are stale.
void NotifyFontsChanged();

}  // namespace eng
