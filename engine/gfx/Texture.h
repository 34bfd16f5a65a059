// Texture: pixels of one picture, kept in memory (RGBA8) for the renderer backends, with the
// filtering a backend must use (linear by default, nearest when aliased). The texture cache owns
// the textures it loaded; sprites retain theirs. A backend may hang its own object on a texture
// (SetBackendHandle) and is told when the texture goes (Renderer::OnTextureDestroyed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Size.h"

namespace eng {

class Image;

class Texture : public Ref {
public:
    Texture();
    ~Texture() override;

    // An autoreleased texture of the image's pixels, or null for an empty image.
    static Texture* createWithImage(const Image& image, const std::string& name = std::string());
    bool InitWithImage(const Image& image, const std::string& name);

    int GetPixelsWide() const { return m_width; }
    int GetPixelsHigh() const { return m_height; }
    // Size in points (pixels divided by the director's content scale factor).
    Size GetContentSize() const;
    const std::vector<uint8_t>& GetPixels() const { return m_pixels; }
    // The file name it was loaded by (as asked, e.g. "main.png"); empty for made-up textures.
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetFullPath() const { return m_fullPath; }
    void SetFullPath(const std::string& path) { m_fullPath = path; }

    // Nearest-neighbour filtering (sharp pixel art).
    void SetAliasTexParameters();
    // Linear filtering (smooth), the default.
    void SetAntiAliasTexParameters();
    bool IsAliased() const { return m_aliased; }

    // Changes each time pixels or filtering change, so a backend knows to refresh its copy.
    uint32_t GetVersion() const { return m_version; }
    void* GetBackendHandle() const { return m_backendHandle; }
    void SetBackendHandle(void* handle) { m_backendHandle = handle; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
    std::string m_fileName;
    std::string m_fullPath;
    bool m_aliased = false;
    uint32_t m_version = 0;
    void* m_backendHandle = nullptr;
};

}  // namespace eng
