/*
 * Maps resolved file paths to retained textures. AddImage resolves the name, returns the stored
 * texture or decodes the file and stores a new one; lookups and removals by name go through KeyFor
 * to reach the same key. A failed load stores nothing, so the next request tries again.
 */
#include "engine/gfx/TextureCache.h"

#include "engine/base/Log.h"
#include "engine/core/ResourcePath.h"
#include "engine/gfx/Image.h"

namespace eng {

TextureCache& TextureCache::Get() {
    static TextureCache* cache = new TextureCache();  // never destroyed, like the director
    return *cache;
}

// A name that does not resolve is used as it stands, and then matches only if it is itself a
// stored path.
std::string TextureCache::KeyFor(const std::string& fileName) const {
    std::string path = FullPathForFilename(fileName);
    return path.empty() ? fileName : path;
}

Texture* TextureCache::AddImage(const std::string& fileName) {
    if (fileName.empty()) {
        Log("TextureCache: empty file name");
        return nullptr;
    }
    std::string path = FullPathForFilename(fileName);
    if (path.empty()) {
        Log("TextureCache: cannot find \"%s\"", fileName.c_str());
        return nullptr;
    }
    auto it = m_textures.find(path);
    // Two names that resolve to one path share a texture, which keeps the file name it was first
    // asked for by.
    if (it != m_textures.end()) return it->second;
    Image image;
    if (!image.InitWithFile(path)) {
        Log("TextureCache: cannot decode \"%s\"", fileName.c_str());
        return nullptr;
    }
    RefPtr<Texture> texture = RefPtr<Texture>::Adopt(new Texture());
    texture->InitWithImage(image, fileName);
    texture->SetFullPath(path);
    m_textures[path] = texture;
    return texture;
}

Texture* TextureCache::TextureForKey(const std::string& fileName) const {
    auto it = m_textures.find(KeyFor(fileName));
    return it == m_textures.end() ? nullptr : it->second.Get();
}

void TextureCache::RemoveTexture(Texture* texture) {
    if (!texture) return;
    for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
        if (it->second.Get() == texture) {
            RefPtr<Texture> keep = it->second;  // erase first, release after
            m_textures.erase(it);
            return;
        }
    }
}

void TextureCache::RemoveTextureForKey(const std::string& fileName) {
    auto it = m_textures.find(KeyFor(fileName));
    if (it == m_textures.end()) return;
    RefPtr<Texture> keep = it->second;
    m_textures.erase(it);
}

void TextureCache::RemoveAllTextures() {
    std::map<std::string, RefPtr<Texture>> old;
    // Swapping first leaves the cache already empty when the textures are released at the end of
    // the scope.
    old.swap(m_textures);
}

void TextureCache::RemoveUnusedTextures() {
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        // A count of 1 is the map's own reference, so erasing the entry destroys the texture.
        if (it->second->GetReferenceCount() == 1) {
            it = m_textures.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace eng
