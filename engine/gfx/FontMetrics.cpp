/*
 * Text is measured by walking its UTF-8 bytes, unless other metrics are installed; a null slot
 * selects the shared estimate. Replacing the metrics also advances the generation counter.
 */
#include "engine/gfx/FontMetrics.h"

#include <algorithm>

namespace eng {

namespace {
std::unique_ptr<FontMetrics>& Installed() {
    static std::unique_ptr<FontMetrics> metrics;
    return metrics;
}
uint32_t g_fontGeneration = 0;
}  // namespace

Size FixedAdvanceFontMetrics::MeasureText(const std::string& text, const std::string& /*fontName*/,
                                          float fontSize) const {
    if (text.empty()) return Size(0, 0);
    float widest = 0, line = 0;
    int lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
            continue;
        }
        if ((c & 0xC0) == 0x80) continue;  // UTF-8 continuation byte: part of the previous character
        // Lead bytes of 3- and 4-byte sequences are CJK and other wide characters.
        line += (c >= 0xE0) ? fontSize : fontSize * 0.5f;
    }
    // The last line has no '\n' to close it, so its width is compared here.
    widest = std::max(widest, line);
    // At size 20, "ab\nc" gives 20 x 50; a trailing '\n' still adds a line's height.
    return Size(widest, float(lines) * fontSize * 1.25f);
}

FontMetrics& GetFontMetrics() {
    static FixedAdvanceFontMetrics fallback;
    FontMetrics* m = Installed().get();
    return m ? *m : fallback;
}

void SetFontMetrics(std::unique_ptr<FontMetrics> metrics) {
    // Destroys the previous metrics, so a reference kept from GetFontMetrics() must not be used
    // afterwards.
    Installed() = std::move(metrics);
    NotifyFontsChanged();
}

uint32_t GetFontGeneration() {
    return g_fontGeneration;
}

void NotifyFontsChanged() {
    ++g_fontGeneration;
}

}  // namespace eng
