/*
 * Tests the encoder backend registries and the quantizer backend they start with. Concurrent first
 * readers must all get the one lazily created SwiftQuantizerBackend, and no GIF animation backend
 * is registered. The backend's quantizer must match a directly built ColorQuantizer in both
 * palette and dithered frame indices.
 */
#include "TamsoEncode/GIF/EncoderBackends.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace tamso {
namespace {

TEST(EncoderBackendRegistries, StartWithTheEngineQuantizerAndNoGIFBackend) {
    // Every first reader gets the one lazily created backend, even when they race.
    std::vector<QuantizerBackend*> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        readers.emplace_back([&seen, i] { seen[i] = QuantizerBackendRegistry::shared().get(); });
    }
    for (auto& reader : readers) reader.join();

    ASSERT_NE(seen[0], nullptr);
    EXPECT_NE(dynamic_cast<SwiftQuantizerBackend*>(seen[0]), nullptr);
    for (QuantizerBackend* backend : seen) EXPECT_EQ(backend, seen[0]);
    EXPECT_EQ(QuantizerBackendRegistry::shared().get(), seen[0]);
    // No GIF animation backend is registered at start.
    EXPECT_EQ(GIFAnimationBackendRegistry::shared(), nullptr);
}

TEST(SwiftQuantizerBackend, NoSamplesGiveOneBlackEntry) {
    const auto quantizer = SwiftQuantizerBackend().makeQuantizer({}, 16);
    EXPECT_EQ(quantizer->palette(), (std::vector<PaletteColor>{{0, 0, 0}}));
}

TEST(SwiftQuantizerBackend, PreparesTheMedianCutQuantizer) {
    std::mt19937 random(8);
    std::vector<std::uint32_t> samples(3000);
    for (auto& s : samples) s = random() & 0xFFFFFF;
    const ColorQuantizer direct(samples, 40);
    const auto prepared = QuantizerBackendRegistry::shared()->makeQuantizer(samples, 40);
    EXPECT_EQ(prepared->palette(), direct.palette());

    // Rows of 80 bytes leave 4 bytes of padding after the 76 pixel bytes of each row.
    const int width = 19, height = 9, bytesPerRow = 80;
    std::vector<std::uint8_t> pixels(bytesPerRow * height);
    for (auto& byte : pixels) byte = std::uint8_t(random());
    std::vector<std::uint8_t> expected(width * height), actual(width * height);
    direct.indexFrame(pixels, width, height, bytesPerRow, true, expected, 20);
    prepared->indexFrame(pixels, width, height, bytesPerRow, true, actual, 20);
    EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace tamso
