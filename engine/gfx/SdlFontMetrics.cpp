/*
 * Measures a text by opening its font at a whole pixel size, taking the widest laid-out line and
 * the font's line skip, then scaling both back to the exact size asked for.
 */
#include "engine/gfx/SdlFontMetrics.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "engine/gfx/SdlFontLibrary.h"

namespace eng {

Size SdlFontMetrics::MeasureText(const std::string& text, const std::string& fontName, float fontSize) const {
    if (text.empty() || !(fontSize > 0)) return Size(0, 0);
    SdlFontLibrary& fonts = SdlFontLibrary::Get();
    // Fonts open at whole pixel sizes; measure at the nearest one and scale to the exact size.
    const int pixels = std::max(1, int(std::lround(fontSize)));
    TTF_Font* font = fonts.GetFont(fonts.FileForText(fontName, text), pixels);
    if (!font) return m_fallback.MeasureText(text, fontName, fontSize);
    int widest = 0;
    const std::vector<std::string> lines = fonts.LayoutLines(font, text, 0);
    for (const std::string& line : lines) {
        int w = 0, h = 0;
        if (!line.empty() && TTF_SizeUTF8(font, line.c_str(), &w, &h) == 0) widest = std::max(widest, w);
    }
    const float k = fontSize / float(pixels);
    return Size(float(widest) * k, float(lines.size()) * float(TTF_FontLineSkip(font)) * k);
}

}  // namespace eng
