// Sprite: a rectangle of a texture drawn at its own size (content size = rectangle size in points),
// anchored at its centre by default. Rectangles are in texture pixels, origin at the picture's
// top left. A missing image gives a null sprite (the texture cache logs one line).
#pragma once

#include <string>

#include "engine/base/RefPtr.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/Node.h"

namespace eng {

class Sprite : public Node {
public:
    static Sprite* create(const std::string& fileName);
    static Sprite* create(const std::string& fileName, const Rect& rect);
    static Sprite* createWithTexture(Texture* texture);
    static Sprite* createWithTexture(Texture* texture, const Rect& rect);
    Sprite();

    virtual bool InitWithFile(const std::string& fileName);
    virtual bool InitWithFile(const std::string& fileName, const Rect& rect);
    virtual bool InitWithTexture(Texture* texture);
    virtual bool InitWithTexture(Texture* texture, const Rect& rect);

    // Also sets the content size to the rectangle's size in points.
    virtual void SetTextureRect(const Rect& rect);
    virtual Rect GetTextureRect() const { return m_textureRect; }
    Texture* GetTexture() const { return m_texture; }
    void SetTexture(Texture* texture) { m_texture = texture; }

    void SetFlipX(bool flip) { m_flipX = flip; }
    void SetFlipY(bool flip) { m_flipY = flip; }
    bool IsFlipX() const { return m_flipX; }
    bool IsFlipY() const { return m_flipY; }

    void Draw(DrawList& list, const AffineTransform& nodeToWorld) const override;
    void DumpFields(DumpWriter& w) const override;

protected:
    // Stores the rectangle as the engine keeps it and sets the content size from it.
    void ApplyTextureRect(const Rect& rect);

    RefPtr<Texture> m_texture;
    Rect m_textureRect;
    bool m_flipX = false;
    bool m_flipY = false;
};

}  // namespace eng
