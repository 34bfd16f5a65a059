// WebLabelCache: labels rasterised once by the browser (canvas fillText with the page's fonts) and
// kept as premultiplied ARGB pictures, keyed by text, font, pixel size, wrap width, alignment and
// ink colour; a picture unused for a while is dropped, and all of them once the font generation
// moves on (a face has arrived since they were drawn). Shared by the web renderers (the software
// canvas blends the picture, the WebGL one uploads it as a texture once). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Rect.h"
#include "engine/gfx/SdlCanvas.h"

namespace eng {

struct DrawCommand;

class WebLabelCache {
public:
    struct Entry {
        std::vector<uint32_t> premultiplied;  // empty: nothing to draw
        int width = 0, height = 0;
        uint64_t lastUsed = 0;
        uint64_t id = 0;  // unique per picture made (a GPU copy knows when it is stale)
    };

    // The picture of a label command drawn with `m` (node units to output pixels), made on first
    // use; null when the label draws nothing. `box` gets where the picture lies, in node units.
    const Entry* Get(const DrawCommand& cmd, const PixelTransform& m, uint64_t frame, Rect& box);
    // Drops pictures unused for a while (call once in a while).
    void Sweep(uint64_t frame);
    void Clear() { m_entries.clear(); }

private:
    std::unordered_map<std::string, Entry> m_entries;
    std::string m_key;
    uint64_t m_nextId = 1;
    uint32_t m_fontGeneration = 0;  // the font generation the pictures were drawn under
};

}  // namespace eng
