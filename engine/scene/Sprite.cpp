/*
 * Shows a rectangle of a texture as one quad. The file-based initialisers fetch the texture from
 * the cache, and they all lead to InitWithTexture with a rectangle, which stores the texture and
 * passes the rectangle to ApplyTextureRect. That sets the source rectangle in pixels and the
 * content size in points together. Draw later maps one onto the other.
 */
#include "engine/scene/Sprite.h"

#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/gfx/DrawCommand.h"
#include "engine/gfx/TextureCache.h"

namespace eng {

Sprite* Sprite::create(const std::string& fileName) {
    return InitAutoreleased(new Sprite(), [&](Sprite* s) { return s->InitWithFile(fileName); });
}

Sprite* Sprite::create(const std::string& fileName, const Rect& rect) {
    return InitAutoreleased(new Sprite(), [&](Sprite* s) { return s->InitWithFile(fileName, rect); });
}

Sprite* Sprite::createWithTexture(Texture* texture) {
    return InitAutoreleased(new Sprite(), [&](Sprite* s) { return s->InitWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture* texture, const Rect& rect) {
    return InitAutoreleased(new Sprite(), [&](Sprite* s) { return s->InitWithTexture(texture, rect); });
}

Sprite::Sprite() {
    m_anchorPoint = Point(0.5f, 0.5f);
}

bool Sprite::InitWithFile(const std::string& fileName) {
    Texture* texture = TextureCache::Get().AddImage(fileName);
    // A failed load stops here and makes the initialiser return false.
    return texture && InitWithTexture(texture);
}

bool Sprite::InitWithFile(const std::string& fileName, const Rect& rect) {
    Texture* texture = TextureCache::Get().AddImage(fileName);
    return texture && InitWithTexture(texture, rect);
}

bool Sprite::InitWithTexture(Texture* texture) {
    if (!texture) return false;
    // No rectangle given: the whole picture, in pixels. The call is virtual, so a subclass that
    // overrides the two-argument version also receives this case.
    return InitWithTexture(texture,
                           Rect(0, 0, float(texture->GetPixelsWide()), float(texture->GetPixelsHigh())));
}

bool Sprite::InitWithTexture(Texture* texture, const Rect& rect) {
    if (!texture) return false;
    m_texture = texture;
    // Not the virtual SetTextureRect: a subclass that converts rectangles in both overrides
    // must not convert twice.
    ApplyTextureRect(rect);
    return true;
}

void Sprite::SetTextureRect(const Rect& rect) {
    ApplyTextureRect(rect);
}

void Sprite::ApplyTextureRect(const Rect& rect) {
    m_textureRect = rect;
    // With a factor of 2, a rectangle of 200 by 100 pixels gives a content size of 100 by 50
    // points. This overwrites a content size set earlier.
    float f = Director::Get().GetContentScaleFactor();
    SetContentSize(Size(rect.size.width / f, rect.size.height / f));
}

void Sprite::Draw(DrawList& list, const AffineTransform& nodeToWorld) const {
    // Without a texture the sprite adds no command of its own, yet Visit still goes on to its
    // children.
    if (!m_texture) return;
    DrawCommand& cmd = list.Add();
    cmd.kind = DrawCommand::Kind::TexturedQuad;
    cmd.transform = nodeToWorld;
    // Starts at the node's own origin because nodeToWorld already contains the anchor shift. A
    // content size changed after the rectangle was set stretches the picture.
    cmd.dest = Rect(0, 0, m_contentSize.width, m_contentSize.height);
    cmd.color = Color4B(m_color, m_opacity);
    cmd.texture = m_texture;
    cmd.textureRect = m_textureRect;
    cmd.flipX = m_flipX;
    cmd.flipY = m_flipY;
    cmd.node = this;
}

void Sprite::DumpFields(DumpWriter& w) const {
    w.Field("texture", m_texture ? m_texture->GetFileName().c_str() : nullptr);
    w.Field("rect", m_textureRect);
    w.Field("flipX", m_flipX);
    w.Field("flipY", m_flipY);
}

}  // namespace eng
