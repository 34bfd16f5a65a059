// WebPageRenderer: what the web page asks of whichever renderer shows its frames, the WebGL2 one
// (WebGlRenderer) or the software canvas (WebRenderer): skip drawing while logic frames catch up,
// draw labels again once a font has arrived, and say how long the last frame took. Main thread.
#pragma once

#include "engine/gfx/Renderer.h"

namespace eng {

class WebPageRenderer : public Renderer {
public:
    // Off: Render does nothing (logic frames that catch up with the clock draw nothing; the page
    // draws the last one's list itself). Captures always draw.
    virtual void SetDrawing(bool on) = 0;
    // Rasterised labels are dropped and drawn again when next used (a font has arrived).
    virtual void ForgetLabels() = 0;
    // Milliseconds the last frame took to draw and to show.
    virtual double GetLastDrawMs() const = 0;
    virtual double GetLastPresentMs() const = 0;
};

}  // namespace eng
