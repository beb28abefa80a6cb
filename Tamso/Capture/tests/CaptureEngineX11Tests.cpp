// The capture engine against the real X server: frames only where the screen changed, the
// movie's clock, a stop without frames, window captures that leave overlapping windows out, and
// display and area captures that leave the recording process's own windows out, with and
// without a compositing manager.
#include "Tamso/Capture/CaptureEngine.h"
#include "Tamso/Capture/X11/ExcludedWindows.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "Tamso/Platform/HostClock.h"
#include "PaintedWindow.h"
#include "RecordedScreen.h"
#include "X11TestSupport.h"
#include "TamsoEncode/Media/MovieReader.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <xcb/damage.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::decode;
using testing::DecodedFrame;
using testing::hasColour;
using testing::mainDisplayFilter;
using testing::PaintedWindow;
using testing::recordArea;
using testing::screenPixel;
using testing::shell;
using testing::showsOnScreen;

x11::ContentFilter windowFilter(const PaintedWindow& window) {
    x11::ShareableWindow shareable;
    shareable.windowID = window.window();
    shareable.frameWindow = window.window();
    shareable.frame = window.frame();
    return x11::ContentFilter::window(shareable);
}

constexpr std::uint32_t red = 0xd02020;
constexpr std::uint32_t blue = 0x2040d0;
constexpr std::uint32_t green = 0x20b040;

TEST(CaptureEngineX11, AnIdleAreaGivesOneFrameAtMovieTimeZero) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    PaintedWindow painted(Rect(100, 100, 320, 240), red);
    PaintedWindow elsewhere(Rect(600, 100, 100, 100), blue);

    CaptureEngine engine;
    const double before = hostMediaTime();
    testing::await(engine.start(mainDisplayFilter(), Rect(100, 100, 320, 240), folder / "raw.mov"));
    const double after = hostMediaTime();
    // Changes outside the recorded area are not frames of it.
    for (int step = 0; step < 10; ++step) {
        testing::spin(200);
        elsewhere.fill(step % 2 ? blue : green);
    }
    const double firstFrameTime = testing::await(engine.stop());

    EXPECT_GE(firstFrameTime, before);
    EXPECT_LE(firstFrameTime, after + 0.5);
    EXPECT_EQ(engine.statistics().framesWritten, 1);
    const std::vector<DecodedFrame> frames = decode(folder / "raw.mov");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].time, 0);
    EXPECT_EQ(frames[0].image.width, 320);
    EXPECT_EQ(frames[0].image.height, 240);
    EXPECT_TRUE(hasColour(frames[0].image, 160, 120, red));
}

TEST(CaptureEngineX11, ChangesBecomeFramesAtMostSixtyASecond) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    PaintedWindow painted(Rect(100, 100, 320, 240), red);

    CaptureEngine engine;
    testing::await(engine.start(mainDisplayFilter(), Rect(100, 100, 320, 240), folder / "raw.mov"));
    const double start = hostMediaTime();
    for (int step = 0; hostMediaTime() - start < 1.0; ++step) {
        painted.fill(step % 2 ? red : blue);
        testing::spin(5);
    }
    painted.fill(green);
    // Time for a loaded machine to grab and queue the last change before the stop.
    testing::spin(1000);
    testing::await(engine.stop());

    const std::vector<DecodedFrame> frames = decode(folder / "raw.mov");
    // On a loaded machine fewer of the changes get painted; a second of them still gives several
    // frames.
    ASSERT_GE(frames.size(), 5u);
    EXPECT_LE(frames.size(), 64u);
    // Reads keep to a grid of 1/60 s slots, one read a slot at most, never closer than nine
    // tenths of a slot; the movie's stamps are rounded to 1/600 s.
    for (std::size_t index = 1; index < frames.size(); ++index)
        EXPECT_GE(frames[index].time - frames[index - 1].time, 0.9 / 60 - 1.0 / 600 - 1e-9) << index;
    for (std::size_t index = 60; index < frames.size(); ++index)
        EXPECT_GE(frames[index].time - frames[index - 60].time, 59.0 / 60 - 1.0 / 600 - 1e-9) << index;
    // The last change is in the movie.
    EXPECT_TRUE(hasColour(frames.back().image, 160, 120, green));
}

