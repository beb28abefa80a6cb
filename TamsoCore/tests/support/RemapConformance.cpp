/*
 * Builds the reference frame and its colour sequence: color maps a pixel index to its colour,
 * buildFrame writes each index's colour into a padded BGRA buffer, and frame keeps that buffer for
 * the rest of the process.
 */
#include "TamsoCore/tests/support/RemapConformance.h"

#include <cstddef>

namespace tamso {
namespace {

// A five-bit value spread over eight bits: 0 → 0, 1 → 8, 31 → 255.
std::uint8_t expand5(int value) { return static_cast<std::uint8_t>((value << 3) | (value >> 2)); }

std::vector<std::uint8_t> buildFrame() {
    using RC = RemapConformance;
    // The buffer starts filled with paddingByte and the loop writes only pixel bytes, so the 16
    // bytes after each row's 259 pixels keep that value.
    std::vector<std::uint8_t> bytes(std::size_t{RC::bytesPerRow} * RC::height, RC::paddingByte);
    for (int index = 0; index < RC::pixelCount; ++index) {
        const RC::Color color = RC::color(index);
        // Row times bytesPerRow plus column times four; e.g. index 260 is row 1, column 1, so
        // offset 1052 + 4 = 1056.
        const std::size_t offset =
            std::size_t(index / RC::width) * RC::bytesPerRow + std::size_t(index % RC::width) * 4;
        bytes[offset + 0] = color.b;
        bytes[offset + 1] = color.g;
        bytes[offset + 2] = color.r;
        bytes[offset + 3] = 255;
    }
    return bytes;
}

}  // namespace

RemapConformance::Color RemapConformance::color(int index) {
    if (index < 0) index = 0;
    // Bits 10–14 give red, 5–9 green and 0–4 blue; e.g. index 1025 gives r = expand5(1) = 8, g =
    // 0, b = expand5(1) = 8.
    if (index < latticePixels) return {expand5((index >> 10) & 31), expand5((index >> 5) & 31), expand5(index & 31)};
    const int k = index - latticePixels;
    // k runs from 0 to 383 (33152 pixels minus 32768); e.g. k = 123 gives r = edgeCodes[3] = 11, g
    // = edgeCodes[2] = 10, b = edgeCodes[1] = 1.
    return {edgeCodes[k % 10], edgeCodes[(k / 10) % 10], edgeCodes[(k / 100) % 10]};
}

const std::vector<std::uint8_t>& RemapConformance::frame() {
    // A function-local static, so the frame is built on the first call only and every caller gets
    // the same buffer.
    static const std::vector<std::uint8_t> bytes = buildFrame();
    return bytes;
}

}  // namespace tamso
