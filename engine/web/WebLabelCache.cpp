/*
 * Turns a label's draw command into a premultiplied picture and the box, in node units, where it
 * belongs. Get builds a key from everything that changes the pixels, asks the browser for the
 * picture only when that key is new, and stamps the entry with the caller's frame number. Sweep
 * compares those stamps with its own frame argument, so both must be fed the same rising counter.
 */
#include "engine/web/WebLabelCache.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/gfx/DrawCommand.h"
#include "engine/gfx/FontMetrics.h"
#include "engine/scene/Label.h"

// Rasterises a text block in the browser: returns malloc'd straight-alpha ARGB words (the ink
// colour, coverage as alpha), width and height through the pointers; null when nothing is drawn.
EM_JS(uint32_t*, dh_web_raster_label,
      (const char* text, const char* font, int pixelSize, int wrap, int align, int r, int g, int b, int* outW,
       int* outH),
      {
          return Module.dhRasterLabel(UTF8ToString(text), UTF8ToString(font), pixelSize, wrap, align, r, g, b,
                                      outW, outH);
      });

namespace eng {

namespace {
constexpr int kMaxLabelPixelSize = 512;
constexpr uint64_t kLabelIdleFrames = 120;
}  // namespace

const WebLabelCache::Entry* WebLabelCache::Get(const DrawCommand& cmd, const PixelTransform& m,
                                               uint64_t frame, Rect& box) {
    if (!cmd.text || cmd.text->empty() || !cmd.fontName || cmd.color.a == 0) return nullptr;
    // Must come before the lookup: the generation is not part of the key, so an old picture would
    // otherwise still match.
    if (m_fontGeneration != GetFontGeneration()) {
        m_entries.clear();
        m_fontGeneration = GetFontGeneration();
    }
    const float pixelScale = m.PixelScale();
    const int pixelSize = RoundToPixel(cmd.fontSize * pixelScale);
    // Font size 20 at scale 1.5 asks for 30 pixels. A scale of zero ends here too, before the
    // divisions by pixelScale below.
    if (pixelSize < 1 || pixelSize > kMaxLabelPixelSize) return nullptr;
    // Only a label given a box wraps its text; one sized to its text keeps its lines.
    int wrap = 0;
    if (const Label* label = dynamic_cast<const Label*>(cmd.node)) {
        // At least 1, because 0 stands for a label that does not wrap.
        if (label->GetBoxSize().width > 0) wrap = std::max(1, RoundToPixel(cmd.dest.size.width * pixelScale));
    }
    char look[64];
    // Alpha and vertical alignment stay out of the key: neither is passed to the rasteriser, and
    // vertical alignment only moves the box.
    std::snprintf(look, sizeof look, "\x1f%d,%d,%d,%d,%d,%d\x1f", pixelSize, wrap, int(cmd.hAlign),
                  cmd.color.r, cmd.color.g, cmd.color.b);
    m_key = *cmd.fontName;
    m_key += look;
    m_key += *cmd.text;
    auto it = m_entries.find(m_key);
    if (it == m_entries.end()) {
        Entry entry;
        entry.id = m_nextId++;
        int w = 0, h = 0;
        uint32_t* argb = dh_web_raster_label(cmd.text->c_str(), cmd.fontName->c_str(), pixelSize, wrap,
                                             int(cmd.hAlign), cmd.color.r, cmd.color.g, cmd.color.b, &w, &h);
        // A failed or empty result is stored as well, with no pixels, so the browser is not asked
        // again for the same key on every frame.
        if (argb && w > 0 && h > 0) {
            entry.width = w;
            entry.height = h;
            entry.premultiplied.resize(size_t(w) * size_t(h));
            for (size_t i = 0; i < entry.premultiplied.size(); ++i) {
                const uint32_t v = argb[i];
                entry.premultiplied[i] =
                    PremultiplyRgba(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24));
            }
        }
        std::free(argb);
        it = m_entries.emplace(m_key, std::move(entry)).first;
    }
    Entry& entry = it->second;
    entry.lastUsed = frame;
    if (entry.premultiplied.empty()) return nullptr;
    // The text block, in node units, placed in the label's box by its alignment (y up).
    const float bw = float(entry.width) / pixelScale, bh = float(entry.height) / pixelScale;
    const Rect& d = cmd.dest;
    float bx = d.GetMinX(), by = d.GetMaxY() - bh;
    if (cmd.hAlign == TextHAlignment::Center) bx = d.GetMidX() - bw * 0.5f;
    if (cmd.hAlign == TextHAlignment::Right) bx = d.GetMaxX() - bw;
    if (cmd.vAlign == TextVAlignment::Center) by = d.GetMidY() - bh * 0.5f;
    if (cmd.vAlign == TextVAlignment::Bottom) by = d.GetMinY();
    box = Rect(bx, by, bw, bh);
    return &entry;
}

void WebLabelCache::Sweep(uint64_t frame) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry last used at frame 100 survives a sweep at 220 and goes in one at 221.
        if (frame - it->second.lastUsed > kLabelIdleFrames) {
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace eng
