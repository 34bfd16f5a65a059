/*
 * Lets callers give texture rectangles in pixels and scales in units of one point per pixel,
 * whatever the content scale factor. Setters convert on the way into the base sprite and getters
 * convert back, so callers read the values they set. The factor is read once, at construction, and
 * both directions depend on it staying the same.
 */
#include "shell/SpriteUnRetina.h"

#include "engine/core/Director.h"
#include "engine/gfx/TextureCache.h"

SpriteUnRetina* SpriteUnRetina::create(const std::string& fileName, const eng::Rect& rect) {
    return eng::InitAutoreleased(new SpriteUnRetina(),
                                 [&](SpriteUnRetina* s) { return s->InitWithFile(fileName, rect); });
}

SpriteUnRetina* SpriteUnRetina::createWithTexture(eng::Texture* texture, const eng::Rect& rect) {
    return eng::InitAutoreleased(new SpriteUnRetina(),
                                 [&](SpriteUnRetina* s) { return s->InitWithTexture(texture, rect); });
}

SpriteUnRetina::SpriteUnRetina() : m_resolutionFactor(eng::Director::Get().GetContentScaleFactor()) {}

// Pixels to points: at factor 2, a 64 x 32 rectangle becomes 32 x 16. Converting twice would give
// 16 x 8.
eng::Rect SpriteUnRetina::ConvertTextureRect(const eng::Rect& rect) const {
    const float f = m_resolutionFactor;
    return eng::Rect(rect.origin.x / f, rect.origin.y / f, rect.size.width / f, rect.size.height / f);
}

bool SpriteUnRetina::InitWithTexture(eng::Texture* texture, const eng::Rect& rect) {
    // A null texture fails the init before any member is changed.
    if (!texture) return false;
    m_texture = texture;
    // The base's rectangle setter, not ours: the rectangle is converted once.
    eng::Sprite::SetTextureRect(ConvertTextureRect(rect));
    return true;
}

void SpriteUnRetina::SetTextureRect(const eng::Rect& rect) {
    eng::Sprite::SetTextureRect(ConvertTextureRect(rect));
}

eng::Rect SpriteUnRetina::GetTextureRect() const {
    const eng::Rect r = eng::Sprite::GetTextureRect();
    const float f = m_resolutionFactor;
    return eng::Rect(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f);
}

void SpriteUnRetina::SetScale(float scale) {
    // Makes up for the smaller rectangle: at factor 2, 64 pixels are stored as 32 points, and a
    // scale of 1 is stored as 2, so the sprite covers 64 points.
    eng::Sprite::SetScale(scale * m_resolutionFactor);
}
void SpriteUnRetina::SetScaleX(float scaleX) {
    eng::Sprite::SetScaleX(scaleX * m_resolutionFactor);
}
void SpriteUnRetina::SetScaleY(float scaleY) {
    eng::Sprite::SetScaleY(scaleY * m_resolutionFactor);
}
float SpriteUnRetina::GetScale() const {
    return eng::Sprite::GetScale() / m_resolutionFactor;
}
float SpriteUnRetina::GetScaleX() const {
    return eng::Sprite::GetScaleX() / m_resolutionFactor;
}
float SpriteUnRetina::GetScaleY() const {
    return eng::Sprite::GetScaleY() / m_resolutionFactor;
}

float SpriteUnRetina::getScaleUnRetina() const {
    // Multiplying undoes the division in GetScale, which yields the scale the base sprite holds:
    // after SetScale(1) at factor 2, GetScale gives 1 and this gives 2.
    return GetScale() * m_resolutionFactor;
}
float SpriteUnRetina::getScaleXUnRetina() const {
    return GetScaleX() * m_resolutionFactor;
}
float SpriteUnRetina::getScaleYUnRetina() const {
    return GetScaleY() * m_resolutionFactor;
}
