// SdlCanvasLayout: the letterbox rules every pixel renderer shares (the SDL backend through
// SdlLetterbox, both web renderers directly), beside the software canvas: the design area
// scaled to fit the output (show-all), centred, the rest left black; the node-to-pixel transform
// that follows; and which texture pixels a quad's source rectangle names. Taken from the
// director's frame when the output is the director's window, worked out the same way for any
// other output size. A plain value kept by its renderer from frame to frame. Main thread only.
#pragma once

#include "engine/base/AffineTransform.h"
#include "engine/gfx/SdlCanvas.h"

namespace eng {

struct DrawCommand;
struct FrameInfo;

struct SdlCanvasLayout {
    float originX = 0, originY = 0, scale = 1, designWidth = 320, designHeight = 480;
    PixelRect viewport;  // the design area in output pixels

    // Places the frame's design area in an output of outW x outH pixels.
    void Fit(const FrameInfo& f, int outW, int outH);
    // A node's transform as one from node units to output pixels (y down).
    PixelTransform ToPixels(const AffineTransform& t) const;
    // The rectangle covers the whole design area.
    bool CoversViewport(const PixelRect& r) const;

    // A textured quad's source: its texture rectangle rounded to whole texture pixels (origin top
    // left of the picture), as the blitters and the GPU both sample it.
    static PixelRect SourcePixels(const DrawCommand& cmd);
};

}  // namespace eng
