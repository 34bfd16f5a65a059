/*
 * Decodes PNG bytes into RGBA8 pixels and writes them back through libpng's simplified API, with
 * rows tightly packed both ways.
 */
#include "engine/gfx/Image.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace eng {

bool Image::InitWithPngData(const uint8_t* data, size_t size) {
    // Emptied first, so that each early return leaves an empty image, whatever was loaded before.
    m_width = m_height = 0;
    m_data.clear();
    if (!data || size < 8) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    image.format = PNG_FORMAT_RGBA;
    // Pictures larger than this are not content of ours; refuse rather than allocate wildly.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        return false;
    }
    // At the limit of 16384 x 16384 this is 16384 * 16384 * 4 bytes, or 1 GiB.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // Size and pixels are set together, only after the whole picture has decoded.
    m_width = int(image.width);
    m_height = int(image.height);
    m_data = std::move(pixels);
    return true;
}

bool Image::SaveToPng(const std::string& path) const {
    if (IsEmpty()) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(m_width);
    image.height = png_uint_32(m_height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, m_data.data(), 0, nullptr) != 0;
}

}  // namespace eng
