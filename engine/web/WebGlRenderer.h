// WebGlRenderer: the web build's GPU renderer. It draws a frame's command list with WebGL2 on the
// page's canvas: each texture uploaded once (premultiplied, again when its pixels change), quads
// gathered into batches that share a texture and a filter (WebGlBatcher), labels rasterised once
// by the browser (WebLabelCache) and kept as textures. Quads land on the same pixels as on the software canvas
// (the shared SdlCanvasLayout rules, axis-aligned quads snapped to whole pixels, nearest filtering for
// pixel art and for 1:1 copies). The browser shows the frame at the end of the animation frame.
// One WebGL2 context per page, made on first use. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/web/WebPageRenderer.h"

namespace eng {

class Image;

class WebGlRenderer : public WebPageRenderer {
public:
    // Null when the page's canvas (CSS selector) gives no WebGL2 context.
    static std::unique_ptr<WebGlRenderer> Create(const char* canvasSelector);
    ~WebGlRenderer() override;

    void Render(const DrawList& list) override;
    // The current state drawn now and read back, written as a PNG.
    bool Capture(const std::string& pngPath) override;
    const char* GetName() const override { return "webgl"; }
    void OnTextureDestroyed(Texture& texture) override;
    void SetDrawing(bool on) override;
    void ForgetLabels() override;
    double GetLastDrawMs() const override;
    // With finish timing on, the wait for the GPU to finish the frame (a pixel read back); else 0.
    double GetLastPresentMs() const override;
    void SetFinishTiming(bool on);
    // The last frame drawn, read back (top row first).
    bool ReadPixels(Image& out) const;

private:
    WebGlRenderer();
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace eng