// A screen that changes a few times and then stays still: its frames must reach the file while
// the capture runs, though no later frame comes to push them through the encoder, so that a
// process that dies keeps them.
TEST(CaptureEngineX11, AQuietScreensLastFramesReachTheDiskWhileRecording) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    PaintedWindow painted(Rect(100, 100, 320, 240), red);
    CaptureEngine engine;
    testing::await(engine.start(mainDisplayFilter(), Rect(100, 100, 320, 240), folder / "raw.mov"));
    for (const std::uint32_t colour : {blue, red, green}) {
        const std::int64_t before = engine.statistics().framesWritten;
        painted.fill(colour);
        ASSERT_TRUE(testing::runEventLoopUntil([&] { return engine.statistics().framesWritten > before; }, 10000));
    }
    const std::int64_t written = engine.statistics().framesWritten;

    // The file as a kill would leave it, until it holds every frame.
    const fs::path copy = folder / "copy.mov";
    std::vector<DecodedFrame> kept;
    const bool allKept = testing::runEventLoopUntil(
        [&] {
            fs::copy_file(folder / "raw.mov", copy, fs::copy_options::overwrite_existing);
            if (trimToCompleteFragments(copy).fragments == 0) return false;
            kept = decode(copy);
            return static_cast<std::int64_t>(kept.size()) >= written;
        },
        20000);
    testing::await(engine.stop());
    ASSERT_TRUE(allKept) << kept.size() << " of " << written << " frames reached the disk";
    EXPECT_TRUE(hasColour(kept.back().image, 160, 120, green));
}

// Everything that asks the X server is done while the capture is prepared, before the countdown:
// starting it afterwards needs nothing of the server, however long a busy one takes to answer.
TEST(CaptureEngineX11, APreparedCaptureStartsWithoutAskingTheXServer) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    PaintedWindow painted(Rect(100, 100, 320, 240), red);
    CaptureEngine engine;
    testing::await(engine.prepare(mainDisplayFilter(), Rect(100, 100, 320, 240)));
    EXPECT_TRUE(testing::folderEntries(folder.path()).empty());

    // Another client holds the server: it answers nobody else until it lets go, which it does
    // on its own after ten seconds so that a start that does ask ends too.
    std::atomic<bool> grabbed = false;
    std::atomic<bool> release = false;
    std::jthread holder([&] {
        x11::Connection connection;
        xcb_grab_server(connection.get());
        std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
        grabbed = true;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        grabbed = false;
        xcb_ungrab_server(connection.get());
        std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    });
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return grabbed.load(); }, 10000));
    testing::await(engine.start(folder / "raw.mov"));
    EXPECT_TRUE(grabbed) << "the start waited for the X server";
    release = true;
    holder.join();

    ASSERT_TRUE(testing::runEventLoopUntil([&] { return engine.statistics().framesWritten >= 1; }, 20000));
    testing::await(engine.stop());
    const std::vector<DecodedFrame> frames = decode(folder / "raw.mov");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(hasColour(frames[0].image, 160, 120, red));
}

// Frames the output cannot take, as an encoder that falls behind, are dropped once the queue
// of eight is full, and counted; the output learns how many wait behind the frame at hand.
TEST(ScreenStreamX11, FramesTheOutputCannotTakeAreDroppedAndCounted) {
    SKIP_WITHOUT_DISPLAY();
    PaintedWindow painted(Rect(100, 100, 320, 240), red);
    x11::StreamConfiguration configuration;
    configuration.width = 320;
    configuration.height = 240;
    configuration.sourceRect = Rect(100, 100, 320, 240);
    x11::ScreenStream stream(mainDisplayFilter(), configuration);
    SerialQueue queue("tamso.test.output");
    std::atomic<bool> released = false;
    std::vector<int> behind;  // on the queue only
    stream.addStreamOutput(
        [&](const x11::StreamSample& sample) {
            behind.push_back(sample.samplesBehind);
            while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        queue);
    stream.startCapture();

    // The output holds the first frame while the screen keeps changing.
    bool flip = false;
    EXPECT_TRUE(testing::runEventLoopUntil(
        [&] {
            painted.fill((flip = !flip) ? blue : green);
            return stream.droppedFrames() > 0;
        },
        20000));
    released = true;
    stream.stopCapture();
    queue.sync([] {});
    ASSERT_GE(behind.size(), 8u);
    // When the first frame was let go, the other seven waited behind it.
    EXPECT_GE(behind[1], 6);
}

TEST(CaptureEngineX11, AStopBeforeAnyFrameLeavesNoMovie) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    // A window that is never mapped never shows anything to record.
    PaintedWindow hidden(Rect(100, 100, 200, 100), red, false);

    CaptureEngine engine;
    testing::await(engine.start(windowFilter(hidden), std::nullopt, folder / "raw.mov"));
    testing::spin(300);
    try {
        testing::await(engine.stop());
        FAIL() << "stopped with a frame";
    } catch (const CaptureEngine::CaptureError& error) {
        EXPECT_EQ(error, CaptureEngine::CaptureError::writerFailed("no frames arrived"));
        EXPECT_STREQ(error.what(), "Could not write the recording: no frames arrived");
    }
    EXPECT_FALSE(fs::exists(folder / "raw.mov"));
}

