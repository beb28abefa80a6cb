// The pointer drawn into exports: the desktop's arrow, as its source gives it in root pixels,
// turned into premultiplied B, G, R, A bytes sized in points of the recording; no pointer where
// no source is installed or it has no arrow.
#include "TamsoCore/Export/ArrowCursorArtwork.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamso {
namespace {

// Three pixels in a row, each of its four channels apart, so a swapped or shifted byte shows.
const CursorImage arrow{3, 1, 2, 1, {0x80402010, 0xff0102fe, 0x00000000}};

class ArrowCursorArtworkTest : public ::testing::Test {
protected:
    void TearDown() override { setArrowCursorSource(nullptr); }
};

TEST_F(ArrowCursorArtworkTest, PixelsBecomeBGRABytesAndSizesBecomePointsOfTheRecording) {
    const struct {
        double scale;
        Size pointSize;
        Point hotspot;
    } cases[] = {
        {1, {3, 1}, {2, 1}},
        // A pointer of 3 pixels on a desktop of two pixels a point stands for 1.5 points, its
        // hotspot too: drawn at the recording's scale it covers the pixels it covered on screen.
        {2, {1.5, 0.5}, {1, 0.5}},
        {1.5, {2, 1 / 1.5}, {2 / 1.5, 1 / 1.5}},
    };
    for (const auto& [scale, pointSize, hotspot] : cases) {
        const CursorArtwork artwork = cursorArtwork(arrow, scale);
        EXPECT_EQ(artwork.image.width, 3) << scale;
        EXPECT_EQ(artwork.image.height, 1) << scale;
        EXPECT_EQ(artwork.image.pixels, (std::vector<std::uint8_t>{0x10, 0x20, 0x40, 0x80, 0xfe, 0x02, 0x01, 0xff,
                                                                   0, 0, 0, 0}))
            << scale;
        EXPECT_EQ(artwork.pointSize, pointSize) << scale;
        EXPECT_EQ(artwork.hotspot, hotspot) << scale;
    }
}

TEST_F(ArrowCursorArtworkTest, ComesFromTheInstalledSourceAskedAtEachExport) {
    EXPECT_FALSE(arrowCursorArtwork(1)) << "no source installed";

    int asked = 0;
    setArrowCursorSource([&]() -> std::optional<CursorImage> {
        ++asked;
        return arrow;
    });
    const auto first = arrowCursorArtwork(2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pointSize, (Size{1.5, 0.5}));
    EXPECT_TRUE(arrowCursorArtwork(1));
    EXPECT_EQ(asked, 2);

    for (const std::optional<CursorImage>& none : {std::optional<CursorImage>(), std::optional(CursorImage{})}) {
        setArrowCursorSource([none] { return none; });
        EXPECT_FALSE(arrowCursorArtwork(1)) << "a source without an arrow, or with an empty one";
    }
}

}  // namespace
}  // namespace tamso
