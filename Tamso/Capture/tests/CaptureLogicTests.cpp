// The capture subsystem's pure rules: target resolution, the default target, movie size and bit
// rate, click buttons and times, and package naming. No X server needed.
#include "Tamso/Capture/CaptureEngine.h"
#include "Tamso/Capture/EventRecorder.h"
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Capture/X11/InputMonitor.h"
#include "Tamso/Capture/X11/ScreenStream.h"
#include "TamsoEncode/Media/MediaError.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tamso {
namespace {

using TargetError = ResolvedTarget::TargetError;

x11::ShareableContent twoDisplays() {
    x11::ShareableContent content;
    content.displays = {{101, "main", Rect(0, 0, 1920, 1080), true}, {202, "side", Rect(1920, 0, 1440, 900), false}};
    x11::ShareableWindow window;
    window.windowID = 7;
    window.frameWindow = 8;
    window.title = "Notes — today";
    window.frame = Rect(200, 100, 640, 480);
    content.windows = {window};
    return content;
}

TargetError resolutionError(const CaptureTarget& target) {
    try {
        ResolvedTarget::resolve(target, twoDisplays());
    } catch (const TargetError& error) {
        return error;
    }
    ADD_FAILURE() << "resolved";
    return TargetError::displayGone();
}

TEST(TargetResolution, ResolvesDisplaysWindowsAndAreas) {
    const ResolvedTarget display = ResolvedTarget::resolve({CaptureTarget::Kind::display(202), "side"}, twoDisplays());
    EXPECT_EQ(display.captureRect, Rect(1920, 0, 1440, 900));
    EXPECT_FALSE(display.sourceRect);
    EXPECT_EQ(display.filter.kind, x11::ContentFilter::Kind::display);

    const ResolvedTarget window = ResolvedTarget::resolve({CaptureTarget::Kind::window(7), "old"}, twoDisplays());
    EXPECT_EQ(window.captureRect, Rect(200, 100, 640, 480));
    EXPECT_EQ(window.filter.frameWindow, 8u);
    EXPECT_FALSE(window.sourceRect);

    // An area on the secondary display is made relative to it.
    const ResolvedTarget area =
        ResolvedTarget::resolve({CaptureTarget::Kind::area(202, Rect(2020, 50, 400, 300)), "side"}, twoDisplays());
    EXPECT_EQ(area.sourceRect, Rect(100, 50, 400, 300));
    EXPECT_EQ(area.captureRect, Rect(2020, 50, 400, 300));
    EXPECT_EQ(area.filter.displayID, 202u);
}

TEST(TargetResolution, ClipsAnAreaAtItsDisplaysEdge) {
    const ResolvedTarget area =
        ResolvedTarget::resolve({CaptureTarget::Kind::area(101, Rect(1720, 980, 400, 300)), "main"}, twoDisplays());
    EXPECT_EQ(area.sourceRect, Rect(1720, 980, 200, 100));
    EXPECT_EQ(area.captureRect, Rect(1720, 980, 200, 100));
}

TEST(TargetResolution, ReportsTargetsThatAreGone) {
    // The stored name, not whatever the window is called now.
    const TargetError gone = resolutionError({CaptureTarget::Kind::window(99), "Old “draft”"});
    EXPECT_EQ(gone, TargetError::windowGone("Old “draft”"));
    EXPECT_STREQ(gone.what(), "\u201COld “draft”\u201D isn't open any more. Pick a window and try again.");

    EXPECT_EQ(resolutionError({CaptureTarget::Kind::display(303), "gone"}), TargetError::displayGone());
    EXPECT_EQ(resolutionError({CaptureTarget::Kind::area(303, Rect(0, 0, 10, 10)), "gone"}), TargetError::displayGone());
    EXPECT_STREQ(TargetError::displayGone().what(), "That display is no longer connected.");
}

TEST(TargetResolution, RejectsAreasWithNothingOnTheirDisplay) {
    const std::vector<Rect> offscreen = {
        Rect(1920, 100, 300, 200),                      // entirely to the right
        Rect(1920, 100, -300, 0),                       // no height
        Rect(500, 100, 0, 200),                         // no width
        Rect(1919.5 + 0.5, 0, 10, 10),                  // touching the right edge only
        Rect(std::nan(""), 0, 10, 10),
    };
    for (const Rect& rect : offscreen) {
        const TargetError error = resolutionError({CaptureTarget::Kind::area(101, rect), "main"});
        EXPECT_EQ(error, TargetError::areaOffscreen()) << rect.origin.x << "," << rect.size.width;
        EXPECT_STREQ(error.what(), "That area is off screen now. Drag a new one.");
    }
    // A negative size is the same region as its standardized form.
    EXPECT_EQ(localAreaOnDisplay(Rect(0, 0, 100, 100), Rect(60, 60, -20, -20)), Rect(40, 40, 20, 20));
}

// Two monitors side by side, 960 × 1080 root pixels each, on a desktop that scales by 2: in
// points each is 480 × 540, its top-left corner where the root has it.
const x11::ScreenScales splitAtTwo({{Rect(0, 0, 960, 1080), 2}, {Rect(960, 0, 960, 1080), 2}});

TEST(ScreenScales, ConvertARectangleByTheDisplayThatHoldsIt) {
    // By the display holding its centre, else the first it overlaps, else the first display.
    EXPECT_EQ(splitAtTwo.toPoints(Rect(1060, 100, 300, 200)), Rect(1010, 50, 150, 100));
    EXPECT_EQ(splitAtTwo.toPixels(Rect(1010, 50, 150, 100)), Rect(1060, 100, 300, 200));
    EXPECT_EQ(splitAtTwo.toPoints(Rect(900, 0, 400, 100)), Rect(930, 0, 200, 50));
    EXPECT_EQ(splitAtTwo.toPoints(Rect(-100, -100, 150, 150)), Rect(-50, -50, 75, 75));
    EXPECT_EQ(splitAtTwo.holding(Rect(1900, 1000, 10, 10)), (x11::DisplayScale{Rect(960, 0, 960, 1080), 2}));

    // Mixed scales keep each display's corner; without displays nothing is scaled.
    const x11::ScreenScales mixed({{Rect(0, 0, 2880, 1800), 2}, {Rect(2880, 0, 1440, 900), 1}});
    EXPECT_EQ(mixed.toPoints(Rect(3000, 50, 100, 100)), Rect(3000, 50, 100, 100));
    EXPECT_EQ(mixed.toPoints(Rect(2000, 50, 100, 100)), Rect(1000, 25, 50, 50));
    EXPECT_EQ(x11::ScreenScales().toPoints(Rect(10, 20, 30, 40)), Rect(10, 20, 30, 40));
    EXPECT_EQ(x11::ScreenScales().toPixels(Rect(10, 20, 30, 40)), Rect(10, 20, 30, 40));
}

// A window across two monitors of a desktop scaled by 2, the left one 1280 root pixels wide: its
// frame's centre lies on the right one, so that one converts the capture, and every event of it,
// wherever on screen: a click at the root pixel (1100, 500), on the left monitor, is (1190, 250)
// with the capture, not (550, 250) as the left monitor alone would have it. Either way each event
// lies where its pixel lies in the recorded pixels.
TEST(CaptureScale, OneDisplayConvertsACaptureAndEveryEventOfIt) {
    x11::ShareableContent content;
    content.displays = {{1, "left", Rect(0, 0, 1280, 1080), true}, {2, "right", Rect(1280, 0, 640, 1080), false}};
    x11::ShareableWindow window;
    window.windowID = 7;
    window.frame = Rect(1000, 200, 800, 400);
    content.windows = {window};
    const x11::ScreenScales scales({{Rect(0, 0, 1280, 1080), 2}, {Rect(1280, 0, 640, 1080), 2}});

    const ResolvedTarget resolved = ResolvedTarget::resolve({CaptureTarget::Kind::window(7), "w"}, content, scales);
    EXPECT_EQ(resolved.captureRect, Rect(1140, 100, 400, 200));
    EXPECT_EQ(resolved.filter.pointPixelScale, 2);
    EXPECT_EQ(resolved.scale.toPoints(Point{1100, 500}), (Point{1190, 250}));
    for (const Point pixel : {Point{1000, 200}, Point{1100, 500}, Point{1279, 300}, Point{1280, 300}, Point{1799, 599},
                              Point{40, 1070}}) {
        const Point point = resolved.scale.toPoints(pixel);
        EXPECT_EQ((point.x - resolved.captureRect.minX()) * resolved.filter.pointPixelScale,
                  pixel.x - window.frame.minX());
        EXPECT_EQ((point.y - resolved.captureRect.minY()) * resolved.filter.pointPixelScale,
                  pixel.y - window.frame.minY());
    }
}

TEST(TargetResolution, OnAScaledDesktopTargetsAreInPointsAndRecordTheirPixels) {
    // A 2880 × 1800 pixel display at scale 2 (1440 × 900 points) beside an unscaled one.
    x11::ShareableContent content = twoDisplays();
    content.displays = {{101, "main", Rect(0, 0, 2880, 1800), true}, {202, "side", Rect(2880, 0, 1440, 900), false}};
    const x11::ScreenScales scales({{Rect(0, 0, 2880, 1800), 2}, {Rect(2880, 0, 1440, 900), 1}});
    const auto resolve = [&](const CaptureTarget::Kind& kind) { return ResolvedTarget::resolve({kind, "t"}, content, scales); };

    const ResolvedTarget display = resolve(CaptureTarget::Kind::display(101));
    EXPECT_EQ(display.captureRect, Rect(0, 0, 1440, 900));
    EXPECT_EQ(display.filter.pointPixelScale, 2);
    EXPECT_EQ(display.filter.recordedPixels(std::nullopt), Rect(0, 0, 2880, 1800));
    const CaptureEngine::PixelSize displayPixels = CaptureEngine::pixelSize(display.filter.contentRect(), 2);
    EXPECT_EQ(displayPixels.width, 2880);
    EXPECT_EQ(displayPixels.height, 1800);

    const ResolvedTarget window = resolve(CaptureTarget::Kind::window(7));
    EXPECT_EQ(window.captureRect, Rect(100, 50, 320, 240));
    EXPECT_EQ(window.filter.pointPixelScale, 2);
    EXPECT_EQ(window.filter.contentRect(), Rect(0, 0, 320, 240));

    struct AreaCase {
        std::uint32_t display;
        Rect rect;       // global points
        Rect source;     // points, relative to the display
        Rect recorded;   // root pixels
        double scale;
    };
    const std::vector<AreaCase> areas = {
        {101, Rect(100, 50, 400, 300), Rect(100, 50, 400, 300), Rect(200, 100, 800, 600), 2},
        {101, Rect(1240, 800, 400, 300), Rect(1240, 800, 200, 100), Rect(2480, 1600, 400, 200), 2},  // clipped
        {202, Rect(2980, 50, 400, 300), Rect(100, 50, 400, 300), Rect(2980, 50, 400, 300), 1},
    };
    for (const AreaCase& c : areas) {
        const ResolvedTarget area = resolve(CaptureTarget::Kind::area(c.display, c.rect));
        EXPECT_EQ(area.sourceRect, c.source) << c.rect.minX();
        EXPECT_EQ(area.captureRect, Rect(c.source.minX() + (c.display == 101 ? 0 : 2880), c.source.minY(),
                                         c.source.width(), c.source.height()))
            << c.rect.minX();
        EXPECT_EQ(area.filter.pointPixelScale, c.scale);
        EXPECT_EQ(area.filter.recordedPixels(area.sourceRect), c.recorded) << c.rect.minX();
    }
    // An area beyond the display's 1440 points is off screen, though its numbers lie within its pixels.
    EXPECT_THROW(resolve(CaptureTarget::Kind::area(101, Rect(1500, 100, 300, 200))), TargetError);
}

// Windows as window managers frame them, with the numbers they report (root pixels).
TEST(VisibleWindow, IsTheClientWithItsReportedFrameWithinTheFrameWindow) {
    using Extents = std::optional<x11::FrameExtents>;
    struct Case {
        const char* what;
        Rect client, frameWindow;
        bool reparented;
        Extents frame, shadow;
        Rect visible;
    };
    const std::vector<Case> cases = {
        {"frame window exactly the frame", Rect(301, 220, 364, 199), Rect(300, 200, 366, 225), true,
         x11::FrameExtents{1, 1, 20, 5}, {}, Rect(300, 200, 366, 224)},
        {"invisible resize borders around the frame", Rect(300, 237, 364, 199), Rect(290, 192, 384, 254), true,
         x11::FrameExtents{0, 0, 37, 0}, {}, Rect(300, 200, 364, 236)},
        {"shadow margins of its own, not reparented", Rect(255, 92, 1408, 784), Rect(255, 92, 1408, 784), false, {},
         x11::FrameExtents{26, 26, 23, 29}, Rect(281, 115, 1356, 732)},
        {"shadow margins inside an empty frame", Rect(255, 92, 1408, 784), Rect(255, 92, 1408, 784), true,
         x11::FrameExtents{0, 0, 0, 0}, x11::FrameExtents{26, 26, 23, 29}, Rect(281, 115, 1356, 732)},
        {"a frame not reported", Rect(2, 18, 1914, 1038), Rect(0, 0, 1920, 1060), true, {}, {}, Rect(0, 0, 1920, 1060)},
        {"no window manager", Rect(10, 10, 300, 200), Rect(10, 10, 300, 200), false, {}, {}, Rect(10, 10, 300, 200)},
        {"a frame reported beyond the frame window", Rect(301, 220, 364, 199), Rect(300, 200, 366, 225), true,
         x11::FrameExtents{50, 1, 20, 5}, {}, Rect(300, 200, 366, 224)},
        {"margins that leave nothing", Rect(10, 10, 40, 40), Rect(10, 10, 40, 40), false, {},
         x11::FrameExtents{30, 30, 0, 0}, Rect(10, 10, 40, 40)},
        {"margins that leave nothing in a frame", Rect(11, 30, 40, 40), Rect(10, 10, 42, 61), true,
         x11::FrameExtents{1, 1, 20, 1}, x11::FrameExtents{0, 0, 20, 20}, Rect(10, 10, 42, 61)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x11::visibleWindow(c.client, c.frameWindow, c.reparented, c.frame, c.shadow), c.visible) << c.what;
}

TEST(VisibleWindow, TheFrameIsTheBandsAroundTheClient) {
    // A title bar alone, as KWin's usual decoration draws it.
    EXPECT_EQ(x11::frameBands(Rect(300, 200, 364, 240), Rect(300, 240, 364, 200)),
              (std::vector<Rect>{Rect(0, 0, 364, 40)}));
    // All four sides: top and bottom across, left and right between them.
    EXPECT_EQ(x11::frameBands(Rect(0, 0, 100, 80), Rect(4, 20, 90, 50)),
              (std::vector<Rect>{Rect(0, 0, 100, 20), Rect(0, 70, 100, 10), Rect(0, 20, 4, 50), Rect(94, 20, 6, 50)}));
    // A client that covers the visible window leaves no frame; one that misses it, all of it.
    EXPECT_TRUE(x11::frameBands(Rect(281, 115, 1356, 732), Rect(255, 92, 1408, 784)).empty());
    EXPECT_EQ(x11::frameBands(Rect(0, 0, 50, 50), Rect(100, 100, 10, 10)), (std::vector<Rect>{Rect(0, 0, 50, 50)}));
}

TEST(DefaultTarget, TakesTheScreenUnderThePointer) {
    const std::vector<Screen> screens = {{Rect(0, 0, 960, 1080), "left", 11}, {Rect(960, 0, 960, 1080), "right", 12}};
    const Screen main = screens[0];
    struct Case {
        Point pointer;
        CaptureTarget expected;
    };
    const std::vector<Case> cases = {
        {{100, 100}, {CaptureTarget::Kind::display(11), "left"}},
        // The right edge of one screen is the left edge of the next, which holds it.
        {{960, 500}, {CaptureTarget::Kind::display(12), "right"}},
        // Past every screen's right and bottom edges: the main screen.
        {{1920, 500}, {CaptureTarget::Kind::display(11), "left"}},
        {{500, 1080}, {CaptureTarget::Kind::display(11), "left"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultCaptureTarget(screens, main, c.pointer, 11), c.expected) << c.pointer.x << "," << c.pointer.y;

    EXPECT_EQ(defaultCaptureTarget({}, std::nullopt, Point{5, 5}, 77),
              (CaptureTarget{CaptureTarget::Kind::display(77), "Display"}));
    EXPECT_EQ(defaultCaptureTarget(screens, main, std::nullopt, 11), (CaptureTarget{CaptureTarget::Kind::display(11), "left"}));
}

TEST(DefaultTarget, DisplayIDFallsBackToTheMainDisplay) {
    EXPECT_EQ(displayID(Screen{Rect(0, 0, 1, 1), "a", 42}, 9), 42u);
    EXPECT_EQ(displayID(Screen{Rect(0, 0, 1, 1), "a", std::nullopt}, 9), 9u);
    EXPECT_EQ(displayID(Screen{Rect(0, 0, 1, 1), "a", -1}, 9), 9u);
    EXPECT_EQ(displayID(Screen{Rect(0, 0, 1, 1), "a", std::int64_t{1} << 32}, 9), 9u);
    EXPECT_EQ(displayID(Screen{Rect(0, 0, 1, 1), "a", 0xffffffffLL}, 9), 0xffffffffu);
}

TEST(CaptureEngineSizes, PixelSizeAndBitRate) {
    using PixelSize = CaptureEngine::PixelSize;
    struct Case {
        Rect rect;
        double scale;
        PixelSize size;
        std::int64_t bitRate;
    };
    const std::vector<Case> cases = {
        {Rect(0, 0, 1512, 982), 2, {3024, 1964}, 23756544},
        {Rect(0, 0, 301, 201), 2, {602, 402}, 10000000},
        {Rect(0, 0, 300.75, 100), 2, {600, 200}, 10000000},
        {Rect(0, 0, 1920, 1080), 1, {1920, 1080}, 10000000},
        {Rect(0, 0, 1921, 1081), 1, {1920, 1080}, 10000000},
        {Rect(0, 0, 2560, 1440), 1, {2560, 1440}, 14745600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureEngine::pixelSize(c.rect, c.scale), c.size) << c.rect.size.width;
        EXPECT_EQ(CaptureEngine::averageBitRate(c.size), c.bitRate) << c.rect.size.width;
    }
}

TEST(CaptureEngineSizes, RejectsSizesAMovieCannotHave) {
    const double huge = std::numeric_limits<double>::max();
    for (const Rect& rect : {Rect(0, 0, std::nan(""), 10), Rect(0, 0, huge, 10), Rect(0, 0, 10, INFINITY),
                             Rect(0, 0, 1.5, 10), Rect(0, 0, 1e12, 10)})
        EXPECT_THROW(CaptureEngine::pixelSize(rect, 1), MediaError) << rect.size.width;
    EXPECT_THROW(CaptureEngine::averageBitRate({std::int64_t{1} << 40, std::int64_t{1} << 40}), MediaError);
}

TEST(CaptureEngineEncoder, RowWorkersOnlyWhereProcessorsAreIdle) {
    struct Case {
        unsigned cores;
        std::optional<double> idle;
        MovieWriter::EncoderThreads threads;
    };
    for (const Case& c : std::vector<Case>{
             {8, 7.5, {2, 6}},
             {8, 1.0, {2, 6}},
             {8, 0.9, {2, 0}},
             {8, 0.0, {2, 0}},
             {8, std::nullopt, {2, 6}},  // unknown: as on an idle machine
             {4, 3.0, {2, 2}},
             {2, 1.5, {1, 2}},
             {1, 0.5, {1, 0}},
             {64, 60.0, {2, 62}},
         }) {
        const MovieWriter::EncoderThreads threads = CaptureEngine::encoderThreads(c.cores, c.idle);
        EXPECT_EQ(threads, c.threads) << c.cores << " cores, " << c.idle.value_or(-1) << " idle: " << threads.frames
                                      << " frames, " << threads.rowWorkers << " row workers";
    }
}

TEST(CaptureEngineEncoder, TakesHeldFramesOutOnlyOnceTheScreenWentQuiet) {
    struct Case {
        const char* what;
        double heldAge, quietFor;
        bool wroteFirstFrame, takesOut;
    };
    for (const Case& c : std::vector<Case>{
             {"an encoder far behind a busy screen", 5.0, 0.0, true, false},
             {"a screen that went quiet", 1.2, 0.2, true, true},
             {"a frame the next change will push out", 0.5, 0.2, true, false},
             {"a change a moment ago", 1.2, 0.05, true, false},
             {"the first frame of a still screen", 0.06, 0.06, false, true},
             {"the first frame of a busy screen", 0.3, 0.01, false, false},
         }) {
        EXPECT_EQ(CaptureEngine::takesHeldFramesOut(c.heldAge, c.quietFor, c.wroteFirstFrame), c.takesOut) << c.what;
    }
}

// Totals recorded every 0.1 s for `seconds`, with `written` and `dropped` frames a second.
CapturePace paceOf(double seconds, double written, double dropped) {
    CapturePace pace;
    for (int tick = 0; tick <= static_cast<int>(seconds * 10); ++tick)
        pace.record(tick * 0.1, std::llround(tick * 0.1 * written), std::llround(tick * 0.1 * dropped));
    return pace;
}

TEST(CapturePace, FallsBehindWhenAQuarterOfTheChangesAreDroppedForTwoSeconds) {
    struct Case {
        const char* what;
        double seconds, written, dropped;
        bool behind;
    };
    for (const Case& c : std::vector<Case>{
             {"keeping up with a busy screen", 5, 60, 0, false},
             {"a few drops", 5, 50, 10, false},
             {"a third dropped", 5, 40, 20, true},
             {"only just started", 1.5, 5, 55, false},
             {"a quiet screen's few drops", 5, 2, 3, false},
             {"starved", 5, 3, 57, true},
         }) {
        EXPECT_EQ(paceOf(c.seconds, c.written, c.dropped).isFallingBehind(), c.behind) << c.what;
    }
    // A stretch of drops long past does not count.
    CapturePace pace = paceOf(3, 10, 50);
    for (int tick = 31; tick <= 60; ++tick) pace.record(tick * 0.1, 30 + (tick - 30) * 6, 150);
    EXPECT_FALSE(pace.isFallingBehind());
}

TEST(EventRecorderRules, ButtonsOfClicks) {
    using Button = RecordingEvents::Click::Button;
    const std::vector<std::pair<int, std::optional<Button>>> cases = {
        {1, Button::left}, {2, Button::other}, {3, Button::right}, {4, std::nullopt}, {5, std::nullopt},
        {6, std::nullopt}, {7, std::nullopt}, {8, Button::other},  {9, Button::other}, {0, std::nullopt},
    };
    for (const auto& [button, expected] : cases) EXPECT_EQ(clickButton(button), expected) << button;
}

TEST(EventRecorderRules, ServerTimesBecomeHostTimes) {
    // 1000.250 s on the host; the server stamped the press 30 ms earlier.
    EXPECT_DOUBLE_EQ(x11::hostTimeOfServerTime(1000220, 1000.2505, true), 1000.220);
    // Across a wrap of the 32-bit stamp: the host is at 2^32 + 5 ms, the press at 2^32 - 5 ms.
    const double afterWrap = 4294967.296 + 0.005;
    EXPECT_NEAR(x11::hostTimeOfServerTime(4294967291u, afterWrap, true), 4294967.291, 1e-9);
    // A stamp of another clock, or a remote server: the time of receipt.
    EXPECT_DOUBLE_EQ(x11::hostTimeOfServerTime(5, 1000.25, true), 1000.25);
    EXPECT_DOUBLE_EQ(x11::hostTimeOfServerTime(1000220, 1000.25, false), 1000.25);
    EXPECT_TRUE(x11::isLocalDisplayName(":0"));
    EXPECT_TRUE(x11::isLocalDisplayName("unix:3.0"));
    EXPECT_FALSE(x11::isLocalDisplayName("studio:0"));
}

TEST(PackageNames, NumberedBeforeTheExtension) {
    EXPECT_EQ(numberedPackageURL("/m/20240501-093000.tamso", 2), "/m/20240501-093000-2.tamso");
    EXPECT_EQ(numberedPackageURL("/m/20240501-093000.tamso", 13), "/m/20240501-093000-13.tamso");
    EXPECT_EQ(numberedPackageURL("/m/capture", 3), "/m/capture-3");
}

TEST(ScreenStreamLayout, SpreadsASmallerGrabOverTheFrame) {
    // Two rows of 2 pixels read into a frame 3 pixels wide and 3 rows high.
    std::vector<std::uint8_t> frame(3 * 4 * 3, 0xee);
    for (int index = 0; index < 16; ++index) frame[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(index + 1);
    x11::spreadRows(frame.data(), 8, 2, 12, 3);
    const std::vector<std::uint8_t> expected = {1, 2, 3,  4,  5,  6,  7,  8,  0, 0, 0, 0,  //
                                                9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0,  //
                                                0, 0, 0,  0,  0,  0,  0,  0,  0, 0, 0, 0};
    EXPECT_EQ(frame, expected);
}

TEST(ScreenStreamPacing, ReadsKeepToOneGridOfSlots) {
    const double interval = 0.25;
    struct Case {
        double slot, attempt, next;
    } cases[] = {
        {10.0, 10.0, 10.25},       // on time
        {10.0, 10.015625, 10.25},  // a little late: the grid holds, no frame is lost to the delay
        {10.0, 10.125, 10.35},     // later: never closer than 0.9 intervals to the next read
        {10.0, 10.25, 10.5},       // a whole slot late: a new grid from the read
        {10.0, 42.0, 42.25},       // after an idle screen
        {-1e300, 5.0, 5.25},       // the first read
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(x11::nextSlot(c.slot, c.attempt, interval), c.next) << c.attempt;
}

// The ids of the shared-memory segments that the process `creator` created and that still exist.
std::vector<int> segmentsCreatedBy(pid_t creator) {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the header
    std::vector<int> ids;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        fields >> key >> id >> perms >> size >> cpid;
        if (fields && cpid == creator) ids.push_back(static_cast<int>(id));
    }
    return ids;
}

TEST(ScreenStreamMemory, ASegmentThatCannotBeAttachedIsRemoved) {
    // A child whose address space is nearly used up: creating the segment works, attaching
    // it does not.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::ifstream status("/proc/self/status");
        std::string line;
        unsigned long long vmKilobytes = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) vmKilobytes = std::stoull(line.substr(7));
        limit.rlim_cur = (vmKilobytes + 64 * 1024) * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        int id = 0;
        void* memory = x11::attachNewSegment(std::size_t{1} << 32, id);
        _exit(memory == nullptr && id == -1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::vector<int> left = segmentsCreatedBy(child);
    for (int id : left) shmctl(id, IPC_RMID, nullptr);  // the machine keeps no leftovers of a failure
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(left.empty()) << left.size() << " segment(s) outlived their process";
}

}  // namespace
}  // namespace tamso
