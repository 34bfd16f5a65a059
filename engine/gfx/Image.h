// Image: a decoded picture as straight (not premultiplied) RGBA8 rows, top row first.
// PNG files are decoded with libpng. Failure leaves the image empty and returns false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng {

class Image {
public:
    bool InitWithFile(const std::string& path);
    bool InitWithPngData(const uint8_t* data, size_t size);
    // Takes RGBA8 pixels as they are (width * height * 4 bytes).
    bool InitWithRgba(int width, int height, std::vector<uint8_t> pixels);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const std::vector<uint8_t>& GetData() const { return m_data; }
    std::vector<uint8_t>& GetData() { return m_data; }
    bool IsEmpty() const { return m_data.empty(); }

    // Writes the image as a PNG file (screenshots, test fixtures).
    bool SaveToPng(const std::string& path) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_data;
};

}  // namespace eng
