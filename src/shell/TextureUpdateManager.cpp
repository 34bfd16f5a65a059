/*
 * Add and Delete keep a use count per texture in one map, while Update only arms a timer that tick
 * runs down before UpdateTexture reapplies the filtering to the whole map. Nothing here schedules
 * itself, so the delay advances only as tick is called.
 */
#include "shell/TextureUpdateManager.h"

#include "engine/gfx/TextureCache.h"

TextureUpdateManager* TextureUpdateManager::sharedTextureUpdateManager() {
    static TextureUpdateManager* shared = new TextureUpdateManager();
    return shared;
}

void TextureUpdateManager::Add(eng::Texture* texture) {
    if (!texture) return;
    // The lookup creates an entry with count 0 for a new texture, so its first registration ends
    // at 1.
    Registration& r = m_registry[texture];
    if (!r.texture) r.texture = texture;
    ++r.count;
}

void TextureUpdateManager::Delete(eng::Texture* texture) {
    auto it = m_registry.find(texture);
    if (it == m_registry.end()) return;
    // With two registrations the first Delete leaves 1 and returns; the second reaches 0 and goes
    // on to the removal.
    if (--it->second.count > 0) return;
    // Keep our hold until the cache has let go, then drop the entry (which may free the texture).
    eng::TextureCache::Get().RemoveTexture(texture);
    m_registry.erase(it);
}

void TextureUpdateManager::Update() {
    m_refreshPending = true;
    m_elapsed = 0;
}

void TextureUpdateManager::tick(float dt) {
    if (!m_refreshPending) return;
    m_elapsed += dt;
    if (m_elapsed < kRefreshDelay) return;
    UpdateTexture();
}

void TextureUpdateManager::UpdateTexture() {
    for (auto& [texture, registration] : m_registry) {
        if (texture->GetReferenceCount() != 0) texture->SetAliasTexParameters();
    }
    m_refreshPending = false;
    m_elapsed = 0;
}

int TextureUpdateManager::GetCount(eng::Texture* texture) const {
    auto it = m_registry.find(texture);
    return it == m_registry.end() ? 0 : it->second.count;
}