TEST(CaptureEngineX11, AWindowCaptureLeavesOverlappingWindowsOut) {
    SKIP_WITHOUT_DISPLAY();
    PaintedWindow recorded(Rect(200, 200, 240, 160), green);
    PaintedWindow overlapping(Rect(300, 250, 240, 160), red);
    overlapping.raise();

    const std::vector<DecodedFrame> frames = testing::recordFrames(windowFilter(recorded), std::nullopt, 2, [&] {
        recorded.fill(blue);
    });
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.back().image.width, 240);
    // Where the red window lies on top, the recording shows what the recorded window drew.
    EXPECT_TRUE(hasColour(frames.back().image, 200, 120, blue));
    EXPECT_TRUE(hasColour(frames.back().image, 20, 20, blue));
}

TEST(CaptureEngineX11, StartFailsWhenTheMovieCannotBeCreated) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    CaptureEngine engine;
    EXPECT_THROW(testing::await(engine.start(mainDisplayFilter(), std::nullopt, folder / "missing" / "raw.mov")),
                 MediaError);
}

// A window of this process as the application makes them: managed by the window manager, which
// frames it, and marked with this process's identifier.
class OwnManagedWindow {
public:
    OwnManagedWindow(const Point& origin, int width, int height, std::uint32_t rgb) {
        xcb_connection_t* c = connection_.get();
        window_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_.root(), 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          connection_.screen().root_visual, XCB_CW_BACK_PIXEL, &rgb);
        const auto pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, connection_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                            1, &pid);
        const std::string title = "tamso-own-window";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        xcb_map_window(c, window_);
        xcb_flush(c);
        shell("timeout 20 xdotool search --sync --onlyvisible --name '^" + title + "$' >/dev/null");
        shell("xdotool windowmove --sync " + std::to_string(window_) + " " + std::to_string(int(origin.x)) + " " +
              std::to_string(int(origin.y)));
        if (!testing::windowManagerCaughtUp(window_)) throw std::runtime_error("the window manager did not take it on");
    }
    ~OwnManagedWindow() {
        xcb_destroy_window(connection_.get(), window_);
        free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
    }

    // The frame: the window with the window manager's decorations.
    Rect frame() const {
        for (const x11::ShareableWindow& window : x11::ShareableContent::current().windows)
            if (window.windowID == window_) return window.frame;
        throw std::runtime_error("the own window is not on screen");
    }

private:
    x11::Connection connection_;
    xcb_window_t window_ = 0;
};

enum class Compositing { none, manager };

// Display and area captures with and without a compositing manager running.
class OwnWindowsX11 : public ::testing::TestWithParam<Compositing> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        startCompositor();
    }

    // Starts the compositing manager anew when the test runs with one: it reads the wallpaper
    // when it starts.
    void startCompositor() {
        if (GetParam() == Compositing::none) return;
        const x11::Connection connection;
        const xcb_atom_t selection = connection.atom("_NET_WM_CM_S0");
        const auto owned = [&] {
            auto reply = x11::adopt(xcb_get_selection_owner_reply(
                connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr));
            return reply && reply->owner != XCB_NONE;
        };
        marker_.reset();
        compositor_.reset();
        ASSERT_TRUE(testing::runEventLoopUntil([&] { return !owned(); }, 20000)) << "xcompmgr did not stop";
        compositor_.emplace(std::vector<std::string>{"xcompmgr"});
        ASSERT_TRUE(testing::runEventLoopUntil(owned, 20000)) << "xcompmgr did not start";
        // It has painted the screen once it shows a window mapped after it started. The window
        // stays, in a corner the tests leave alone: one that went at once could leave xcompmgr
        // painting from a pixmap that is gone.
        marker_.emplace(Rect(1900, 0, 20, 20), 0xff00ff);
        ASSERT_TRUE(showsOnScreen(1910, 10, 0xff00ff)) << "xcompmgr paints nothing";
    }

    // The screen's colour at (x, y) once the compositing manager keeps it: the same before and
    // after a paint of its own (the marker moved and shown at its new place). It may first show
    // what the screen showed before it started.
    std::uint32_t settledScreenColour(int x, int y) {
        std::uint32_t colour = testing::screenColour(x, y);
        for (int paint = 1; marker_ && paint <= 20; ++paint) {
            marker_->move(Point{1900, paint % 2 ? 30.0 : 0.0});
            if (!showsOnScreen(1910, paint % 2 ? 40 : 10, 0xff00ff)) break;
            const std::uint32_t now = testing::screenColour(x, y);
            if (now == colour) break;
            colour = now;
        }
        return colour;
    }

    std::optional<testing::ChildProcess> compositor_;
    std::optional<PaintedWindow> marker_;
};

