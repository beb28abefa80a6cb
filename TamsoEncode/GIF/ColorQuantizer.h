#pragma once

#include "TamsoEncode/GIF/PaletteColor.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tamso {

using BayerMatrix = std::array<std::array<double, 8>, 8>;

// The 8 × 8 Bayer ordered-dither matrix, values 0 … 63. Built once on first use and shared.
const BayerMatrix& bayerMatrix();

// The engine's palette builder and pixel mapper for GIF output: a median-cut palette from
// colour samples, and a 32 × 32 × 32 lattice mapping every colour cell to its nearest palette
// entry, through which frames are mapped (optionally with an ordered dither). Immutable.
class ColorQuantizer {
public:
    static constexpr int latticeCellCount = 32 * 32 * 32;

    // Builds a palette of at most `maxColors` entries (at least one; at most 256, the most a
    // byte index reaches) from colours 0x00RRGGBB in any order and with repeats. No samples
    // stand for one black sample. Never fails.
    ColorQuantizer(std::span<const std::uint32_t> samples, int maxColors);

    const std::vector<PaletteColor>& palette() const { return palette_; }

    // Cell (r5, g5, b5) at r5 × 1024 + g5 × 32 + b5 holds the index of the palette entry
    // nearest to the cell's colour.
    const std::vector<std::uint8_t>& lattice() const { return lattice_; }

    // Maps a frame of B, G, R, A pixels (rows `bytesPerRow` apart, alpha ignored) to palette
    // indices at output[y × width + x]. With `dithering`, every channel is offset by the Bayer
    // threshold of the pixel's position scaled to ±`ditherSpread` / 2 before the lookup. Throws
    // std::invalid_argument when the pixels or the output are too small for the geometry.
    void indexFrame(std::span<const std::uint8_t> pixels, int width, int height, int bytesPerRow,
                    bool dithering, std::span<std::uint8_t> output, double ditherSpread) const;

private:
    std::vector<PaletteColor> palette_;
    std::vector<std::uint8_t> lattice_;
};

}  // namespace tamso
