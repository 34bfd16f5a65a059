/*
 * Draws one picture as up to nine textured quads, so that its corners hold their size while the
 * rest fills the node. InitWithFile takes the texture from the cache, adopts its size as the
 * content size and then settles the insets. Draw builds the source and destination grids afresh on
 * each call, so a later SetContentSize or SetCapInsets needs no further step. Insets are in
 * texture pixels and the content size in points; the content scale factor converts between them.
 */
#include "engine/scene/NineSliceSprite.h"

#include <algorithm>

#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/gfx/DrawCommand.h"
#include "engine/gfx/TextureCache.h"

namespace eng {

NineSliceSprite* NineSliceSprite::create(const std::string& fileName) {
    return create(fileName, Rect());
}

NineSliceSprite* NineSliceSprite::create(const std::string& fileName, const Rect& capInsets) {
    auto* sprite = new NineSliceSprite();
    return eng::InitAutoreleased(sprite,
                                 [&](NineSliceSprite* o) { return o->InitWithFile(fileName, capInsets); });
}

NineSliceSprite::NineSliceSprite() {
    m_anchorPoint = Point(0.5f, 0.5f);
}

bool NineSliceSprite::InitWithFile(const std::string& fileName, const Rect& capInsets) {
    Texture* texture = TextureCache::Get().AddImage(fileName);
    if (!texture) return false;
    // Must be set before SetCapInsets, which measures the default insets from it.
    m_texture = texture;
    SetContentSize(texture->GetContentSize());
    SetCapInsets(capInsets);
    return true;
}

void NineSliceSprite::SetCapInsets(const Rect& capInsets) {
    // One side of zero or less is enough to choose the default. For a 90 by 60 picture that is
    // Rect(30, 20, 30, 20).
    if (capInsets.size.width <= 0 || capInsets.size.height <= 0) {
        // No insets given: the middle third each way stretches.
        float w = float(m_texture ? m_texture->GetPixelsWide() : 0);
        float h = float(m_texture ? m_texture->GetPixelsHigh() : 0);
        m_capInsets = Rect(w / 3, h / 3, w / 3, h / 3);
    } else {
        m_capInsets = capInsets;
    }
}

void NineSliceSprite::Draw(DrawList& list, const AffineTransform& nodeToWorld) const {
    if (!m_texture) return;
    const float f = Director::Get().GetContentScaleFactor();
    const float tw = float(m_texture->GetPixelsWide()), th = float(m_texture->GetPixelsHigh());
    // Source columns and rows in texture pixels (rows from the picture's top).
    const float sx[4] = {0, m_capInsets.GetMinX(), m_capInsets.GetMaxX(), tw};
    const float sy[4] = {0, m_capInsets.GetMinY(), m_capInsets.GetMaxY(), th};
    // Destination in points: corners keep their size (shrunk evenly if the node is smaller).
    const float W = m_contentSize.width, H = m_contentSize.height;
    // Only the corner sizes are converted to points; the source grid stays in pixels for
    // textureRect.
    float left = sx[1] / f, right = (tw - sx[2]) / f, top = sy[1] / f, bottom = (th - sy[2]) / f;
    // With borders of 30 and 30 in a node 40 wide, k is 40 / 60 and each border becomes 20,
    // leaving the middle column no width. The second test keeps the divisor above zero.
    if (left + right > W && left + right > 0) {
        float k = W / (left + right);
        left *= k;
        right *= k;
    }
    if (top + bottom > H && top + bottom > 0) {
        float k = H / (top + bottom);
        top *= k;
        bottom *= k;
    }
    const float dx[4] = {0, left, W - right, W};
    // Node space is y up: the picture's top row lands at the top (y = H).
    const float dy[4] = {H, H - top, bottom, 0};
    const Color4B color(m_color, m_opacity);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            float srcW = sx[col + 1] - sx[col], srcH = sy[row + 1] - sy[row];
            // dy falls from H to 0, so the height is the upper edge minus the lower one, and the
            // quad's origin below is dy[row + 1].
            float dstW = dx[col + 1] - dx[col], dstH = dy[row] - dy[row + 1];
            // Insets that touch the picture's edge, or a node too small for a middle, leave pieces
            // without area; these add no command.
            if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) continue;
            DrawCommand& cmd = list.Add();
            cmd.kind = DrawCommand::Kind::TexturedQuad;
            cmd.transform = nodeToWorld;
            cmd.dest = Rect(dx[col], dy[row + 1], dstW, dstH);
            cmd.color = color;
            cmd.texture = m_texture;
            cmd.textureRect = Rect(sx[col], sy[row], srcW, srcH);
            cmd.node = this;
        }
    }
}

void NineSliceSprite::DumpFields(DumpWriter& w) const {
    w.Field("texture", m_texture ? m_texture->GetFileName().c_str() : nullptr);
    w.Field("rect", m_capInsets);
    w.Field("flipX", false);
}

}  // namespace eng
