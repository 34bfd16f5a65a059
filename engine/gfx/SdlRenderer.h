// SdlRenderer: the SDL2 backend of the renderer. It draws a frame's commands either through a
// window's accelerated SDL_Renderer (one geometry call per run of quads of one texture; the window
// presents the frame) or, on software, with its own blitters (SdlCanvas) into a surface: its own
// offscreen one (screenshots and tests; no display needed) or a software window's, which is then
// shown through one streaming texture. Every quad gets its node's full transform, colour and
// opacity; textures are filtered nearest when aliased and linear otherwise, a texel always read
// inside its own source rectangle as the software blitters do (so a stretched 1 x 1 fill is flat
// in a window too); labels are rasterised with SDL2_ttf and kept until their text, font, size or
// colour change; the design area is letterboxed (show-all) into any output size. Main thread only.
// It is the thin driver over its parts: SdlLetterbox (where the design area lands), SdlBatcher
// (drawing through an SDL renderer), SdlTextureCache and SdlLabelCache (the backend's copies),
// SdlOcclusionPass (what a software frame may skip) and SdlCanvasPresenter (a software window).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/gfx/Renderer.h"

struct SDL_Renderer;

namespace eng {

class Image;

class SdlRenderer : public Renderer {
public:
    struct Stats {
        uint64_t frames = 0;
        uint64_t textureUploads = 0;  // engine textures copied (again) into the backend
        uint64_t labelRenders = 0;    // label texts rasterised
        size_t drawCalls = 0;         // draw calls (SDL's or the canvas's) of the last frame
        size_t cachedTextures = 0;
        size_t cachedLabels = 0;
    };

    // Draws into a renderer the caller owns (a window's); the caller presents each frame and
    // must destroy this object before the SDL renderer.
    explicit SdlRenderer(SDL_Renderer* target);
    // An offscreen surface of width x height pixels drawn in software; null when SDL cannot make
    // one.
    static std::unique_ptr<SdlRenderer> CreateOffscreen(int width, int height);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    void Render(const DrawList& list) override;
    // The last frame drawn (for a window: before it is presented) as a PNG file.
    bool Capture(const std::string& pngPath) override;
    const char* GetName() const override { return "sdl"; }
    void OnTextureDestroyed(Texture& texture) override;

    // The pixels last drawn as straight RGBA rows, top row first.
    bool ReadPixels(Image& out) const;
    // Offscreen only: draw into a new surface of that size from the next frame on.
    bool SetOutputSize(int width, int height);
    int GetOutputWidth() const;
    int GetOutputHeight() const;
    bool IsSoftware() const;
    // Quads of one texture in a row go to SDL as one geometry call. On by default for accelerated
    // renderers; off for software ones, which then draw with the backend's own blitters (turned
    // on for a software renderer, SDL's own software drawing is used instead).
    void SetBatchGeometry(bool enabled);
    const Stats& GetStats() const;
    // Drops every cached SDL texture; they are made again when next drawn.
    void ClearCaches();

private:
    struct State;
    SdlRenderer();
    std::unique_ptr<State> m_state;
};

}  // namespace eng
