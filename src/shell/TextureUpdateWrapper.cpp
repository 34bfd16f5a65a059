/*
 * Keeps a list that mirrors this owner's share of the manager's counts: one element per Add, one
 * Delete per element. That is how the destructor gives back exactly what is still held, with a
 * repeated texture released as often as it was added.
 */
#include "shell/TextureUpdateWrapper.h"

#include <algorithm>

#include "engine/gfx/Texture.h"
#include "shell/TextureUpdateManager.h"

TextureUpdateWrapper::TextureUpdateWrapper() = default;

TextureUpdateWrapper::~TextureUpdateWrapper() {
    TextureUpdateManager* manager = TextureUpdateManager::sharedTextureUpdateManager();
    for (eng::Texture* texture : m_updateNeedTextures) manager->Delete(texture);
}

void TextureUpdateWrapper::AddUpdateNeedTexture(eng::Texture* texture) {
    if (!texture) return;
    texture->SetAliasTexParameters();
    TextureUpdateManager::sharedTextureUpdateManager()->Add(texture);
    m_updateNeedTextures.push_back(texture);
}

void TextureUpdateWrapper::DeleteUpdateNeedTexture(eng::Texture* texture) {
    auto it = std::find(m_updateNeedTextures.begin(), m_updateNeedTextures.end(), texture);
    if (it == m_updateNeedTextures.end()) return;
    // This may free the texture; the erase below only drops the stored pointer and does not follow
    // it.
    TextureUpdateManager::sharedTextureUpdateManager()->Delete(texture);
    m_updateNeedTextures.erase(it);
}
