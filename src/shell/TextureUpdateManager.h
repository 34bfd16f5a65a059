// TextureUpdateManager: the process-wide registry of textures that must keep nearest-neighbour
// filtering, with a count of registrations per texture. One second after the app returns to the
// foreground (Update) it switches every registered texture back to nearest-neighbour, since the
// engine's reload restores smooth filtering. The last registration of a texture going takes it
// out of the texture cache. Registrations hold the texture, so an entry never outlives it.
// Created on first use, never destroyed. Main thread.
#pragma once

#include <map>

#include "engine/base/RefPtr.h"
#include "engine/gfx/Texture.h"

class TextureUpdateManager {
public:
    // The time the engine gets to finish reloading before the filtering is restored.
    static constexpr float kRefreshDelay = 1.0f;

    static TextureUpdateManager* sharedTextureUpdateManager();

    void Add(eng::Texture* texture);
    // Ignored for a texture that is not registered.
    void Delete(eng::Texture* texture);
    // Asks for a refresh in kRefreshDelay; a second call during the wait restarts it.
    void Update();
    void tick(float dt);
    void UpdateTexture();

    // 0 when not registered.
    int GetCount(eng::Texture* texture) const;
    size_t GetRegisteredCount() const { return m_registry.size(); }
    bool IsRefreshPending() const { return m_refreshPending; }

private:
    struct Registration {
        eng::RefPtr<eng::Texture> texture;
        int count = 0;
    };

    bool m_refreshPending = false;
    float m_elapsed = 0;
    std::map<eng::Texture*, Registration> m_registry;
};
