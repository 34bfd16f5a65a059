// SpriteBatch: a node whose children are sprites of its one texture (one draw batch for a
// backend). Adding a sprite of another texture is a programmer error. A missing image gives null.
#pragma once

#include <string>

#include "engine/base/RefPtr.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/Node.h"

namespace eng {

class SpriteBatch : public Node {
public:
    static SpriteBatch* create(const std::string& fileName, size_t capacity = 29);
    static SpriteBatch* createWithTexture(Texture* texture, size_t capacity = 29);
    SpriteBatch();
    virtual bool InitWithTexture(Texture* texture, size_t capacity);

    Texture* GetTexture() const { return m_texture; }
    size_t GetCapacity() const { return m_capacity; }

    using Node::AddChild;
    void AddChild(Node* child, int z, int tag) override;
    void DumpFields(DumpWriter& w) const override;

private:
    RefPtr<Texture> m_texture;
    size_t m_capacity = 0;
};

}  // namespace eng
