/*
 * Builds a palette by median cut over a private copy of the colour samples, then precomputes a 32
 * × 32 × 32 lattice holding the nearest palette entry for every cell, so that mapping a pixel
 * costs a few table reads. Median cut reorders that copy in place and keeps only index ranges
 * (boxes) into it, so the palette means must be read from the same reordered copy afterwards.
 * indexFrame checks the buffer geometry, builds one byte-to-cell table per Bayer position, and
 * sends each pixel through its position's table into the lattice.
 */
#include "TamsoEncode/GIF/ColorQuantizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace tamso {

namespace {

// Palette indices are stored as bytes, so no palette can exceed 256 entries.
constexpr int maximumPaletteSize = 256;

// Starts from an all-zero matrix, which stands for M(1), and doubles three times. Size 2 gives the
// base itself; at size 4, cell [0][1] is 4 × M2[0][1] + base[0][0] = 4 × 2 + 0 = 8.
BayerMatrix makeBayerMatrix() {
    // From M(1) = [[0]]: M(2n)[row][col] = 4 × M(n)[row mod n][col mod n] + M(2)[row div n][col div n]
    constexpr int base[2][2] = {{0, 2}, {3, 1}};
    BayerMatrix matrix{};
    for (int size = 2; size <= 8; size *= 2) {
        const int n = size / 2;
        BayerMatrix grown{};
        for (int row = 0; row < size; ++row) {
            for (int col = 0; col < size; ++col) {
                grown[row][col] = 4 * matrix[row % n][col % n] + base[row / n][col / n];
            }
        }
        // Filled into a separate matrix because every cell reads the previous, smaller one.
        matrix = grown;
    }
    return matrix;
}

// Channel bytes of a 0x00RRGGBB colour; the top byte is ignored.
int red(std::uint32_t color) { return static_cast<int>((color >> 16) & 0xFF); }
int green(std::uint32_t color) { return static_cast<int>((color >> 8) & 0xFF); }
int blue(std::uint32_t color) { return static_cast<int>(color & 0xFF); }

enum class Channel { red, green, blue };

int channelByte(std::uint32_t color, Channel channel) {
    switch (channel) {
        case Channel::red: return red(color);
        case Channel::green: return green(color);
        case Channel::blue: return blue(color);
    }
    return 0;
}

// A run of the shared sample array with the extent of each channel over it. A box without
// pixels has every minimum 255 and every maximum 0.
struct Box {
    std::size_t begin = 0;
    std::size_t end = 0;
    int rMin = 255, rMax = 0;
    int gMin = 255, gMax = 0;
    int bMin = 255, bMax = 0;

    std::size_t count() const { return end - begin; }
    int redExtent() const { return rMax - rMin; }
    int greenExtent() const { return gMax - gMin; }
    int blueExtent() const { return bMax - bMin; }
    // An empty box has extent −255 on every channel and a single-colour box has 0, both below 1,
    // so medianCut never splits them.
    int largestExtent() const { return std::max({redExtent(), greenExtent(), blueExtent()}); }

    // Green wins ties with both others, red wins a tie with blue.
    Channel splitChannel() const {
        if (greenExtent() >= redExtent() && greenExtent() >= blueExtent()) return Channel::green;
        if (redExtent() >= blueExtent()) return Channel::red;
        return Channel::blue;
    }
};

Box makeBox(const std::vector<std::uint32_t>& pixels, std::size_t begin, std::size_t end) {
    Box box{begin, end};
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint32_t color = pixels[i];
        box.rMin = std::min(box.rMin, red(color));
        box.rMax = std::max(box.rMax, red(color));
        box.gMin = std::min(box.gMin, green(color));
        box.gMax = std::max(box.gMax, green(color));
        box.bMin = std::min(box.bMin, blue(color));
        box.bMax = std::max(box.bMax, blue(color));
    }
    return box;
}

// A counting sort on one channel's byte: stable, and linear in the box's size.
void sortByChannel(std::vector<std::uint32_t>& pixels, std::vector<std::uint32_t>& scratch,
                   const Box& box, Channel channel) {
    std::array<std::size_t, 257> starts{};
    // Counts each byte value one slot higher, so that after the prefix sum starts[v] is the offset
    // within the box of the first pixel with byte v. For bytes {3, 1, 3} that is 0 for value 1 and
    // 1 for value 3.
    for (std::size_t i = box.begin; i < box.end; ++i) ++starts[channelByte(pixels[i], channel) + 1];
    for (int value = 0; value < 256; ++value) starts[value + 1] += starts[value];
    for (std::size_t i = box.begin; i < box.end; ++i) {
        // The post-increment keeps equal bytes in their input order; only the box's range of
        // scratch is written, and that range is copied back.
        scratch[box.begin + starts[channelByte(pixels[i], channel)]++] = pixels[i];
    }
    std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(box.begin),
              scratch.begin() + static_cast<std::ptrdiff_t>(box.end),
              pixels.begin() + static_cast<std::ptrdiff_t>(box.begin));
}

