// SdlCanvasPresenter: shows frames drawn on the software canvas in a software window. The canvas's
// surface is copied each frame into one streaming texture of the window's renderer, remade when
// the output size changes, then drawn over the whole window. It owns that texture; the canvas and
// the renderer belong to SdlRenderer (which must call Destroy before ending the renderer). Offscreen
// output needs none of this: its renderer draws into the canvas's surface. Main thread only.
#pragma once

struct SDL_Renderer;
struct SDL_Texture;

namespace eng {

class SdlCanvas;

class SdlCanvasPresenter {
public:
    SdlCanvasPresenter() = default;
    ~SdlCanvasPresenter() { Destroy(); }
    SdlCanvasPresenter(const SdlCanvasPresenter&) = delete;
    SdlCanvasPresenter& operator=(const SdlCanvasPresenter&) = delete;

    // Sizes the canvas and the streaming texture to outW x outH; false when either fails.
    bool Begin(SDL_Renderer* renderer, SdlCanvas& canvas, int outW, int outH);
    // Copies the canvas to the window's renderer (the caller presents it).
    void Present(SDL_Renderer* renderer, SdlCanvas& canvas);
    void Destroy();

private:
    SDL_Texture* m_stream = nullptr;
};

}  // namespace eng
