// WebRenderer: the renderer of the web build. It draws a frame's commands with the engine's own
// software canvas (SdlCanvas, the same blitters as the desktop's software and offscreen paths, so
// a frame without labels is pixel-for-pixel the headless runner's) and shows the result in the
// page's 2D canvas with putImageData. Labels are rasterised by the browser (canvas fillText with
// the same font files) and then blended like any picture. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/gfx/Renderer.h"

namespace eng {

class Image;

class WebRenderer : public Renderer {
public:
    // present: copy each frame to the page's canvas (off for an offscreen capture renderer).
    explicit WebRenderer(bool present);
    ~WebRenderer() override;
    void Render(const DrawList& list) override;
    // The current state drawn again, written as a PNG.
    bool Capture(const std::string& pngPath) override;
    const char* GetName() const override { return "web"; }
    void OnTextureDestroyed(Texture& texture) override;
    bool ReadPixels(Image& out) const;
    // Off: Render does nothing (logic frames that catch up with the clock draw nothing; the page
    // draws the last one's list itself). Captures always draw.
    void SetDrawing(bool on);
    // Rasterised labels are dropped and drawn again when next used (a font has arrived).
    void ForgetLabels();
    // Milliseconds the last frame took to draw and to show.
    double GetLastDrawMs() const;
    double GetLastPresentMs() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace eng
