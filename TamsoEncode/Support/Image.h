#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamso {

// An 8-bit image in B, G, R, A byte order with premultiplied alpha (Cairo's ARGB32 on a
// little-endian machine), rows `bytesPerRow` apart, origin at the top left.
struct BGRAImage {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> pixels;

    BGRAImage() = default;
    BGRAImage(int width, int height)
        : width(width), height(height), bytesPerRow(static_cast<std::size_t>(width) * 4),
          pixels(bytesPerRow * static_cast<std::size_t>(height)) {}

    std::uint8_t* row(int y) { return pixels.data() + bytesPerRow * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const { return pixels.data() + bytesPerRow * static_cast<std::size_t>(y); }

    friend bool operator==(const BGRAImage&, const BGRAImage&) = default;
};

}  // namespace tamso
