// SdlBatcher: draws quads through an SDL_Renderer (a window's accelerated one, or SDL's own
// software drawing when asked). With geometry batching on, quads of one texture in a row are kept
// and sent as one geometry call when the texture changes or the frame ends; otherwise each quad is
// one SDL copy or fill. It holds the target renderer (not owned: SdlRenderer makes and ends it)
// and the pending batch; the textures it is given belong to the caches. Main thread only.
#pragma once

#include <SDL.h>

#include <vector>

#include "engine/base/Rect.h"
#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/SdlRenderer.h"

namespace eng {

// A node-space point through a pixel transform.
inline SDL_FPoint ApplyToPoint(const PixelTransform& m, float x, float y) {
    return SDL_FPoint{m.ApplyX(x, y), m.ApplyY(x, y)};
}

class SdlBatcher {
public:
    explicit SdlBatcher(SdlRenderer::Stats& stats) : m_stats(stats) {}
    SdlBatcher(const SdlBatcher&) = delete;
    SdlBatcher& operator=(const SdlBatcher&) = delete;

    // The renderer drawn into; null before there is one.
    void SetTarget(SDL_Renderer* renderer) { m_renderer = renderer; }
    SDL_Renderer* GetTarget() const { return m_renderer; }
    // Reads the target's kind and texture limit; batching goes on for all but software targets.
    void Describe();
    bool IsSoftware() const { return m_software; }
    bool BatchesGeometry() const { return m_batchGeometry; }
    void SetBatchGeometry(bool enabled) { m_batchGeometry = enabled; }
    int GetMaxTextureSize() const { return m_maxTextureSize; }

    // One draw call more in this frame's count.
    void CountCall() { ++m_stats.drawCalls; }
    // Sends the pending batch; call before a texture it may name is destroyed.
    void Flush();
    // Draws the source rectangle src of an SDL texture of texW x texH texels onto dest (node
    // units) through the transform m, tinted by color.
    void DrawTextured(SDL_Texture* sdlTexture, int texW, int texH, SDL_Rect src, const PixelTransform& m,
                      const Rect& dest, SDL_Color color, bool flipX, bool flipY, bool nearest);
    // Fills dest (node units) through the transform m with color.
    void FillQuad(const PixelTransform& m, const Rect& dest, SDL_Color color);

private:
    // Appends one quad (corners in order: node (minX,minY), (maxX,minY), (maxX,maxY), (minX,maxY)).
    void AddQuad(SDL_Texture* texture, const SDL_FPoint* corners, const SDL_FPoint* uv, SDL_Color color);

    SdlRenderer::Stats& m_stats;
    SDL_Renderer* m_renderer = nullptr;
    bool m_software = false;
    bool m_batchGeometry = false;
    int m_maxTextureSize = 0;  // 0: no limit reported

    // The pending geometry batch.
    std::vector<SDL_Vertex> m_vertices;
    std::vector<int> m_indices;
    SDL_Texture* m_batchTexture = nullptr;
};

}  // namespace eng
