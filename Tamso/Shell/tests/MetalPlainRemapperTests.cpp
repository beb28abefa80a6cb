/*
 * Checks a GPU-backed remapper against a reference loop that gives each pixel of the shared
 * conformance frame its nearest palette index. Before each test, the frame's SHA-256 digest is
 * checked, so a changed frame reports itself instead of showing up as a wrong remap. The tests
 * cover exact agreement with the loop, and refusal of inconsistent sizes or of a device too small
 * for the frame, with the output left as it was. They also check that buffer capacities grow and
 * never shrink across calls, and that the remapper is used inside the library-backed prepared
 * quantizer.
 */
#include "Tamso/Shell/DravlibBackends.h"
#include "Tamso/Shell/MetalPlainRemapper.h"

#include "TamsoCore/tests/support/RemapConformance.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace tamso {
namespace {

// 48 colours spread over the cube, with one repeated: a tie the lowest index must win.
std::vector<PaletteColor> testPalette() {
    // Channel values are i times 37, 91 or 53 modulo 256; for i = 5 that gives (185, 199, 9).
    std::vector<PaletteColor> palette;
    for (int i = 0; i < 47; ++i)
        palette.push_back({static_cast<std::uint8_t>(i * 37 % 256), static_cast<std::uint8_t>(i * 91 % 256),
                           static_cast<std::uint8_t>(i * 53 % 256)});
    // Index 47 repeats index 5, so any pixel nearest that colour must come out as 5.
    palette.push_back(palette[5]);
    return palette;
}

// The reference: the nearest palette colour by squared RGB distance, lowest index among equals.
std::vector<std::uint8_t> plainLoop(const std::vector<std::uint8_t>& frame, int width, int height, int bytesPerRow,
                                    const std::vector<PaletteColor>& palette) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each pixel is 4 bytes at offset y times bytesPerRow plus x times 4, so row padding
            // past width times 4 is never read.
            const std::uint8_t* p = frame.data() + y * bytesPerRow + x * 4;
            // Starting from INT_MAX lets palette entry 0 always win the first comparison; with an
            // empty palette every index stays 0.
            int best = INT_MAX, index = 0;
            for (std::size_t i = 0; i < palette.size(); ++i) {
                // Byte 2 is compared with red and byte 0 with blue; the largest sum, 3 × 255²,
                // fits easily in an int.
                const int dr = p[2] - palette[i].red, dg = p[1] - palette[i].green, db = p[0] - palette[i].blue;
                // The strict less-than keeps the earlier index on a tie, which is what makes index
                // 5 win over its duplicate at 47.
                if (dr * dr + dg * dg + db * db < best) best = dr * dr + dg * dg + db * db, index = int(i);
            }
            indices.push_back(static_cast<std::uint8_t>(index));
        }
    return indices;
}

const std::vector<std::uint8_t>& checkedConformanceFrame() {
    const std::vector<std::uint8_t>& frame = RemapConformance::frame();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(frame.data(), qsizetype(frame.size())), QCryptographicHash::Sha256)
            .toHex();
    // EXPECT rather than ASSERT: a digest mismatch is reported, and the test still runs on the
    // frame it got.
    EXPECT_EQ(digest.toStdString(), RemapConformance::frameSHA256) << "not the conformance frame";
    return frame;
}

constexpr int W = RemapConformance::width, H = RemapConformance::height, R = RemapConformance::bytesPerRow;

TEST(MetalPlainRemapperTest, GivesTheNearestPaletteColoursOfAPlainLoop) {
    const auto& frame = checkedConformanceFrame();
    const auto palette = testPalette();
    const auto remapper = MetalPlainRemapper::make(palette, gpucompute::Device::makeDefault());
    ASSERT_NE(remapper, nullptr);
    // Filled with 0xEE, which no index of the 48-colour palette can equal, so any pixel the
    // remapper skips shows up as a mismatch.
    std::vector<std::uint8_t> output(RemapConformance::pixelCount, 0xEE);
    ASSERT_TRUE(remapper->remap(frame, W, H, R, output));
    EXPECT_EQ(output, plainLoop(frame, W, H, R, palette));
}

