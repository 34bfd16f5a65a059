/*
 * Wraps the drawing of one frame: Begin gets the canvas and texture ready, the caller draws on the
 * canvas, and Present uploads the result. Present reads the canvas surface unchecked, so it relies
 * on a Begin that succeeded.
 */
#include "engine/gfx/SdlCanvasPresenter.h"

#include <SDL.h>

#include "engine/base/Log.h"
#include "engine/gfx/SdlCanvas.h"

namespace eng {

bool SdlCanvasPresenter::Begin(SDL_Renderer* renderer, SdlCanvas& canvas, int outW, int outH) {
    // A software window: the frame is drawn on the canvas, then copied to the window.
    if (!canvas.Resize(outW, outH)) return false;
    int tw = 0, th = 0;
    if (m_stream) SDL_QueryTexture(m_stream, nullptr, nullptr, &tw, &th);
    // Without a texture the size stays 0 x 0; an unchanged size keeps the existing texture.
    if (!m_stream || tw != outW || th != outH) {
        Destroy();
        m_stream =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, outW, outH);
        if (!m_stream) {
            Log("SdlRenderer: streaming texture %dx%d failed: %s", outW, outH, SDL_GetError());
            return false;
        }
        // The copy replaces what is in the window, whatever alpha the canvas pixels hold.
        SDL_SetTextureBlendMode(m_stream, SDL_BLENDMODE_NONE);
    }
    return true;
}

void SdlCanvasPresenter::Present(SDL_Renderer* renderer, SdlCanvas& canvas) {
    if (!m_stream) return;
    SDL_Surface* s = canvas.GetSurface();
    SDL_UpdateTexture(m_stream, nullptr, s->pixels, s->pitch);
    // A clip left on the renderer would cut the copy.
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_RenderCopy(renderer, m_stream, nullptr, nullptr);
    SDL_RenderFlush(renderer);
}

void SdlCanvasPresenter::Destroy() {
    if (m_stream) SDL_DestroyTexture(m_stream);
    m_stream = nullptr;
}

}  // namespace eng
