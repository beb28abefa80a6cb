/*
 * Tests the dravlib remapper C API: building a palette from packed 0xRRGGBB samples under a colour
 * cap, reading that palette back as RGB byte triples, and turning a BGRA frame into one palette
 * index per pixel. The conformance test first proves the frame is the expected one by its SHA-256
 * digest. It then checks that each index names a nearby entry, that mapping leaves the palette as
 * it was, and that row padding is ignored. Other tests check that a few distinct colours are kept
 * exactly and that bad arguments are refused.
 */
#include "dravlib/dravlib.h"

#include "TamsoCore/tests/support/RemapConformance.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

namespace {

using tamso::RemapConformance;

// ASSERT_* returns from the test early, so the handle is held in a unique_ptr and
// dravlib_remapper_free runs on every exit path.
struct RemapperDeleter {
    void operator()(dravlib_remapper* remapper) const { dravlib_remapper_free(remapper); }
};
using Remapper = std::unique_ptr<dravlib_remapper, RemapperDeleter>;

// Squared RGB distance with the entry read as r, g, b bytes. For example, colour (10,20,30)
// against entry (13,24,30) gives 9+16+0 = 25. The largest value, 3×255² = 195075, fits an int.
int squaredDistance(RemapConformance::Color c, const std::uint8_t* entry) {
    const int dr = c.r - entry[0], dg = c.g - entry[1], db = c.b - entry[2];
    return dr * dr + dg * dg + db * db;
}

// Packs each conformance colour as 0xRRGGBB, one sample per pixel in pixel order. For example,
// r=0x20, g=0x60, b=0xC0 becomes 0x2060C0.
std::vector<std::uint32_t> conformanceSamples() {
    std::vector<std::uint32_t> samples;
    for (int i = 0; i < RemapConformance::pixelCount; ++i) {
        const auto c = RemapConformance::color(i);
        samples.push_back(std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b);
    }
    return samples;
}

TEST(DravlibRemapperTest, MapsTheConformanceFrameToNearPaletteColours) {
    const std::vector<std::uint8_t>& frame = RemapConformance::frame();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(frame.data(), qsizetype(frame.size())), QCryptographicHash::Sha256)
            .toHex();
    // The tolerance checks below only mean something for this exact frame, so any other bytes stop
    // the test here.
    ASSERT_EQ(digest.toStdString(), RemapConformance::frameSHA256) << "not the conformance frame";

    const std::vector<std::uint32_t> samples = conformanceSamples();
    dravlib_remapper* made = nullptr;
    ASSERT_EQ(dravlib_remapper_new(samples.data(), samples.size(), 48, &made), DRAVLIB_OK);
    Remapper remapper(made);
    const std::uint8_t* palette = nullptr;
    // The palette is count×3 bytes of RGB, and its storage belongs to the remapper.
    const std::size_t count = dravlib_remapper_palette(remapper.get(), &palette);
    ASSERT_NE(palette, nullptr);
    ASSERT_GE(count, 2u);
    ASSERT_LE(count, 48u);
    // The bytes are copied because `palette` points into the remapper, so a later comparison needs
    // an independent snapshot.
    const std::vector<std::uint8_t> paletteBefore(palette, palette + count * 3);

    // Prefilling with 0xEE (238) means any index the call fails to write breaks the `< count`
    // check, since count is at most 48.
    std::vector<std::uint8_t> indices(RemapConformance::pixelCount, 0xEE);
    ASSERT_EQ(dravlib_remapper_index_frame(remapper.get(), frame.data(), frame.size(), RemapConformance::width,
                                           RemapConformance::height, RemapConformance::bytesPerRow, 0, indices.data()),
              DRAVLIB_OK);

    // Every index names an entry, and the entry is near the pixel: no further from it than the
    // nearest entry is, give or take what a perceptual colour distance weighs differently.
    for (int i = 0; i < RemapConformance::pixelCount; ++i) {
        ASSERT_LT(indices[i], count) << "pixel " << i;
        const auto c = RemapConformance::color(i);
        int nearest = INT_MAX;
        // Brute-force nearest entry, used as the reference the chosen entry is measured against.
        for (std::size_t p = 0; p < count; ++p) nearest = std::min(nearest, squaredDistance(c, palette + p * 3));
        const int chosen = squaredDistance(c, palette + indices[i] * 3);
        // Compared as linear distances: if the nearest entry is 10 away, the chosen one may be up
        // to 10×1.5+12 = 27 away.
        ASSERT_LE(std::sqrt(double(chosen)), std::sqrt(double(nearest)) * 1.5 + 12) << "pixel " << i;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(palette, palette + count * 3), paletteBefore) << "mapping keeps the palette";

    // The padding at the end of each row is not part of the picture.
    std::vector<std::uint8_t> repadded = frame;
    // Fills the bytes from width×4 up to bytesPerRow in every row with 0x11. Identical indices
    // then show that only the first width×4 bytes of each row are read.
    for (int y = 0; y < RemapConformance::height; ++y)
        for (int b = RemapConformance::width * 4; b < RemapConformance::bytesPerRow; ++b)
            repadded[y * RemapConformance::bytesPerRow + b] = 0x11;
    std::vector<std::uint8_t> again(indices.size());
    ASSERT_EQ(dravlib_remapper_index_frame(remapper.get(), repadded.data(), repadded.size(), RemapConformance::width,
                                           RemapConformance::height, RemapConformance::bytesPerRow, 0, again.data()),
              DRAVLIB_OK);
    EXPECT_EQ(again, indices);
}

