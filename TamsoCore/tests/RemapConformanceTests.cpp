// The remap reference frame: its colours, its layout and its digest.
#include "TamsoCore/tests/support/RemapConformance.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using Color = RemapConformance::Color;

TEST(RemapConformanceTest, ColorsOfTheLatticeAndOfTheEdgeCodes) {
    const struct {
        int index;
        Color color;
    } cases[] = {
        {0, {0, 0, 0}},          {31, {0, 0, 255}},        {1024, {8, 0, 0}},    {32767, {255, 255, 255}},
        {32768, {0, 0, 0}},      {32769, {1, 0, 0}},       {32778, {0, 1, 0}},   {33151, {11, 254, 11}},
    };
    // Streaming the index names the failing case in the message.
    for (const auto& c : cases) EXPECT_EQ(RemapConformance::color(c.index), c.color) << c.index;
}

TEST(RemapConformanceTest, FrameLayout) {
    const std::vector<std::uint8_t>& frame = RemapConformance::frame();
    // 134656 bytes is 33152 pixels of 4 bytes plus 2048: 128 rows of 259 pixels, each row followed
    // by 16 padding bytes.
    ASSERT_EQ(frame.size(), 134656u);
    EXPECT_EQ(RemapConformance::pixelCount, 33152);
    EXPECT_EQ((std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4)), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    // Bytes 1036 to 1051 are the padding after the first row's 259 pixels (259 × 4 = 1036), each
    // set to 0xA5.
    for (std::size_t offset = 1036; offset <= 1051; ++offset) EXPECT_EQ(frame[offset], 0xA5) << offset;
    // Pixel 259 starts the second row: lattice index 259 is r 0, g expand(8) = 66, b expand(3) = 24.
    EXPECT_EQ((std::vector<std::uint8_t>(frame.begin() + 1052, frame.begin() + 1056)),
              (std::vector<std::uint8_t>{24, 66, 0, 255}));
    // Each call must return the same object, not a rebuilt copy.
    EXPECT_EQ(&RemapConformance::frame(), &frame) << "the frame is built once and kept";
}

TEST(RemapConformanceTest, FrameMatchesItsDigest) {
    const std::vector<std::uint8_t>& frame = RemapConformance::frame();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(frame.data(), qsizetype(frame.size())), QCryptographicHash::Sha256)
            .toHex();
    EXPECT_EQ(digest.toStdString(), RemapConformance::frameSHA256);
    // Pinning the constant too means changing either the frame or its digest must be deliberate.
    EXPECT_EQ(RemapConformance::frameSHA256, "fd626345318dd9cc86dfd1bba029495274b4f3d1b4a7da80921c4b654015538f");
}

}  // namespace
}  // namespace tamso