TEST(MetalPlainRemapperTest, BadSizesAnswerFalseAndLeaveTheOutputUntouched) {
    const auto& frame = checkedConformanceFrame();
    const auto remapper = MetalPlainRemapper::make(testPalette(), gpucompute::Device::makeDefault());
    struct Case {
        const char* name;
        int width, height, bytesPerRow;
        std::size_t outputSize, frameSize;
    };
    const std::size_t pixels = RemapConformance::pixelCount;
    // Each case breaks one size rule while the others stay valid: a zero dimension, a row stride
    // below 4 bytes per pixel, an output that is not exactly one byte per pixel, or a frame one
    // byte short of its rows.
    const Case cases[] = {
        {"no width", 0, H, R, 0, frame.size()},
        {"no height", W, 0, R, 0, frame.size()},
        {"rows shorter than their pixels", W, H, W * 4 - 1, pixels, frame.size()},
        {"output one short", W, H, R, pixels - 1, frame.size()},
        {"output one long", W, H, R, pixels + 1, frame.size()},
        {"frame shorter than its rows", W, H, R, pixels, frame.size() - 1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> output(c.outputSize, 0xEE);
        // first() shortens the view of the frame without copying it, so only the frame size
        // differs from a good call.
        EXPECT_FALSE(remapper->remap(std::span(frame).first(c.frameSize), c.width, c.height, c.bytesPerRow, output))
            << c.name;
        EXPECT_EQ(output, std::vector<std::uint8_t>(c.outputSize, 0xEE)) << c.name;
    }

    // A device that cannot hold the frame: false, and the output as it was.
    const auto small = MetalPlainRemapper::make(testPalette(), gpucompute::Device::makeDefault({.maxBufferLength = 4096}));
    std::vector<std::uint8_t> output(pixels, 0xEE);
    // The default device accepts these same sizes in the first test; only the 4096-byte buffer cap
    // makes this call fail.
    EXPECT_FALSE(small->remap(frame, W, H, R, output));
    EXPECT_EQ(output, std::vector<std::uint8_t>(pixels, 0xEE));
}

TEST(MetalPlainRemapperTest, BuffersGrowAndNeverShrink) {
    const auto& frame = checkedConformanceFrame();
    const auto remapper = MetalPlainRemapper::make(testPalette(), gpucompute::Device::makeDefault());
    std::vector<std::uint8_t> small(4);
    // A 2×2 remap with the full stride: the input buffer takes two whole rows of R bytes, not 2 ×
    // 4 bytes, while the output takes one byte per pixel.
    ASSERT_TRUE(remapper->remap(frame, 2, 2, R, small));
    EXPECT_EQ(remapper->inputCapacity(), std::size_t(2 * R));
    EXPECT_EQ(remapper->outputCapacity(), 4u);

    std::vector<std::uint8_t> whole(RemapConformance::pixelCount);
    ASSERT_TRUE(remapper->remap(frame, W, H, R, whole));
    // After the whole frame, input capacity equals the frame's size and output capacity is one
    // byte per pixel.
    EXPECT_EQ(remapper->inputCapacity(), frame.size());
    EXPECT_EQ(remapper->outputCapacity(), whole.size());

    // Back at 2×2, capacities stay at their largest, and the result must still match the loop, so
    // bytes left from the larger remap must not reach the small output.
    ASSERT_TRUE(remapper->remap(frame, 2, 2, R, small));
    EXPECT_EQ(remapper->inputCapacity(), frame.size());
    EXPECT_EQ(remapper->outputCapacity(), whole.size());
    EXPECT_EQ(small, plainLoop(frame, 2, 2, R, testPalette())) << "a smaller frame in larger buffers";
}

// When present, the accelerated mapper serves the outside palette backend's frames.
TEST(MetalPlainRemapperTest, ServesThePreparedQuantizerWhenPresent) {
    const auto& frame = checkedConformanceFrame();
    const std::uint32_t samples[] = {0x000000, 0xFFFFFF};
    dravlib_remapper* raw = nullptr;
    // A library remapper built from two sample colours, wrapped with the linked library in a
    // shared Handle that the quantizer holds.
    ASSERT_EQ(dravlib_remapper_new(samples, 2, 16, &raw), DRAVLIB_OK);
    auto handle = std::make_shared<Handle>(raw, DravlibLibrary::linked());
    const auto palette = testPalette();  // not the library's: shows which mapper answered
    const DravlibPreparedQuantizer quantizer(handle, palette,
                                             MetalPlainRemapper::make(palette, gpucompute::Device::makeDefault()));
    std::vector<std::uint8_t> output(RemapConformance::pixelCount);
    quantizer.indexFrame(frame, W, H, R, false, output, 0);
    // Matching the loop over testPalette shows that the GPU remapper, not the library, produced
    // the indices.
    EXPECT_EQ(output, plainLoop(frame, W, H, R, palette));
}

}  // namespace
}  // namespace tamso