TEST(DravlibRemapperTest, AFewColoursAreKeptExactly) {
    // Five samples but only three distinct colours, so duplicates must not take extra entries and
    // the count is 3 under a cap of 48.
    const std::vector<std::uint32_t> samples{0x000000, 0xFFFFFF, 0x2060C0, 0x2060C0, 0xFFFFFF};
    dravlib_remapper* made = nullptr;
    ASSERT_EQ(dravlib_remapper_new(samples.data(), samples.size(), 48, &made), DRAVLIB_OK);
    Remapper remapper(made);
    const std::uint8_t* palette = nullptr;
    const std::size_t count = dravlib_remapper_palette(remapper.get(), &palette);
    ASSERT_EQ(count, 3u);

    // Pixels are stored B,G,R,A, so the first pixel C0 60 20 is RGB 20 60 C0. The alpha bytes 0, 7
    // and 255 differ while the result does not depend on them. bytesPerRow 12 = 3 pixels × 4, so
    // there is no padding.
    const std::uint8_t bgra[] = {0xC0, 0x60, 0x20, 0, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 255};  // alpha is ignored
    std::uint8_t indices[3] = {};
    ASSERT_EQ(dravlib_remapper_index_frame(remapper.get(), bgra, sizeof bgra, 3, 1, 12, 0, indices), DRAVLIB_OK);
    // The test compares entry contents rather than index numbers, because it does not fix the
    // order of the palette.
    const std::uint8_t expected[3][3] = {{0x20, 0x60, 0xC0}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<std::uint8_t>(palette + indices[i] * 3, palette + indices[i] * 3 + 3),
                  std::vector<std::uint8_t>(expected[i], expected[i] + 3))
            << "pixel " << i;
}

TEST(DravlibRemapperTest, RefusesBadArguments) {
    const std::uint32_t samples[] = {0x102030, 0x405060};
    // Preset to a non-null value so the check after the first call shows that a refused call
    // writes nullptr to the out-parameter.
    dravlib_remapper* made = reinterpret_cast<dravlib_remapper*>(0x1);
    EXPECT_EQ(dravlib_remapper_new(nullptr, 2, 16, &made), DRAVLIB_INVALID_ARGUMENT);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(dravlib_remapper_new(samples, 0, 16, &made), DRAVLIB_INVALID_ARGUMENT);
    // Caps of 1 and 257 are refused, while 16 and 48 are accepted elsewhere in these tests.
    EXPECT_EQ(dravlib_remapper_new(samples, 2, 1, &made), DRAVLIB_INVALID_ARGUMENT);
    EXPECT_EQ(dravlib_remapper_new(samples, 2, 257, &made), DRAVLIB_INVALID_ARGUMENT);
    EXPECT_EQ(dravlib_remapper_new(samples, 2, 16, nullptr), DRAVLIB_INVALID_ARGUMENT);
    // Same non-null preset, so the check shows that a null remapper clears the palette pointer.
    const std::uint8_t* palette = reinterpret_cast<const std::uint8_t*>(0x1);
    EXPECT_EQ(dravlib_remapper_palette(nullptr, &palette), 0u);
    EXPECT_EQ(palette, nullptr);

    ASSERT_EQ(dravlib_remapper_new(samples, 2, 16, &made), DRAVLIB_OK);
    Remapper remapper(made);
    // A 4×4 frame at 4 bytes per pixel is 64 bytes, with 16 bytes per row.
    std::vector<std::uint8_t> frame(4 * 4 * 4, 0x80);
    std::vector<std::uint8_t> indices(16);
    struct Case {
        const char* name;
        std::size_t length;
        std::uint32_t width, height, bytesPerRow, flags;
    };
    // Each case breaks one rule: bytesPerRow 12 < 4 pixels × 4; length 63 < 4 rows × 16; zero
    // width; zero height; any nonzero flags.
    const Case cases[] = {
        {"rows shorter than their pixels", 64, 4, 4, 12, 0},
        {"frame shorter than its rows", 63, 4, 4, 16, 0},
        {"no width", 64, 0, 4, 16, 0},
        {"no height", 64, 4, 0, 16, 0},
        {"flags", 64, 4, 4, 16, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dravlib_remapper_index_frame(remapper.get(), frame.data(), c.length, c.width, c.height,
                                               c.bytesPerRow, c.flags, indices.data()),
                  DRAVLIB_INVALID_ARGUMENT)
            << c.name;
    // A null remapper is refused even when every other argument is valid.
    EXPECT_EQ(dravlib_remapper_index_frame(nullptr, frame.data(), 64, 4, 4, 16, 0, indices.data()),
              DRAVLIB_INVALID_ARGUMENT);
}

}  // namespace
