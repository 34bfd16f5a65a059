/*
 * Holds a picture's pixels and a version number that backends compare with their own copy's.
 * Loading pixels or really switching the filtering raises the version; the destructor tells the
 * active renderer, if there is one, so it can drop its copies.
 */
#include "engine/gfx/Texture.h"

#include "engine/core/Director.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Renderer.h"

namespace eng {

Texture::Texture() = default;

Texture::~Texture() {
    if (Renderer* renderer = GetActiveRenderer()) renderer->OnTextureDestroyed(*this);
}

Texture* Texture::createWithImage(const Image& image, const std::string& name) {
    auto* texture = new Texture();
    return eng::InitAutoreleased(texture, [&](Texture* o) { return o->InitWithImage(image, name); });
}

bool Texture::InitWithImage(const Image& image, const std::string& name) {
    if (image.IsEmpty()) return false;
    m_width = image.GetWidth();
    m_height = image.GetHeight();
    m_pixels = image.GetData();
    m_fileName = name;
    ++m_version;
    return true;
}

Size Texture::GetContentSize() const {
    float f = Director::Get().GetContentScaleFactor();
    return Size(float(m_width) / f, float(m_height) / f);
}

// Raises the version only on a real switch, so repeated calls cause no new upload.
void Texture::SetAliasTexParameters() {
    if (!m_aliased) ++m_version;
    m_aliased = true;
}

void Texture::SetAntiAliasTexParameters() {
    if (m_aliased) ++m_version;
    m_aliased = false;
}

}  // namespace eng
