// The exports' pointer artwork from the installed cursor theme, checked against the theme file
// read by a small reader of the Xcursor format written here.
#include "TamsoCore/Export/ArrowCursorArtwork.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace tamso {
namespace {

const std::filesystem::path adwaitaArrow = "/usr/share/icons/Adwaita/cursors/left_ptr";

struct XcursorFileImage {
    std::uint32_t width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<std::uint32_t> argb;
};

std::uint32_t word(const std::vector<char>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

// The image of nominal size `size` in an Xcursor file: a table of contents of (type, subtype,
// position) entries, image chunks of type 0xfffd0002 whose subtype is the nominal size.
std::optional<XcursorFileImage> readXcursorImage(const std::filesystem::path& file, std::uint32_t size) {
    std::ifstream stream(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), {});
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "Xcur", 4) != 0) return std::nullopt;
    const std::uint32_t entries = word(bytes, 12);
    for (std::uint32_t entry = 0; entry < entries; ++entry) {
        const std::size_t toc = 16 + std::size_t(entry) * 12;
        if (word(bytes, toc) != 0xfffd0002 || word(bytes, toc + 4) != size) continue;
        const std::size_t chunk = word(bytes, toc + 8);
        XcursorFileImage image{word(bytes, chunk + 16), word(bytes, chunk + 20), word(bytes, chunk + 24),
                               word(bytes, chunk + 28), {}};
        for (std::size_t pixel = 0; pixel < std::size_t(image.width) * image.height; ++pixel)
            image.argb.push_back(word(bytes, chunk + 36 + pixel * 4));
        return image;
    }
    return std::nullopt;
}

// The file's pixels, standing for points of a recording made at `scale` pixels per point.
void expectMatches(const CursorArtwork& artwork, const XcursorFileImage& file, double scale = 1) {
    ASSERT_EQ(artwork.image.width, int(file.width));
    ASSERT_EQ(artwork.image.height, int(file.height));
    EXPECT_EQ(artwork.pointSize, (Size{file.width / scale, file.height / scale}));
    EXPECT_EQ(artwork.hotspot, (Point{file.xhot / scale, file.yhot / scale}));
    for (std::size_t pixel = 0; pixel < file.argb.size(); ++pixel) {
        const std::uint8_t* bgra = artwork.image.pixels.data() + pixel * 4;
        const std::uint32_t argb = file.argb[pixel];
        ASSERT_EQ(bgra[0], argb & 0xff) << pixel;
        ASSERT_EQ(bgra[1], (argb >> 8) & 0xff) << pixel;
        ASSERT_EQ(bgra[2], (argb >> 16) & 0xff) << pixel;
        ASSERT_EQ(bgra[3], argb >> 24) << pixel;
        ASSERT_LE(std::max({bgra[0], bgra[1], bgra[2]}), bgra[3]) << "premultiplied: no channel above alpha";
    }
}

class ArrowCursorArtworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(adwaitaArrow)) GTEST_SKIP() << "the Adwaita cursor theme is not installed";
        unsetenv("XCURSOR_SIZE");
        unsetenv("DISPLAY");
        setenv("XCURSOR_THEME", "Adwaita", 1);
    }
};

TEST_F(ArrowCursorArtworkTest, ThemeArrowAtTheDefaultSize) {
    const auto artwork = arrowCursorArtwork(1);
    const auto file = readXcursorImage(adwaitaArrow, 24);
    ASSERT_TRUE(artwork);
    ASSERT_TRUE(file);
    expectMatches(*artwork, *file);
}

TEST_F(ArrowCursorArtworkTest, SizeComesFromTheEnvironment) {
    setenv("XCURSOR_SIZE", "48", 1);
    const auto artwork = arrowCursorArtwork(1);
    ASSERT_TRUE(artwork);
    expectMatches(*artwork, *readXcursorImage(adwaitaArrow, 48));

    for (const char* unusable : {"", "big", "-8", "0"}) {
        setenv("XCURSOR_SIZE", unusable, 1);
        const auto fallback = arrowCursorArtwork(1);
        ASSERT_TRUE(fallback) << unusable;
        EXPECT_EQ(fallback->image.width, 24) << unusable;
    }
}

// A pointer of 48 pixels on a desktop of two pixels a point stands for 24 points, its hotspot
// too: drawn at the recording's scale it covers the 48 pixels it covered on screen.
TEST_F(ArrowCursorArtworkTest, PointsAreThoseOfTheRecordingsScale) {
    setenv("XCURSOR_SIZE", "48", 1);
    for (const double scale : {2.0, 1.5}) {
        const auto artwork = arrowCursorArtwork(scale);
        ASSERT_TRUE(artwork);
        expectMatches(*artwork, *readXcursorImage(adwaitaArrow, 48), scale);
    }
}

TEST_F(ArrowCursorArtworkTest, UnknownThemeFallsBackToTheInstalledOnes) {
    setenv("XCURSOR_THEME", "no-such-theme", 1);
    const auto artwork = arrowCursorArtwork(1);
    ASSERT_TRUE(artwork);
    EXPECT_GT(artwork->image.width, 0);
}

// libXcursor reads its search path once per process, so the check runs in a fresh one.
TEST(ArrowCursorArtworkDeathTest, NoThemeAnywhereGivesNoArtwork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("XCURSOR_PATH", "/nonexistent/tamso-cursor-themes", 1);
            unsetenv("DISPLAY");
            std::exit(arrowCursorArtwork(1) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamso
