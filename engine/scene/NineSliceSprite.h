// NineSliceSprite: a picture stretched to its content size by nine pieces: corners keep their
// size, edges stretch along one axis, the centre both ways. The cap insets (the centre piece, in
// texture pixels of the picture) default to the middle third each way.
#pragma once

#include <string>

#include "engine/base/RefPtr.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/Node.h"

namespace eng {

class NineSliceSprite : public Node {
public:
    static NineSliceSprite* create(const std::string& fileName);
    static NineSliceSprite* create(const std::string& fileName, const Rect& capInsets);
    NineSliceSprite();
    virtual bool InitWithFile(const std::string& fileName, const Rect& capInsets);

    void SetCapInsets(const Rect& capInsets);
    const Rect& GetCapInsets() const { return m_capInsets; }
    Texture* GetTexture() const { return m_texture; }

    void Draw(DrawList& list, const AffineTransform& nodeToWorld) const override;
    void DumpFields(DumpWriter& w) const override;

private:
    RefPtr<Texture> m_texture;
    Rect m_capInsets;
};

}  // namespace eng
