// The pointer drawn into an export at the recording's own size is as large as the desktop's pointer
// was on screen, however the desktop sets that size (XCURSOR_SIZE, the X resource Xcursor.size,
// else Xft.dpi) and at any scale: the desktop's arrow installed as the exports' source, as the
// application does. Runs on the test command's X server, whose resources it sets for each case and
// puts back.
#include "Tamso/Platform/CursorTheme.h"
#include "TamsoCore/Async/Task.h"
#include "TamsoCore/Export/LiveExporter.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoEncode/Media/WebPAnimationReader.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

// Xlib's macros would rename GoogleTest's own names.
#include <X11/Xcursor/Xcursor.h>
#undef None
#undef Bool

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace tamso {
namespace {

using testing::TemporaryDirectory;

// The X server's resources replaced by `resources` until the end of the scope.
class ServerResources {
public:
    explicit ServerResources(const std::string& resources) : saved_(testing::commandOutput("xrdb -query")) {
        load(resources);
    }
    ~ServerResources() { load(saved_); }
    ServerResources(const ServerResources&) = delete;
    ServerResources& operator=(const ServerResources&) = delete;

private:
    void load(const std::string& resources) {
        const TemporaryDirectory folder;
        std::ofstream(folder / "resources") << resources;
        const std::string command = "xrdb -nocpp -load '" + (folder / "resources").string() + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    }

    std::string saved_;
};

// XCURSOR_SIZE set to `value` (unset for none) until the end of the scope.
class CursorSizeVariable {
public:
    explicit CursorSizeVariable(const char* value) {
        if (value)
            setenv("XCURSOR_SIZE", value, 1);
        else
            unsetenv("XCURSOR_SIZE");
    }
    ~CursorSizeVariable() { unsetenv("XCURSOR_SIZE"); }
};

constexpr std::uint8_t grey = 128;

// Whether a B, G, R pixel stands out from the grey background.
bool standsOut(const std::uint8_t* bgr) {
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(int(bgr[channel]) - grey) > 24) return true;
    return false;
}

struct Extent {
    int width = 0;
    int height = 0;
};

// The extent of what stands out in a B, G, R, A image `width` × `height`, rows `stride` bytes apart.
Extent standingOut(const std::uint8_t* pixels, int width, int height, int stride) {
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (standsOut(pixels + y * stride + x * 4)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? Extent{} : Extent{right - left + 1, bottom - top + 1};
}

// How much of the theme's arrow of nominal size `size` stands out when drawn pixel for pixel
// over the grey.
Extent arrowOnGrey(int size) {
    XcursorImage* image = XcursorLibraryLoadImage("left_ptr", "Adwaita", size);
    if (!image) return {};
    const int width = static_cast<int>(image->width), height = static_cast<int>(image->height);
    std::vector<std::uint8_t> over(std::size_t(width) * height * 4);
    for (std::size_t index = 0; index < std::size_t(width) * height; ++index) {
        const XcursorPixel argb = image->pixels[index];
        const int alpha = int(argb >> 24);
        for (int channel = 0; channel < 3; ++channel)
            over[index * 4 + channel] =
                static_cast<std::uint8_t>(int((argb >> (8 * channel)) & 0xff) + grey * (255 - alpha) / 255);
    }
    XcursorImageDestroy(image);
    return standingOut(over.data(), width, height, width * 4);
}

struct DesktopPointer {
    const char* name;
    const char* cursorSizeVariable;  // XCURSOR_SIZE, or none
    const char* resources;           // the X server's resources
    double scale;                    // root pixels per point of the recording
    int shownSize;                   // the nominal size of the arrow the desktop shows
};

void PrintTo(const DesktopPointer& pointer, std::ostream* os) { *os << pointer.name; }

class ExportedPointerX11 : public ::testing::TestWithParam<DesktopPointer> {};

TEST_P(ExportedPointerX11, IsAsLargeAsOnScreen) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is unset)";
    const DesktopPointer& desktop = GetParam();
    setenv("XCURSOR_THEME", "Adwaita", 1);
    const ServerResources resources(desktop.resources);
    const CursorSizeVariable variable(desktop.cursorSizeVariable);

    const TemporaryDirectory folder;
    testing::FixtureOptions options;
    options.captureRect = Rect(0, 0, 160, 120);
    options.pointPixelScale = desktop.scale;
    options.frameTimes = testing::uniformFrameTimes(3, 10);
    options.cursorSamples = {{0, {40, 30}}, {0.3, {40, 30}}};
    options.paint = [](BGRAImage& image, int, double) { std::fill(image.pixels.begin(), image.pixels.end(), grey); };
    const Recording recording = testing::makeRecording(folder / "Pointer.tamso", options);

    setArrowCursorSource(desktopArrowCursor);
    auto live = LiveExporter::make(folder / "runs", recording.events.pointPixelScale);
    const ExportIntent intent(ExportFormat::webp, 1.0, false, CursorTreatment::actual, ExportResolution::original(),
                              false);
    std::optional<Export> made;
    startTask([&](std::stop_token) -> QCoro::Task<> {
        made = co_await live->exportRecording(recording, intent, [](const ExportProgress&) {}, {});
    });
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return made.has_value(); }, 60000));

    const auto reader = WebPAnimationReader::open(made->url);
    ASSERT_TRUE(reader && reader->next());
    ASSERT_EQ(reader->width(), testing::fixturePixelWidth(options)) << "exported at the recording's size";
    const Extent exported = standingOut(reader->pixels(), reader->width(), reader->height(), reader->width() * 4);
    const Extent shown = arrowOnGrey(desktop.shownSize);
    ASSERT_GT(shown.height, 0);
    EXPECT_NEAR(exported.width, shown.width, 1);
    EXPECT_NEAR(exported.height, shown.height, 1);
}

INSTANTIATE_TEST_SUITE_P(
    , ExportedPointerX11,
    ::testing::Values(DesktopPointer{"EnvironmentAtScale2", "48", "Xft.dpi: 192\n", 2, 48},
                      DesktopPointer{"ResourceAtScale2", nullptr, "Xft.dpi: 192\nXcursor.size: 48\n", 2, 48},
                      DesktopPointer{"ResourceUnscaled", nullptr, "Xcursor.size: 48\n", 1, 48},
                      // 144 dpi asks for a pointer 16/72 inch tall: 32 pixels.
                      DesktopPointer{"FromXftDpiAtScale1_5", nullptr, "Xft.dpi: 144\n", 1.5, 32}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamso
