// The desktop's arrow from the installed cursor theme, checked against the theme file read by a
// small reader of the Xcursor format written here.
#include "Tamso/Platform/CursorTheme.h"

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

void expectMatches(const CursorImage& image, const XcursorFileImage& file) {
    EXPECT_EQ(image.width, int(file.width));
    EXPECT_EQ(image.height, int(file.height));
    EXPECT_EQ(image.xhot, int(file.xhot));
    EXPECT_EQ(image.yhot, int(file.yhot));
    EXPECT_EQ(image.argb, file.argb);
}

class DesktopArrowCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(adwaitaArrow)) GTEST_SKIP() << "the Adwaita cursor theme is not installed";
        unsetenv("XCURSOR_SIZE");
        unsetenv("DISPLAY");
        setenv("XCURSOR_THEME", "Adwaita", 1);
    }
};

TEST_F(DesktopArrowCursorTest, ThemeArrowAtTheDefaultSize) {
    const auto arrow = desktopArrowCursor();
    const auto file = readXcursorImage(adwaitaArrow, 24);
    ASSERT_TRUE(arrow);
    ASSERT_TRUE(file);
    expectMatches(*arrow, *file);
}

TEST_F(DesktopArrowCursorTest, SizeComesFromTheEnvironment) {
    setenv("XCURSOR_SIZE", "48", 1);
    const auto arrow = desktopArrowCursor();
    ASSERT_TRUE(arrow);
    expectMatches(*arrow, *readXcursorImage(adwaitaArrow, 48));

    for (const char* unusable : {"", "big", "-8", "0"}) {
        setenv("XCURSOR_SIZE", unusable, 1);
        const auto fallback = desktopArrowCursor();
        ASSERT_TRUE(fallback) << unusable;
        EXPECT_EQ(fallback->width, 24) << unusable;
    }
}

TEST_F(DesktopArrowCursorTest, UnknownThemeFallsBackToTheInstalledOnes) {
    setenv("XCURSOR_THEME", "no-such-theme", 1);
    const auto arrow = desktopArrowCursor();
    ASSERT_TRUE(arrow);
    EXPECT_GT(arrow->width, 0);
}

// libXcursor reads its search path once per process, so the check runs in a fresh one.
TEST(DesktopArrowCursorDeathTest, NoThemeAnywhereGivesNoArrow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("XCURSOR_PATH", "/nonexistent/tamso-cursor-themes", 1);
            unsetenv("DISPLAY");
            std::exit(desktopArrowCursor() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamso
