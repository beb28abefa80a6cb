/*
 * Tests ColorQuantizer, which builds a median-cut palette from packed RGB samples, a 32768-entry
 * lattice giving each 5-bit-per-channel colour cell its nearest palette index, and indexFrame,
 * which maps B, G, R, A frames through that lattice with optional ordered dithering. Frames come
 * from a seeded generator with padded rows and noisy alpha. A plain per-pixel reference mapper is
 * the yardstick that indexFrame's output is compared against. Other cases check palette order and
 * splits, the 256-entry cap, lattice ties, and the buffer-size checks.
 */
#include "TamsoEncode/GIF/ColorQuantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace tamso {
namespace {

using Palette = std::vector<PaletteColor>;
using Samples = std::vector<std::uint32_t>;

// Packs a colour as 0xRRGGBB with red in bits 16 to 23; nothing is masked, so each argument must
// lie in 0 to 255.
std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); }
PaletteColor grey(int v) { return {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}; }

// Lattice index of the 5-bit levels, red highest: levels (1, 0, 0) give 1024 and (0, 1, 0) give
// 32.
int latticeCell(int r5, int g5, int b5) { return r5 * 1024 + g5 * 32 + b5; }

// A frame of B, G, R, A pixels with `padding` spare bytes after every row, filled with noise.
struct Frame {
    int width, height, bytesPerRow;
    std::vector<std::uint8_t> bytes;
};

// Every byte is noise, alpha and row padding included, so a mapping that read either would differ
// from the reference; the seed makes the frame repeatable.
Frame randomFrame(int width, int height, int padding, unsigned seed) {
    std::mt19937 random(seed);
    Frame frame{width, height, width * 4 + padding, {}};
    // The last row carries its padding too, so the buffer is exactly bytesPerRow times height.
    frame.bytes.resize(std::size_t(frame.bytesPerRow) * height);
    for (auto& byte : frame.bytes) byte = std::uint8_t(random());
    return frame;
}

// The mapping written out plainly, pixel by pixel, as it is defined.
std::vector<std::uint8_t> referenceIndices(const ColorQuantizer& quantizer, const Frame& frame, bool dithering,
                                           double spread) {
    std::vector<std::uint8_t> out(std::size_t(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // Pixel (x, y) starts y rows of bytesPerRow in and 4 bytes per pixel across; its bytes
            // run blue, green, red, alpha.
            const std::uint8_t* p = frame.bytes.data() + y * frame.bytesPerRow + 4 * x;
            double b = p[0], g = p[1], r = p[2];
            if (dithering) {
                // All three channels get the same offset from the 8x8 matrix entry at (x mod 8, y
                // mod 8); each channel is then clamped into 0 to 255 and truncated, so a large or
                // negative spread still yields a valid byte.
                const double t = (bayerMatrix()[y % 8][x % 8] / 64 - 0.5) * spread;
                r = std::trunc(std::clamp(r + t, 0.0, 255.0));
                g = std::trunc(std::clamp(g + t, 0.0, 255.0));
                b = std::trunc(std::clamp(b + t, 0.0, 255.0));
            }
            // Each channel divided by 8 gives its 5-bit level: a pixel (200, 13, 255) lands in
            // cell 25 * 1024 + 1 * 32 + 31 = 25663.
            out[y * frame.width + x] = quantizer.lattice()[(int(r) / 8) * 1024 + (int(g) / 8) * 32 + int(b) / 8];
        }
    }
    return out;
}

std::vector<std::uint8_t> indices(const ColorQuantizer& quantizer, const Frame& frame, bool dithering, double spread) {
    // Filled with 0xEE, above any index a 64-entry palette yields, so a pixel indexFrame never
    // writes shows up as a mismatch.
    std::vector<std::uint8_t> out(std::size_t(frame.width) * frame.height, 0xEE);
    quantizer.indexFrame(frame.bytes, frame.width, frame.height, frame.bytesPerRow, dithering, out, spread);
    return out;
}

TEST(BayerMatrix, IsTheStandard8x8OrderedDither) {
    const double rows[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
    };
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) EXPECT_EQ(bayerMatrix()[row][col], rows[row][col]) << row << "," << col;
    }
    // The same address on both calls shows bayerMatrix hands out one shared table.
    EXPECT_EQ(&bayerMatrix(), &bayerMatrix());
}

TEST(ColorQuantizer, BuildsTheMedianCutPalette) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> samples;
        int maxColors;
        Palette expected;
    };
    // Sorted, the greys are 0, 10, 20, 30, 40; two colours split them into the lower 2 (mean 5)
    // and upper 3 (mean 30); a third entry splits the wider upper box into 20 and 30, 40 (mean
    // 35); a fourth splits the first equally wide box, 0 and 10, keeping 0 in place and appending
    // 10.
    const std::vector<std::uint32_t> fiveGreys = {rgb(40, 40, 40), rgb(0, 0, 0), rgb(30, 30, 30), rgb(10, 10, 10),
                                                  rgb(20, 20, 20)};
    // For the truncated mean: (10 + 21) / 2 = 15.5 gives 15, (20 + 41) / 2 gives 30 and (30 + 62)
    // / 2 gives 46.
    const std::vector<Case> cases = {
        {"one colour stays one entry", {rgb(9, 99, 199), rgb(9, 99, 199), rgb(9, 99, 199)}, 255, {{9, 99, 199}}},
        {"no samples give black", {}, 16, {{0, 0, 0}}},
        {"one colour is the truncated mean", {rgb(10, 20, 30), rgb(21, 41, 62)}, 1, {{15, 30, 46}}},
        {"black and white split in order", {rgb(255, 255, 255), 0, rgb(255, 255, 255), 0}, 2, {{0, 0, 0}, {255, 255, 255}}},
        {"equal extents split on green",
         {rgb(0, 0, 255), rgb(255, 0, 0), rgb(0, 255, 0), rgb(255, 255, 255)}, 2, {{127, 0, 127}, {127, 255, 127}}},
        {"blue extent largest",
         {rgb(0, 0, 20), rgb(10, 0, 0), rgb(0, 10, 0), rgb(10, 10, 20)}, 2, {{5, 5, 0}, {5, 5, 20}}},
        {"red wins a tie with blue",
         {rgb(0, 0, 20), rgb(20, 0, 0), rgb(0, 10, 0), rgb(20, 10, 20)}, 2, {{0, 5, 10}, {20, 5, 10}}},
        {"equal bytes keep their order",
         {rgb(0, 50, 0), rgb(90, 50, 90), rgb(0, 0, 0), rgb(0, 100, 0)}, 2, {{0, 25, 0}, {45, 75, 45}}},
        {"5 pixels: lower 2 in place, upper 3 appended", fiveGreys, 2, {grey(5), grey(30)}},
        {"the widest box splits next", fiveGreys, 3, {grey(5), grey(20), grey(35)}},
        {"the first of equally wide boxes splits", fiveGreys, 4, {grey(0), grey(20), grey(35), grey(10)}},
        {"single-colour boxes stop the cut", fiveGreys, 6, {grey(0), grey(20), grey(30), grey(10), grey(40)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColorQuantizer(c.samples, c.maxColors).palette(), c.expected);
    }
}

// The 300 samples are all distinct (same green only for consecutive i, whose reds differ), so the
// palette could grow past 256 if nothing capped it.
TEST(ColorQuantizer, NeverExceeds256EntriesWhateverIsAskedFor) {
    std::vector<std::uint32_t> samples;
    for (int i = 0; i < 300; ++i) samples.push_back(rgb(i % 256, i / 2, 255 - i % 200));
    const ColorQuantizer quantizer(samples, 1000);
    EXPECT_EQ(quantizer.palette().size(), 256u);
    EXPECT_EQ(ColorQuantizer(samples, 255).palette().size(), 255u);
}

TEST(ColorQuantizer, LatticeHoldsTheNearestEntryOfEachCellColour) {
    // One colour: every cell maps to it.
    const ColorQuantizer single(Samples{rgb(200, 10, 10)}, 8);
    EXPECT_TRUE(std::all_of(single.lattice().begin(), single.lattice().end(), [](std::uint8_t i) { return i == 0; }));
    // 32768 = 32 levels cubed.
    EXPECT_EQ(single.lattice().size(), 32768u);

    // A pixel goes through its cell: (7, 7, 7) lies in cell (0, 0, 0), whose colour is black.
    const ColorQuantizer nearBlack(Samples{0, rgb(7, 7, 7)}, 2);
    ASSERT_EQ(nearBlack.palette(), (Palette{{0, 0, 0}, {7, 7, 7}}));
    // Two B, G, R, A pixels in one 8-byte row; (8, 8, 8) falls in cell (1, 1, 1), whose colour
    // lies nearer (7, 7, 7) than black.
    const std::vector<std::uint8_t> pixels = {7, 7, 7, 255, 8, 8, 8, 255};
    std::vector<std::uint8_t> out(2);
    nearBlack.indexFrame(pixels, 2, 1, 8, false, out, 0);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 1}));

    // Cell red 8 lies halfway between black and (16, 0, 0): the lower index wins.
    const ColorQuantizer halfway(Samples{0, rgb(16, 0, 0)}, 2);
    // Red level 1 has colour 8, at squared distance 64 from both 0 and 16, so the tie keeps index
    // 0; level 2 has colour 16, exactly entry 1.
    EXPECT_EQ(halfway.lattice()[latticeCell(1, 0, 0)], 0);
    EXPECT_EQ(halfway.lattice()[latticeCell(2, 0, 0)], 1);

    // A full palette against a plain search over every cell.
    std::mt19937 random(5);
    // Twenty thousand random colours are enough for the palette to fill to 255 entries.
    std::vector<std::uint32_t> samples(20'000);
    for (auto& s : samples) s = random() & 0xFFFFFF;
    const ColorQuantizer full(samples, 255);
    const Palette& palette = full.palette();
    ASSERT_EQ(palette.size(), 255u);
    for (int cell = 0; cell < 32768; ++cell) {
        const int levels[3] = {cell >> 10, (cell >> 5) & 31, cell & 31};
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < int(palette.size()); ++i) {
            // A cell's colour spreads each 5-bit level over 0 to 255 as level * 8 + level / 4:
            // level 31 gives 248 + 7 = 255, level 1 gives 8.
            const int dr = levels[0] * 8 + levels[0] / 4 - palette[i].red;
            const int dg = levels[1] * 8 + levels[1] / 4 - palette[i].green;
            const int db = levels[2] * 8 + levels[2] / 4 - palette[i].blue;
            // Strict less-than keeps the lowest index among equally near entries, the same tie
            // rule the halfway case checks.
            if (dr * dr + dg * dg + db * db < bestDistance) {
                bestDistance = dr * dr + dg * dg + db * db;
                best = i;
            }
        }
        ASSERT_EQ(full.lattice()[cell], best) << "cell " << cell;
    }
}

TEST(ColorQuantizer, IndexFrameFollowsTheDitherAndRowStride) {
    std::mt19937 random(3);
    std::vector<std::uint32_t> samples(5000);
    for (auto& s : samples) s = random() & 0xFFFFFF;
    const ColorQuantizer quantizer(samples, 64);
    const Frame frame = randomFrame(37, 21, 12, 4);  // odd sizes, padded rows, random alpha

    const auto plain = indices(quantizer, frame, false, 0);
    EXPECT_EQ(plain, referenceIndices(quantizer, frame, false, 0));
    // Spread is ignored while dithering is off.
    EXPECT_EQ(indices(quantizer, frame, false, 40), plain);  // the spread needs dithering on
    // A zero spread adds a zero offset, and truncating an in-range integer changes nothing, so
    // dithering matches the plain mapping.
    EXPECT_EQ(indices(quantizer, frame, true, 0), plain);
    // Spreads of 300 and -16 push channels past both ends, exercising the clamp.
    for (const double spread : {1.0, 24.0, 300.0, -16.0}) {
        SCOPED_TRACE(spread);
        const auto dithered = indices(quantizer, frame, true, spread);
        EXPECT_EQ(dithered, referenceIndices(quantizer, frame, true, spread));
    }
    // At spread 24 the dither changes at least one index, so it is really applied.
    EXPECT_NE(indices(quantizer, frame, true, 24), plain);
}

TEST(ColorQuantizer, IndexFrameRejectsBuffersTooSmallForTheGeometry) {
    const ColorQuantizer quantizer(Samples{0, rgb(255, 255, 255)}, 2);
    // A 4 by 3 frame of 16-byte rows needs exactly these 48 bytes.
    std::vector<std::uint8_t> pixels(4 * 4 * 3);
    std::vector<std::uint8_t> out(12);
    EXPECT_NO_THROW(quantizer.indexFrame(pixels, 4, 3, 16, true, out, 8));
    // Rows 20 bytes apart put the last row at byte 40, reaching 16 bytes past the buffer's 48.
    EXPECT_THROW(quantizer.indexFrame(pixels, 4, 3, 20, true, out, 8), std::invalid_argument);
    // A stride of 12 is shorter than a row's 16 pixel bytes.
    EXPECT_THROW(quantizer.indexFrame(pixels, 4, 3, 12, true, out, 8), std::invalid_argument);
    // The output holds one index fewer than the 12 pixels.
    EXPECT_THROW(quantizer.indexFrame(pixels, 4, 3, 16, true, std::span(out).first(11), 8), std::invalid_argument);
    EXPECT_THROW(quantizer.indexFrame(pixels, -1, 3, 16, true, out, 8), std::invalid_argument);
    // An empty frame with empty buffers is accepted.
    EXPECT_NO_THROW(quantizer.indexFrame({}, 0, 0, 0, true, {}, 8));
}

}  // namespace
}  // namespace tamso
