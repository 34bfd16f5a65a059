/*
 * Groups sprites that share one texture. Creation fails with null if there is no texture;
 * afterwards AddChild checks the type and texture of each child before Node stores it.
 */
#include "engine/scene/SpriteBatch.h"

#include "engine/base/Assert.h"
#include "engine/base/DumpWriter.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Sprite.h"

namespace eng {

SpriteBatch* SpriteBatch::create(const std::string& fileName, size_t capacity) {
    Texture* texture = TextureCache::Get().AddImage(fileName);
    return texture ? createWithTexture(texture, capacity) : nullptr;
}

SpriteBatch* SpriteBatch::createWithTexture(Texture* texture, size_t capacity) {
    if (!texture) return nullptr;
    return eng::InitAutoreleased(
        new SpriteBatch(), [&](SpriteBatch* batch) { return batch->InitWithTexture(texture, capacity); });
}

SpriteBatch::SpriteBatch() = default;

bool SpriteBatch::InitWithTexture(Texture* texture, size_t capacity) {
    m_texture = texture;
    m_capacity = capacity;
    // Only reserves memory up front; the capacity is no limit, and the list grows beyond it when
    // needed.
    m_children.reserve(capacity);
    return texture != nullptr;
}

void SpriteBatch::AddChild(Node* child, int z, int tag) {
    if (!child) return;
    auto* sprite = dynamic_cast<Sprite*>(child);
    // The cast gives null for anything but a Sprite, so this check has to come before the next
    // one, which reads through the pointer.
    DH_ASSERT(sprite, "a sprite batch holds sprites only");
    // Checked only on adding; a later SetTexture on the sprite is not noticed here.
    DH_ASSERT(sprite->GetTexture() == m_texture, "a batched sprite must use the batch's texture");
    Node::AddChild(child, z, tag);
}

void SpriteBatch::DumpFields(DumpWriter& w) const {
    w.Field("texture", m_texture ? m_texture->GetFileName().c_str() : nullptr);
    w.Key("rect");
    w.Null();
    w.Field("flipX", false);
}

}  // namespace eng
