#include <cstdio>

#include "engine/gfx/Image.h"

namespace eng {

// The parts of Image that do not depend on the PNG codec (libpng on the desktop, stb in the web
// build, each in its own file).
bool Image::InitWithFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return InitWithPngData(bytes.data(), bytes.size());
}

bool Image::InitWithRgba(int width, int height, std::vector<uint8_t> pixels) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) * 4) return false;
    m_width = width;
    m_height = height;
    m_data = std::move(pixels);
    return true;
}

}  // namespace eng