constexpr std::uint32_t grey = 0x808080;
constexpr std::uint32_t yellow = 0xd0c020;

TEST_P(OwnWindowsX11, DisplayAndAreaCapturesShowWhatLiesUnderTheOwnWindows) {
    // A pattern of two windows, and a framed window of this process over both.
    PaintedWindow below(Rect(200, 150, 900, 600), green);
    PaintedWindow right(Rect(650, 150, 450, 600), blue);
    const OwnManagedWindow own(Point{450, 300}, 400, 200, red);
    // The window manager stacks its windows below unmanaged ones: the pattern goes to the bottom.
    right.lower();
    below.lower();
    const Rect frame = own.frame();
    ASSERT_GE(frame.minX(), 200);
    ASSERT_LE(frame.maxX(), 1100);
    ASSERT_LT(frame.minX(), 650);
    ASSERT_GT(frame.maxX(), 650);
    const int y = static_cast<int>(frame.midY());
    const int leftX = static_cast<int>(frame.minX() + 10);
    const int rightX = static_cast<int>(frame.maxX() - 10);
    // The window really is in front on the screen.
    ASSERT_TRUE(showsOnScreen(leftX, y, red));
    ASSERT_TRUE(showsOnScreen(rightX, y, red));

    const std::optional<Rect> area = Rect(300, 200, 700, 400);
    for (const std::optional<Rect>& sourceRect : {std::optional<Rect>(), area}) {
        SCOPED_TRACE(sourceRect ? "area" : "display");
        const std::vector<DecodedFrame> frames = testing::recordFrames(mainDisplayFilter({::getpid()}), sourceRect);
        ASSERT_FALSE(frames.empty());
        const BGRAImage& image = frames.back().image;
        const int dx = sourceRect ? 300 : 0;
        const int dy = sourceRect ? 200 : 0;
        EXPECT_TRUE(hasColour(image, leftX - dx, y - dy, green));
        EXPECT_TRUE(hasColour(image, rightX - dx, y - dy, blue));
        // The window manager's title bar is the window's too.
        EXPECT_TRUE(hasColour(image, leftX - dx, static_cast<int>(frame.minY()) + 3 - dy, green));
        EXPECT_TRUE(hasColour(image, 320 - dx, 220 - dy, green));
    }
}

