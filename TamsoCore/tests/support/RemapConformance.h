#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tamso {

// A fixed reference frame for checking palette remappers: a padded BGRA frame holding every
// colour of the five-bits-per-channel lattice once, then colours made of edge byte values, with
// the SHA-256 digest of that frame so a check can confirm it built the expected input.
struct RemapConformance {
    struct Color {
        std::uint8_t r = 0;
        std::uint8_t g = 0;
        std::uint8_t b = 0;
        friend bool operator==(const Color&, const Color&) = default;
    };

    static constexpr int width = 259;
    static constexpr int height = 128;
    static constexpr int bytesPerRow = 1052;  // 259 pixels of four bytes, then 16 padding bytes
    static constexpr int pixelCount = width * height;
    static constexpr std::uint8_t paddingByte = 0xA5;
    static constexpr int latticePixels = 32768;
    static constexpr std::array<std::uint8_t, 10> edgeCodes{0, 1, 10, 11, 12, 13, 127, 128, 254, 255};
    static constexpr std::string_view frameSHA256 = "fd626345318dd9cc86dfd1bba029495274b4f3d1b4a7da80921c4b654015538f";

    // The colour of pixel `index` (0 ≤ index < pixelCount): lattice colours first, r from the
    // highest five bits of the index; then edge codes chosen by the units, tens and hundreds
    // digits of the index past the lattice. A negative index counts as 0.
    static Color color(int index);

    // The frame: bytesPerRow × height bytes, each pixel written blue, green, red, 255, the
    // padding at the end of every row left at paddingByte. Built once, on first use.
    static const std::vector<std::uint8_t>& frame();
};

}  // namespace tamso
