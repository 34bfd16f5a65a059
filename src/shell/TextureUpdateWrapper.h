// TextureUpdateWrapper: mixed into every owner of textures that must stay nearest-neighbour
// (layers, title pages, the VS panel, the game-over node). It registers them with the
// TextureUpdateManager and releases its registrations when the owner is destroyed. Main thread.
#pragma once

#include <vector>

namespace eng {
class Texture;
}

class TextureUpdateWrapper {
public:
    TextureUpdateWrapper();
    virtual ~TextureUpdateWrapper();

    // Switches the texture to nearest-neighbour now and registers it (a null texture, from a
    // missing picture, is ignored).
    void AddUpdateNeedTexture(eng::Texture* texture);
    // Releases one registration of this owner; nothing if it holds none for the texture.
    void DeleteUpdateNeedTexture(eng::Texture* texture);

    const std::vector<eng::Texture*>& GetUpdateNeedTextures() const { return m_updateNeedTextures; }

private:
    std::vector<eng::Texture*> m_updateNeedTextures;  // in registration order, repeats kept
};
