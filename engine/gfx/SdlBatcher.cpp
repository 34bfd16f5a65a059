/*
 * Sends each quad down one of three ways. Axis-aligned quads are snapped to pixels and then
 * batched, copied or filled; quarter turns on a software target become rotated copies; the rest
 * join the batch with unsnapped corners. The vertices, indices and m_batchTexture make up one
 * pending batch, and it is the vertices being non-empty that says there is one. Direct SDL calls
 * flush it first to keep the drawing order. A target must be set before drawing, and a final Flush
 * is needed or the last quads stay unsent.
 */
#include "engine/gfx/SdlBatcher.h"

#include <algorithm>
#include <cmath>

namespace eng {

void SdlBatcher::Describe() {
    SDL_RendererInfo info;
    // If the query fails, the earlier kind and limit stand.
    if (SDL_GetRendererInfo(m_renderer, &info) == 0) {
        m_software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        // The smaller side limit is kept, so one number holds for both width and height.
        m_maxTextureSize = std::min(info.max_texture_width, info.max_texture_height);
    }
    m_batchGeometry = !m_software;
}

void SdlBatcher::Flush() {
    if (m_vertices.empty()) return;
    if (m_batchTexture) {
        // The tint travels in the vertex colours, so the modulation that the copy paths leave on a
        // texture is set back to neutral.
        SDL_SetTextureColorMod(m_batchTexture, 255, 255, 255);
        SDL_SetTextureAlphaMod(m_batchTexture, 255);
    } else {
        // Untextured geometry blends by the renderer's draw mode, which the frame's clear
        // leaves at "none": a translucent fill would cover what is under it.
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    }
    SDL_RenderGeometry(m_renderer, m_batchTexture, m_vertices.data(), int(m_vertices.size()),
                       m_indices.data(), int(m_indices.size()));
    CountCall();
    // Clearing keeps the capacity for the next batch. Dropping the texture pointer as well means
    // that no texture is named once its quads are sent.
    m_vertices.clear();
    m_indices.clear();
    m_batchTexture = nullptr;
}

void SdlBatcher::AddQuad(SDL_Texture* texture, const SDL_FPoint* corners, const SDL_FPoint* uv,
                         SDL_Color color) {
    // A null m_batchTexture can mean an untextured batch or none at all, hence the test on the
    // vertices. The flush must precede the assignment below, because Flush draws with the old
    // texture and then resets it.
    if (!m_vertices.empty() && texture != m_batchTexture) Flush();
    m_batchTexture = texture;
    const int base = int(m_vertices.size());
    for (int i = 0; i < 4; ++i)
        m_vertices.push_back(SDL_Vertex{corners[i], color, uv ? uv[i] : SDL_FPoint{0, 0}});
    // Two triangles share the diagonal from corner 0 to corner 2; with base 4 the indices are 4,
    // 5, 6 and 4, 6, 7.
    for (int i : {0, 1, 2, 0, 2, 3}) m_indices.push_back(base + i);
}

void SdlBatcher::DrawTextured(SDL_Texture* sdlTexture, int texW, int texH, SDL_Rect src,
                              const PixelTransform& m, const Rect& dest, SDL_Color color, bool flipX,
                              bool flipY, bool nearest) {
    // Source rectangles from data may stray outside the picture: draw what lies inside.
    SDL_Rect bounds{0, 0, texW, texH};
    SDL_Rect clipped;
    // An empty texture has no intersection either, so the divisions by texW and texH below never
    // meet a zero.
    if (!SDL_IntersectRect(&src, &bounds, &clipped)) return;
    src = clipped;
    if (color.a == 0) return;
    const float x0 = dest.GetMinX(), x1 = dest.GetMaxX(), y0 = dest.GetMinY(), y1 = dest.GetMaxY();
    const float u0 = float(src.x) / float(texW), u1 = float(src.x + src.w) / float(texW);
    // The rectangle's top row (smallest y in the picture) is at the node's maxY.
    const float vTop = float(src.y) / float(texH), vBottom = float(src.y + src.h) / float(texH);
    // Flips only swap texture coordinates: columns 16 to 48 of a 64 texel wide texture give u 0.25
    // to 0.75, and flipX makes ul 0.75 and ur 0.25.
    const float ul = flipX ? u1 : u0, ur = flipX ? u0 : u1;
    const float vb = flipY ? vTop : vBottom, vt = flipY ? vBottom : vTop;

    if (m.IsAxisAligned()) {
        const SDL_FPoint p0 = ApplyToPoint(m, x0, y0), p1 = ApplyToPoint(m, x1, y1);
        // Edges are rounded, not the size, so quads that share an edge meet without a gap: 10.4 to
        // 20.6 becomes 10 to 21, and a neighbour starting at 20.6 starts at 21.
        const int left = RoundToPixel(std::min(p0.x, p1.x)), right = RoundToPixel(std::max(p0.x, p1.x));
        const int top = RoundToPixel(std::min(p0.y, p1.y)), bottom = RoundToPixel(std::max(p0.y, p1.y));
        if (right <= left || bottom <= top) return;
        // Mirroring transforms (negative scale) are flips too.
        const bool mirrorX = (p1.x < p0.x), mirrorY = (p1.y > p0.y);
        SDL_Rect dst{left, top, right - left, bottom - top};
        if (m_batchGeometry) {
            const float l = float(left), r = float(right), t = float(top), b = float(bottom);
            // The corners carry the transform's mirroring while ul, ur, vb and vt carry the flip
            // flags, so the two combine without further cases.
            const float xl = mirrorX ? r : l, xr = mirrorX ? l : r;
            const float yb = mirrorY ? t : b, yt = mirrorY ? b : t;
            const SDL_FPoint corners[4] = {{xl, yb}, {xr, yb}, {xr, yt}, {xl, yt}};
            const SDL_FPoint uv[4] = {{ul, vb}, {ur, vb}, {ur, vt}, {ul, vt}};
            AddQuad(sdlTexture, corners, uv, color);
            return;
        }
        // Turned quads wait in the batch even when batching is off; they must go out before this
        // copy or they would land on top of it.
        Flush();
        if (!nearest && std::abs(dst.w - src.w) <= 1 && std::abs(dst.h - src.h) <= 1) {
            // Within a pixel of its own size: draw it 1:1 rather than resample it.
            dst.w = src.w;
            dst.h = src.h;
        }
        SDL_SetTextureColorMod(sdlTexture, color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(sdlTexture, color.a);
        // A flip on a mirrored axis cancels out, hence the inequality.
        const int flip =
            ((flipX != mirrorX) ? SDL_FLIP_HORIZONTAL : 0) | ((flipY != mirrorY) ? SDL_FLIP_VERTICAL : 0);
        if (flip)
            SDL_RenderCopyEx(m_renderer, sdlTexture, &src, &dst, 0, nullptr, SDL_RendererFlip(flip));
        else
            SDL_RenderCopy(m_renderer, sdlTexture, &src, &dst);
        CountCall();
        return;
    }
    if (m_software && m.IsQuarterTurn()) {
        // SDL's software renderer takes a quad that lands on a pixel-aligned rectangle for a
        // plain blit and loses the turn of its texture coordinates; a rotated copy keeps it.
        Flush();
        const SDL_FPoint p0 = ApplyToPoint(m, x0, y0), p1 = ApplyToPoint(m, x1, y1);
        const int left = RoundToPixel(std::min(p0.x, p1.x)), right = RoundToPixel(std::max(p0.x, p1.x));
        const int top = RoundToPixel(std::min(p0.y, p1.y)), bottom = RoundToPixel(std::max(p0.y, p1.y));
        if (right <= left || bottom <= top) return;
        // SDL flips in texture space, then turns clockwise on screen about the centre.
        const double angle = m.c > 0 ? 90 : 270;
        // Clockwise by 90 degrees takes the picture's right side to the bottom of the screen,
        // which matches b > 0; a negative b therefore needs a flip. At 270 the right side goes to
        // the top and the sign reverses.
        const bool mirror = angle == 90 ? m.b < 0 : m.b > 0;
        const int flip = ((flipX != mirror) ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
        // SDL wants the rectangle as it is before the turn, so width and height are swapped about
        // the same centre. A target of x 10 to 30 and y 0 to 100 gives w 100, h 20 at (-30, 40).
        // The halves may fall between pixels, hence the float rectangle.
        const float w = float(bottom - top), h = float(right - left);
        const SDL_FRect dst{(float(left + right) - w) * 0.5f, (float(top + bottom) - h) * 0.5f, w, h};
        SDL_SetTextureColorMod(sdlTexture, color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(sdlTexture, color.a);
        SDL_RenderCopyExF(m_renderer, sdlTexture, &src, &dst, angle, nullptr, SDL_RendererFlip(flip));
        CountCall();
        return;
    }
    const SDL_FPoint corners[4] = {ApplyToPoint(m, x0, y0), ApplyToPoint(m, x1, y0), ApplyToPoint(m, x1, y1),
                                   ApplyToPoint(m, x0, y1)};
    const SDL_FPoint uv[4] = {{ul, vb}, {ur, vb}, {ur, vt}, {ul, vt}};
    AddQuad(sdlTexture, corners, uv, color);
}

void SdlBatcher::FillQuad(const PixelTransform& m, const Rect& d, SDL_Color color) {
    if (m.IsAxisAligned() && !m_batchGeometry) {
        const SDL_FPoint p0 = ApplyToPoint(m, d.GetMinX(), d.GetMinY()),
                         p1 = ApplyToPoint(m, d.GetMaxX(), d.GetMaxY());
        const int left = RoundToPixel(std::min(p0.x, p1.x)), right = RoundToPixel(std::max(p0.x, p1.x));
        const int top = RoundToPixel(std::min(p0.y, p1.y)), bottom = RoundToPixel(std::max(p0.y, p1.y));
        if (right <= left || bottom <= top) return;
        Flush();
        const SDL_Rect rect{left, top, right - left, bottom - top};
        // An opaque fill simply replaces what is under it, so blending is needed only below alpha
        // 255.
        SDL_SetRenderDrawBlendMode(m_renderer, color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(m_renderer, color.r, color.g, color.b, color.a);
        SDL_RenderFillRect(m_renderer, &rect);
        CountCall();
        return;
    }
    SDL_FPoint corners[4] = {
        ApplyToPoint(m, d.GetMinX(), d.GetMinY()), ApplyToPoint(m, d.GetMaxX(), d.GetMinY()),
        ApplyToPoint(m, d.GetMaxX(), d.GetMaxY()), ApplyToPoint(m, d.GetMinX(), d.GetMaxY())};
    if (m.IsAxisAligned()) {
        // Same pixel coverage as the blit path.
        for (SDL_FPoint& p : corners) p = SDL_FPoint{float(RoundToPixel(p.x)), float(RoundToPixel(p.y))};
    }
    // The null texture makes this an untextured batch, so consecutive fills share one geometry
    // call and a textured quad after them forces a flush.
    AddQuad(nullptr, corners, nullptr, color);
}

}  // namespace eng
