// TextureCache: textures loaded by file name through the resource search paths, kept (retained)
// until removed. Main thread only. A file that cannot be found or decoded gives null and one log line.
#pragma once

#include <map>
#include <string>

#include "engine/base/RefPtr.h"
#include "engine/gfx/Texture.h"

namespace eng {

class TextureCache {
public:
    static TextureCache& Get();

    // The cached texture of the file, loading it on first use. Not autoreleased: the cache holds it.
    Texture* AddImage(const std::string& fileName);
    // Null when the file has not been loaded.
    Texture* TextureForKey(const std::string& fileName) const;
    // Takes the texture out of the cache (users that retain it keep it alive).
    void RemoveTexture(Texture* texture);
    void RemoveTextureForKey(const std::string& fileName);
    void RemoveAllTextures();
    // Drops textures no one but the cache holds.
    void RemoveUnusedTextures();
    size_t GetTextureCount() const { return m_textures.size(); }

private:
    std::string KeyFor(const std::string& fileName) const;

    std::map<std::string, RefPtr<Texture>> m_textures;  // key: full path, or the name if unresolved
};

}  // namespace eng
