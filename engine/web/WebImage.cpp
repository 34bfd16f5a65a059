// Image decoding and encoding for the web build, which has no libpng: the PNG codec of the stb
// single-file libraries (Debian's libstb-dev). Same results as the desktop's: straight RGBA rows,
// top row first; pictures over 16384 pixels a side are refused.
#include <cstdio>
#include <cstring>

#include "engine/gfx/Image.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma clang diagnostic pop

namespace eng {

bool Image::InitWithPngData(const uint8_t* data, size_t size) {
    m_width = m_height = 0;
    m_data.clear();
    if (!data || size < 8 || size > 0x7fffffff) return false;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(data, kSignature, 8) != 0) return false;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp)) return false;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!pixels) return false;
    m_width = w;
    m_height = h;
    m_data.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

bool Image::SaveToPng(const std::string& path) const {
    if (IsEmpty()) return false;
    return stbi_write_png(path.c_str(), m_width, m_height, 4, m_data.data(), m_width * 4) != 0;
}

}  // namespace eng
