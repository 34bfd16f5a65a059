// WebRenderer: the web build's software renderer (where WebGL2 is missing, and for the pixel
// tests). It draws a frame's commands with the engine's own software canvas (SdlCanvas, the same
// blitters as the desktop's software and offscreen paths, so a frame without labels is pixel for
// pixel the headless runner's) and shows the result in the page's 2D canvas with putImageData.
// Labels are rasterised by the browser (WebLabelCache) and blended like any picture. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/web/WebPageRenderer.h"

namespace eng {

class Image;

class WebRenderer : public WebPageRenderer {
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
    void SetDrawing(bool on) override;
    void ForgetLabels() override;
    double GetLastDrawMs() const override;
    double GetLastPresentMs() const override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace eng
