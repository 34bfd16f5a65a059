// Colours: 3-byte RGB (node colour) and 4-byte RGBA (colour layers, draw commands).
#pragma once

#include <cstdint>

namespace eng {

struct Color3B {
    // Channels start at 255, so a default colour is opaque white, not black.
    uint8_t r = 255, g = 255, b = 255;
    constexpr Color3B() = default;
    constexpr Color3B(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
    constexpr bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
    constexpr bool operator!=(const Color3B& o) const { return !(*this == o); }
};

struct Color4B {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    constexpr Color4B() = default;
    constexpr Color4B(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha) {}
    // Joins a node's RGB with an opacity kept apart from it; Rgb() goes the other way and drops
    // the alpha.
    constexpr Color4B(const Color3B& c, uint8_t alpha) : r(c.r), g(c.g), b(c.b), a(alpha) {}
    constexpr Color3B Rgb() const { return Color3B(r, g, b); }
    // Alpha counts too: two colours with equal RGB but alpha 255 and 254 differ.
    constexpr bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const Color4B& o) const { return !(*this == o); }
};

// A constexpr at namespace scope has internal linkage, so several source files can include this
// header without duplicate definitions.
constexpr Color3B kColorWhite(255, 255, 255);
constexpr Color3B kColorBlack(0, 0, 0);

}  // namespace eng