TEST_P(OwnWindowsX11, OnlyChangesUnderTheOwnWindowsMakeFrames) {
    PaintedWindow pattern(Rect(200, 200, 800, 500), green);
    PaintedWindow own(Rect(400, 350, 300, 150), red, true, ::getpid());
    ASSERT_TRUE(showsOnScreen(550, 425, red));

    // The own window repainting and moving about is not a change of what is recorded; the pattern
    // changing under it is, and comes after: the second frame is that change's. The own window's
    // changes lie some of the engine's 1/60 s slots apart from each other and from the pattern's,
    // so that a read they caused would make a frame of its own.
    const auto changes = [&] {
        own.fill(yellow);
        testing::spin(50);
        own.move(Point{450, 380});
        testing::spin(50);
        own.fill(grey);
        own.move(Point{420, 360});
        testing::spin(50);
        pattern.fill(blue, Rect(250, 180, 200, 100));
    };
    const std::vector<DecodedFrame> frames =
        testing::recordFrames(mainDisplayFilter({::getpid()}), Rect(200, 200, 800, 500), 2, changes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(hasColour(frames[0].image, 350, 225, green));
    EXPECT_TRUE(hasColour(frames[1].image, 350, 225, blue));
    EXPECT_TRUE(hasColour(frames[1].image, 230, 165, green));
}

// A busy server paints a moved window onto the screen only once a read makes it: the damage of
// the old place then arrives after the read that already showed the window at the new one. The
// old place still counts as the excluded windows', so that damage is checked against the pixels.
TEST(ExcludedWindowsX11, ThePlaceBeforeAReadStaysCoveredAfterIt) {
    SKIP_WITHOUT_DISPLAY();
    PaintedWindow own(Rect(400, 350, 300, 150), red, true, ::getpid());
    const x11::Connection connection;
    xcb_connection_t* c = connection.get();
    x11::adopt(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    x11::ExcludedWindows excluded(connection, {::getpid()}, {200, 200, 800, 500},
                                  xcb_get_extension_data(c, &xcb_damage_id)->first_event);
    excluded.compose();
    own.move(Point{450, 380});
    // The move's events are queued once the server has answered a later request.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (auto event = x11::adopt(xcb_poll_for_event(c))) excluded.handle(*event);
    excluded.compose();

    EXPECT_TRUE(x11::subtract(std::vector<x11::PixelRect>{{400, 350, 300, 150}}, excluded.coveredArea()).empty());
}

// A wallpaper as wallpaper setters publish it: the root's background and _XROOTPMAP_ID.
class Wallpaper {
public:
    explicit Wallpaper(std::uint32_t rgb) {
        xcb_connection_t* c = connection_.get();
        const xcb_window_t root = connection_.root();
        pixmap_ = xcb_generate_id(c);
        xcb_create_pixmap(c, connection_.screen().root_depth, pixmap_, root, 64, 64);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t all{0, 0, 64, 64};
        xcb_poly_fill_rectangle(c, pixmap_, gc, 1, &all);
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap_);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, connection_.atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1,
                            &pixmap_);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~Wallpaper() {
        xcb_connection_t* c = connection_.get();
        const std::uint32_t black = connection_.screen().black_pixel;
        xcb_delete_property(c, connection_.root(), connection_.atom("_XROOTPMAP_ID"));
        xcb_change_window_attributes(c, connection_.root(), XCB_CW_BACK_PIXEL, &black);
        xcb_clear_area(c, 0, connection_.root(), 0, 0, 0, 0);
        xcb_free_pixmap(c, pixmap_);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

private:
    x11::Connection connection_;
    xcb_pixmap_t pixmap_ = 0;
};

TEST_P(OwnWindowsX11, WhereNoWindowIsUnderThemTheDesktopsBackgroundShows) {
    PaintedWindow own(Rect(1500, 800, 200, 120), red, true, ::getpid());
    const Rect area(1400, 700, 400, 300);
    {
        const Wallpaper wallpaper(yellow);
        startCompositor();
        ASSERT_TRUE(showsOnScreen(1450, 720, yellow));
        ASSERT_TRUE(showsOnScreen(1600, 860, red));
        EXPECT_TRUE(hasColour(recordArea(area), 200, 160, yellow));
    }
    // Without a wallpaper, the desktop's background as the screen shows it: the root's colour as
    // xsetroot sets it and the X server paints it, or what a compositing manager paints instead
    // (xcompmgr its own grey).
    shell("xsetroot -solid '#3366aa'");
    startCompositor();
    std::uint32_t desktop = 0x3366aa;
    if (GetParam() == Compositing::manager) {
        // xcompmgr has taken the screen over once its grey replaces the colour the server painted.
        testing::runEventLoopUntil([] { return testing::screenColour(1450, 720) != 0x3366aa; }, 5000);
        desktop = settledScreenColour(1450, 720);
    }
    ASSERT_TRUE(showsOnScreen(1450, 720, desktop));
    ASSERT_NE(desktop, 0u) << "a desktop that is not black";
    const BGRAImage recorded = recordArea(area);
    shell("xsetroot -solid black");
    EXPECT_TRUE(hasColour(recorded, 200, 160, desktop));
    EXPECT_TRUE(hasColour(recorded, 50, 20, desktop));
}

INSTANTIATE_TEST_SUITE_P(, OwnWindowsX11, ::testing::Values(Compositing::none, Compositing::manager),
                         [](const auto& info) {
                             return info.param == Compositing::none ? std::string("WithoutCompositor")
                                                                    : std::string("WithCompositor");
                         });

TEST(CaptureEngineX11, AWindowCaptureOfAnOwnWindowRecordsIt) {
    SKIP_WITHOUT_DISPLAY();
    PaintedWindow own(Rect(300, 300, 200, 120), red, true, ::getpid());
    const std::vector<DecodedFrame> frames = testing::recordFrames(windowFilter(own), std::nullopt);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(hasColour(frames.back().image, 100, 60, red));
}

}  // namespace
}  // namespace tamso
