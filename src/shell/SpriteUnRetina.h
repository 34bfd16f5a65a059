// SpriteUnRetina: a sprite cut from a half-resolution sheet by a rectangle in texture pixels.
// Rectangles and scales read back as they were set whatever the director's content scale factor
// (read once at construction); the drawn scale (getScale*UnRetina) includes it. Callers set
// scale 2 themselves to show every art pixel as a 2 x 2 block. Main thread.
#pragma once

#include <string>

#include "engine/scene/Sprite.h"
#include "platform/MyAPI.h"

class SpriteUnRetina : public eng::Sprite, public DrawnScale {
public:
    // Autoreleased; null when the picture cannot be loaded.
    static SpriteUnRetina* create(const std::string& fileName, const eng::Rect& rect);
    static SpriteUnRetina* createWithTexture(eng::Texture* texture, const eng::Rect& rect);
    SpriteUnRetina();

    bool InitWithTexture(eng::Texture* texture, const eng::Rect& rect) override;
    using eng::Sprite::InitWithTexture;
    void SetTextureRect(const eng::Rect& rect) override;
    eng::Rect GetTextureRect() const override;

    void SetScale(float scale) override;
    void SetScaleX(float scaleX) override;
    void SetScaleY(float scaleY) override;
    float GetScale() const override;
    float GetScaleX() const override;
    float GetScaleY() const override;

    float getScaleUnRetina() const;
    float getScaleXUnRetina() const override;
    float getScaleYUnRetina() const override;

    // The rectangle in texture pixels divided by the resolution factor, as the engine takes it.
    eng::Rect ConvertTextureRect(const eng::Rect& rect) const;

private:
    float m_resolutionFactor;
};