// The box's palette colour: the truncated mean of each channel; black for an empty box.
PaletteColor meanColor(const std::vector<std::uint32_t>& pixels, const Box& box) {
    if (box.count() == 0) return {};
    // Truncated example: red values 10 and 13 give 23 / 2 = 11.
    std::uint64_t sums[3] = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        sums[0] += static_cast<std::uint64_t>(red(pixels[i]));
        sums[1] += static_cast<std::uint64_t>(green(pixels[i]));
        sums[2] += static_cast<std::uint64_t>(blue(pixels[i]));
    }
    const std::uint64_t n = box.count();
    return {static_cast<std::uint8_t>(sums[0] / n), static_cast<std::uint8_t>(sums[1] / n),
            static_cast<std::uint8_t>(sums[2] / n)};
}

// Repeatedly splits the box with the widest channel range (the earliest such box on a tie) at its
// median along that channel, until there are maxColors boxes or no box holds two colours. A
// maxColors of 1 or less never enters the loop, so one box is returned.
std::vector<Box> medianCut(std::vector<std::uint32_t>& pixels, int maxColors) {
    // Spans the whole array because sortByChannel indexes it by the box's absolute positions.
    std::vector<std::uint32_t> scratch(pixels.size());
    std::vector<Box> boxes{makeBox(pixels, 0, pixels.size())};
    while (static_cast<int>(boxes.size()) < maxColors) {
        std::size_t chosen = 0;
        for (std::size_t i = 1; i < boxes.size(); ++i) {
            if (boxes[i].largestExtent() > boxes[chosen].largestExtent()) chosen = i;
        }
        // Copied, not referenced, because boxes[chosen] is overwritten and push_back may
        // reallocate.
        const Box box = boxes[chosen];
        if (box.largestExtent() < 1) break;  // every box is a single colour

        sortByChannel(pixels, scratch, box, box.splitChannel());
        // A box that gets here holds two distinct colours and so at least two pixels, so both
        // halves are non-empty: 5 pixels from 10 split into [10, 12) and [12, 15).
        const std::size_t middle = box.begin + box.count() / 2;
        boxes[chosen] = makeBox(pixels, box.begin, middle);
        boxes.push_back(makeBox(pixels, middle, box.end));
    }
    return boxes;
}

// The colour at the centre of lattice coordinate v: 0 … 31 spread evenly over 0 … 255.
int latticeLevel(int v) { return v * 8 + v / 4; }

// Finds each cell's nearest entry by squared RGB distance, computing the red and red-plus-green
// parts once per outer coordinate and reusing them in the inner loops. latticeLevel maps 0 to 0,
// 16 to 132 and 31 to 255.
std::vector<std::uint8_t> makeLattice(const std::vector<PaletteColor>& palette) {
    std::vector<std::uint8_t> lattice(ColorQuantizer::latticeCellCount);
    std::vector<int> redDistance(palette.size());
    std::vector<int> redGreenDistance(palette.size());
    for (int r5 = 0; r5 < 32; ++r5) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const int d = latticeLevel(r5) - palette[i].red;
            redDistance[i] = d * d;
        }
        for (int g5 = 0; g5 < 32; ++g5) {
            for (std::size_t i = 0; i < palette.size(); ++i) {
                const int d = latticeLevel(g5) - palette[i].green;
                redGreenDistance[i] = redDistance[i] + d * d;
            }
            for (int b5 = 0; b5 < 32; ++b5) {
                // Strictly smaller wins, so the lowest index wins a tie.
                int best = 0;
                int bestDistance = std::numeric_limits<int>::max();
                for (std::size_t i = 0; i < palette.size(); ++i) {
                    const int d = latticeLevel(b5) - palette[i].blue;
                    const int distance = redGreenDistance[i] + d * d;
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = static_cast<int>(i);
                    }
                }
                // The layout indexFrame reproduces with shifts by 10 and 5.
                lattice[r5 * 1024 + g5 * 32 + b5] = static_cast<std::uint8_t>(best);
            }
        }
    }
    return lattice;
}

