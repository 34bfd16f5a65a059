#include "engine/web/WebFontMetrics.h"

#include <emscripten.h>

// Width and height in pixels of the text at the size; false when the page cannot measure.
EM_JS(int, dh_web_measure_text, (const char* text, const char* font, float size, float* outW, float* outH),
      { return Module.dhMeasureText(UTF8ToString(text), UTF8ToString(font), size, outW, outH); });

namespace eng {

Size WebFontMetrics::MeasureText(const std::string& text, const std::string& fontName, float fontSize) const {
    if (text.empty() || !(fontSize > 0)) return Size(0, 0);
    float w = 0, h = 0;
    if (!dh_web_measure_text(text.c_str(), fontName.c_str(), fontSize, &w, &h))
        return m_fallback.MeasureText(text, fontName, fontSize);
    return Size(w, h);
}

}  // namespace eng