using CellTable = std::array<std::uint8_t, 256>;

// For one dither offset: the lattice coordinate of every channel byte once offset, clamped to
// 0 … 255 and truncated. A spread that is not a number offsets nothing.
CellTable makeCellTable(double offset) {
    CellTable table;
    for (int value = 0; value < 256; ++value) {
        double shifted = std::isnan(offset) ? value : value + offset;
        shifted = std::clamp(shifted, 0.0, 255.0);
        // Clamping keeps the coordinate within 0 … 31, since 255 / 8 = 31. Byte 100 with offset
        // 3.5 gives 103.5, truncated to 103, cell 12.
        table[value] = static_cast<std::uint8_t>(static_cast<int>(shifted) / 8);
    }
    return table;
}

void requireFrameGeometry(std::span<const std::uint8_t> pixels, int width, int height,
                          int bytesPerRow, std::span<std::uint8_t> output) {
    if (width < 0 || height < 0) throw std::invalid_argument("Frame size must not be negative");
    // An empty frame needs no bytes, so its stride and buffers are not checked.
    if (width == 0 || height == 0) return;
    if (bytesPerRow < 4 * static_cast<long long>(width)) {
        throw std::invalid_argument("Frame rows must hold 4 bytes per pixel");
    }
    // The last row needs only its pixels, not a whole stride: width 2, height 3, stride 16 needs 2
    // × 16 + 8 = 40 bytes.
    const auto needed = static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(bytesPerRow) +
                        4 * static_cast<std::size_t>(width);
    if (pixels.size() < needed) throw std::invalid_argument("Frame pixels are shorter than its size");
    if (output.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("Index output is smaller than the frame");
    }
}

}  // namespace

const BayerMatrix& bayerMatrix() {
    // A function-local static is built once, even under concurrent first calls.
    static const BayerMatrix matrix = makeBayerMatrix();
    return matrix;
}

ColorQuantizer::ColorQuantizer(std::span<const std::uint32_t> samples, int maxColors) {
    // Copied because median cut reorders the pixels.
    std::vector<std::uint32_t> pixels(samples.begin(), samples.end());
    if (pixels.empty()) pixels.push_back(0x000000);
    // Capping at 256 keeps every index within a byte.
    const std::vector<Box> boxes = medianCut(pixels, std::min(maxColors, maximumPaletteSize));
    palette_.reserve(boxes.size());
    for (const Box& box : boxes) palette_.push_back(meanColor(pixels, box));
    lattice_ = makeLattice(palette_);
}

void ColorQuantizer::indexFrame(std::span<const std::uint8_t> pixels, int width, int height,
                                int bytesPerRow, bool dithering, std::span<std::uint8_t> output,
                                double ditherSpread) const {
    requireFrameGeometry(pixels, width, height, bytesPerRow, output);
    if (width == 0 || height == 0) return;

    // Without dithering every offset is zero, which leaves each byte as it is.
    const double spread = dithering ? ditherSpread : 0.0;
    // Rebuilt on every call: one 256-entry table per Bayer position, 64 in all.
    std::array<std::array<CellTable, 8>, 8> tables;
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            // Threshold m becomes an offset from −spread / 2 at m = 0 up to (63 / 64 − 0.5) ×
            // spread at m = 63; with spread 32 that is −16 … +15.5.
            tables[row][col] = makeCellTable((bayerMatrix()[row][col] / 64.0 - 0.5) * spread);
        }
    }

    const std::uint8_t* lattice = lattice_.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* pixel = pixels.data() + static_cast<std::size_t>(y) * bytesPerRow;
        std::uint8_t* out = output.data() + static_cast<std::size_t>(y) * width;
        // The matrix tiles the frame: pixel (x, y) uses row y mod 8, column x mod 8.
        const std::array<CellTable, 8>& rowTables = tables[y % 8];
        for (int x = 0; x < width; ++x, pixel += 4) {
            const CellTable& table = rowTables[x % 8];
            // Bytes come as B, G, R, A: red (byte 2) fills the top five bits, green the middle,
            // blue (byte 0) the low bits, matching the lattice layout; alpha is never read.
            out[x] = lattice[(table[pixel[2]] << 10) | (table[pixel[1]] << 5) | table[pixel[0]]];
        }
    }
}

}  // namespace tamso
