// A selection and the capture it leads to on a desktop that scales (the test command sets
// Xft.dpi 192 or 144 before the process starts, a scale of 2 or 1.5): a point covers `scale` root
// pixels, and each monitor keeps its top-left corner at the same numbers in points and pixels.
// The pointer is moved and clicked in root pixels with xdotool, as a person's hand would.
#include "Tamso/Capture/CaptureJournal.h"
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "PaintedWindow.h"
#include "SelectionTestSupport.h"
#include "X11TestSupport.h"
#include "support/RecordingFixture.h"
#include "Tamso/TestSupport/DesktopScale.h"

#include <QApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace tamso {
namespace {

using testing::overlays;
using testing::overlaysUp;
using testing::RunningSelection;
using testing::runEventLoopUntil;
using testing::shell;
using testing::xdotool;

// Where the server has a window, border included, in root pixels.
Rect rootGeometry(QWidget* window) {
    const x11::Connection connection;
    xcb_connection_t* c = connection.get();
    const auto id = static_cast<xcb_window_t>(window->winId());
    auto geometry = x11::adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    auto place = x11::adopt(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, connection.root(), 0, 0), nullptr));
    if (!geometry || !place) return {};
    return Rect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

// The clicks and pointer samples that the running capture of a package in `folder` has kept on
// disk so far, in its journal (written twice a second).
RecordingEvents journaled(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == CaptureJournal::fileName)
            if (std::optional<RecordingEvents> events = CaptureJournal::read(entry.path().parent_path(), 1e9))
                return *events;
    return {};
}

// Whether `events` holds a pointer sample at `location`.
bool sampledAt(const RecordingEvents& events, Point location) {
    return std::any_of(events.cursorSamples.begin(), events.cursorSamples.end(),
                       [&](const auto& sample) { return sample.location == location; });
}

class ScaledSelectionX11 : public testing::SplitScreenSelectionTest {
protected:
    void SetUp() override {
        SplitScreenSelectionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Qt takes the monitors up as screens of the desktop's ratio: at 2 the right one is
        // 480 × 540 points with its corner where the root has it.
        ASSERT_GT(scale_, 1) << "the test command sets no Xft.dpi that scales";
        ASSERT_TRUE(runEventLoopUntil([&] {
            const QList<QScreen*> screens = QGuiApplication::screens();
            return screens.size() == 2 && std::all_of(screens.begin(), screens.end(), [&](QScreen* screen) {
                       return screen->devicePixelRatio() == scale_ && screen->size() == (QSizeF(960, 1080) / scale_).toSize();
                   });
        })) << "the desktop does not scale by " << scale_;
    }

    // Global points of the root pixel `pixel` on the monitor whose left edge is `corner`.
    Point points(Point pixel, double corner) const { return {corner + (pixel.x - corner) / scale_, pixel.y / scale_}; }
    Rect points(const Rect& pixels, double corner) const {
        return Rect(points(Point{pixels.minX(), pixels.minY()}, corner), Size{pixels.width() / scale_, pixels.height() / scale_});
    }

    // Records `target` until a frame is written and checks what the recording says about it:
    // the rectangle in points, the scale, and a movie of the pixels the target covers on the
    // root, made even for the encoder.
    void recordsItsPixels(const CaptureTarget& target, const Rect& pixels, double corner) {
        const testing::TemporaryDirectory folder;
        const ResolvedTarget resolved = testing::await(ResolvedTarget::resolve(target));
        const std::shared_ptr<LiveCapture> capture = testing::await(LiveCapture::start(resolved, folder / "r.tamso"));
        ASSERT_TRUE(runEventLoopUntil([&] { return capture->statistics().framesWritten >= 1; }));
        const Recording recording = testing::await(capture->finish());
        EXPECT_EQ(recording.events.captureRect, points(pixels, corner));
        EXPECT_EQ(recording.events.pointPixelScale, scale_);
        const auto even = [](double side) { return std::to_string(static_cast<long long>(side) & ~1LL); };
        EXPECT_EQ(shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                        recording.movieURL.string() + "'"),
                  even(pixels.width()) + "," + even(pixels.height()));
    }

    const double scale_ = testing::requestedDesktopScale();
};

TEST_F(ScaledSelectionX11, OverlaysCoverTheirMonitorsExactlyAndAClickPicksTheDisplayUnderIt) {
    xdotool("mousemove 1400 500");
    const auto running = RunningSelection::start(*selector_, CaptureMode::display);
    ASSERT_TRUE(overlaysUp());
    for (QWidget* window : overlays()) {
        const auto* view = static_cast<OverlayWindow*>(window)->view();
        const Rect monitor = view->displayID() == left_ ? Rect(0, 0, 960, 1080) : Rect(960, 0, 960, 1080);
        EXPECT_TRUE(runEventLoopUntil([&] { return rootGeometry(window) == monitor; }))
            << view->screenName() << " covers " << rootGeometry(window).minX() << "," << rootGeometry(window).minY()
            << " " << rootGeometry(window).width() << "x" << rootGeometry(window).height();
    }
    // The keyboard goes to the overlay under the pointer.
    ASSERT_NE(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(static_cast<OverlayWindow*>(QApplication::activeWindow())->view()->displayID(), right_);

    xdotool("mousemove 900 1000 click 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    EXPECT_EQ(running->result, (CaptureTarget{CaptureTarget::Kind::display(left_), "tamso-left"}));
    recordsItsPixels(*running->result, Rect(0, 0, 960, 1080), 0);
}

TEST_F(ScaledSelectionX11, AClickOnAWindowPicksThatWindowWhereverItIs) {
    testing::Xterm leftTerm("tamso-scaled-left", "40x10+500+600");
    testing::Xterm rightTerm("tamso-scaled-right", "40x10+1300+300");
    testing::floatAt(leftTerm, 500, 600);
    testing::floatAt(rightTerm, 1300, 300);
    const auto running = RunningSelection::start(*selector_, CaptureMode::window);
    ASSERT_TRUE(overlaysUp());
    // The windows are offered in points: from each monitor's corner, the root's pixels divided
    // by the scale.
    const x11::ShareableContent content = x11::ShareableContent::current();
    for (const SelectableWindow& offered : selector_->session()->windows()) {
        const auto shown = std::find_if(content.windows.begin(), content.windows.end(),
                                        [&](const auto& w) { return w.windowID == offered.id; });
        ASSERT_NE(shown, content.windows.end());
        EXPECT_EQ(offered.frame, points(shown->frame, shown->frame.minX() < 960 ? 0 : 960)) << offered.name;
    }

    // Inside the right xterm; its root pixels taken for points would lie elsewhere.
    xdotool("mousemove 1400 350 click 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    ASSERT_TRUE(running->result);
    EXPECT_EQ(running->result->kind, CaptureTarget::Kind::window(rightTerm.window()));
    const auto rightFrame = std::find_if(content.windows.begin(), content.windows.end(),
                                         [&](const auto& w) { return w.windowID == rightTerm.window(); });
    ASSERT_NE(rightFrame, content.windows.end());
    recordsItsPixels(*running->result, rightFrame->frame, 960);

    const auto again = RunningSelection::start(*selector_, CaptureMode::window);
    ASSERT_TRUE(overlaysUp());
    xdotool("mousemove 520 620 click 1");
    ASSERT_TRUE(again->finish());
    ASSERT_TRUE(again->result);
    EXPECT_EQ(again->result->kind, CaptureTarget::Kind::window(leftTerm.window()));
}

// A window over both monitors, from the root pixel 700 to about 1300, its centre on the right one:
// each monitor's overlay highlights the part of it that the monitor shows, and a click on either
// part picks it. Its recording converts its rectangle and every click and pointer sample by the
// right monitor, whose points go on beyond its left edge: a click on the left part lands in the
// recording where its pixel lies, as one on the right part does.
TEST_F(ScaledSelectionX11, AWindowAcrossBothMonitorsIsPickedFromEitherPartAndItsClicksLandInPlace) {
    const testing::Xterm across("tamso-across", "100x20+700+300");
    testing::floatAt(across, 700, 300);
    const Rect pixels = [&] {
        for (const x11::ShareableWindow& window : x11::ShareableContent::current().windows)
            if (window.windowID == across.window()) return window.frame;
        return Rect();
    }();
    ASSERT_LT(pixels.minX(), 960);
    ASSERT_GT(pixels.midX(), 960);
    const Point leftPart{800, pixels.midY()}, rightPart{pixels.maxX() - 60, pixels.midY()};
    const auto at = [](Point p) { return std::to_string(std::lround(p.x)) + " " + std::to_string(std::lround(p.y)); };

    struct Part {
        Point pixel;
        double corner;  // the left edge of the monitor it lies on, root pixels
    };
    for (const Part& part : {Part{leftPart, 0}, Part{rightPart, 960}}) {
        const auto running = RunningSelection::start(*selector_, CaptureMode::window);
        ASSERT_TRUE(overlaysUp());
        xdotool("mousemove " + at(part.pixel));
        const OverlayView* hovering = nullptr;
        ASSERT_TRUE(runEventLoopUntil([&] {
            for (QWidget* window : overlays()) {
                const OverlayView* view = static_cast<OverlayWindow*>(window)->view();
                if (view->hoveredWindow && view->hoveredWindow->id == across.window()) hovering = view;
            }
            return hovering != nullptr;
        })) << "not highlighted from " << part.pixel.x;
        EXPECT_EQ(hovering->displayID(), part.corner == 0 ? left_ : right_);
        EXPECT_EQ(hovering->hoveredWindow->frame, points(pixels, part.corner));
        xdotool("click 1");
        ASSERT_TRUE(running->finish());
        ASSERT_TRUE(running->result) << "not picked from " << part.pixel.x;
        EXPECT_EQ(running->result->kind, CaptureTarget::Kind::window(across.window()));
        ASSERT_TRUE(testing::overlaysGone());
    }

    const testing::TemporaryDirectory folder;
    const ResolvedTarget resolved =
        testing::await(ResolvedTarget::resolve({CaptureTarget::Kind::window(across.window()), "across"}));
    const std::shared_ptr<LiveCapture> capture = testing::await(LiveCapture::start(resolved, folder / "w.tamso"));
    ASSERT_TRUE(runEventLoopUntil([&] { return capture->statistics().framesWritten >= 1; }));
    // Each click kept, and the pointer sampled there, before the next.
    for (std::size_t index = 0; const Point part : {leftPart, rightPart}) {
        xdotool("mousemove " + at(part) + " click 1");
        ASSERT_TRUE(runEventLoopUntil([&] {
            const RecordingEvents kept = journaled(folder.path());
            return kept.clicks.size() > index && sampledAt(kept, kept.clicks.back().location);
        })) << "click " << index;
        ++index;
    }
    const Recording recording = testing::await(capture->finish());
    const RecordingEvents& events = recording.events;
    EXPECT_EQ(events.captureRect, points(pixels, 960));
    // Where a stored location lies in the recorded pixels.
    const auto inRecording = [&](Point location) {
        return Point{(location.x - events.captureRect.minX()) * events.pointPixelScale,
                     (location.y - events.captureRect.minY()) * events.pointPixelScale};
    };
    ASSERT_EQ(events.clicks.size(), 2u);
    const Point clicked[] = {leftPart, rightPart};
    for (std::size_t index = 0; index < 2; ++index) {
        const Point lands = inRecording(events.clicks[index].location);
        EXPECT_NEAR(lands.x, std::lround(clicked[index].x) - pixels.minX(), 1e-6) << "click " << index;
        EXPECT_NEAR(lands.y, std::lround(clicked[index].y) - pixels.minY(), 1e-6) << "click " << index;
    }
    for (std::size_t index = 0; index < 2; ++index)
        EXPECT_TRUE(sampledAt(events, events.clicks[index].location)) << "click " << index;
}

// An area dragged over 300 × 200 root pixels from (1060, 100): the pointer reaches the
// application in whole points, so the area is (1010, 50) 150 × 100 points at 2, and
// (1027, 67) 200 × 133 at 1.5, whose 199.5 pixels of height are truncated to 199 and made even
// for the encoder. It records a movie of that pixel size and scale, of pixels dragged over only,
// without this process's windows, and the pointer's positions in the same points as the capture
// rectangle.
TEST_F(ScaledSelectionX11, ADraggedAreaRecordsThePixelsDraggedOver) {
    struct Expected {
        double scale;
        Rect area;
        int width, height;  // the movie's pixels
    };
    const Expected table[] = {{2, Rect(1010, 50, 150, 100), 300, 200}, {1.5, Rect(1027, 67, 200, 133), 300, 198}};
    const auto expected = std::find_if(std::begin(table), std::end(table), [&](const Expected& e) { return e.scale == scale_; });
    ASSERT_NE(expected, std::end(table)) << "no case for the scale " << scale_;
    const Rect area = expected->area;

    const auto running = RunningSelection::start(*selector_, CaptureMode::area);
    ASSERT_TRUE(overlaysUp());
    xdotool("mousemove 1060 100 mousedown 1 mousemove 1200 200 mousemove 1360 300 mouseup 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    ASSERT_TRUE(running->result);
    EXPECT_EQ(running->result->kind, CaptureTarget::Kind::area(right_, area));
    EXPECT_EQ(running->result->name, std::to_string(std::llround(area.width())) + " \u00D7 " +
                                         std::to_string(std::llround(area.height())) + " area");
    ASSERT_TRUE(testing::overlaysGone());

    // Green exactly over the dragged pixels and blue around them; a window of this process in
    // the middle is left out, so green shows there too.
    const std::uint32_t green = 0x00C000;
    testing::PaintedWindow around(Rect(1000, 50, 420, 320), 0x0000C0);
    testing::PaintedWindow dragged(Rect(1060, 100, 300, 200), green);
    testing::PaintedWindow own(Rect(1160, 150, 100, 100), 0xC00000, true, ::getpid());

    const ResolvedTarget resolved = testing::await(ResolvedTarget::resolve(*running->result));
    EXPECT_EQ(resolved.captureRect, area);
    EXPECT_EQ(resolved.sourceRect, Rect(area.minX() - 960, area.minY(), area.width(), area.height()));
    EXPECT_EQ(resolved.filter.pointPixelScale, scale_);

    const testing::TemporaryDirectory folder;
    const std::shared_ptr<LiveCapture> capture = testing::await(LiveCapture::start(resolved, folder / "a.tamso"));
    ASSERT_TRUE(runEventLoopUntil([&] { return capture->statistics().framesWritten >= 1; }));
    xdotool("mousemove 1210 200");  // the middle of the dragged pixels
    const Point middle = points(Point{1210, 200}, 960);
    EXPECT_TRUE(runEventLoopUntil([&] { return sampledAt(journaled(folder.path()), middle); }))
        << "no sample at " << middle.x << "," << middle.y;
    const Recording recording = testing::await(capture->finish());
    EXPECT_EQ(recording.events.captureRect, area);
    EXPECT_EQ(recording.events.pointPixelScale, scale_);
    EXPECT_TRUE(sampledAt(recording.events, middle));

    const std::string movie = "'" + recording.movieURL.string() + "'";
    const int width = expected->width, height = expected->height;
    EXPECT_EQ(shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + movie),
              std::to_string(width) + "," + std::to_string(height));
    const std::filesystem::path frames = folder / "frames.rgb";
    shell("ffmpeg -v error -i " + movie + " -f rawvideo -pix_fmt rgb24 -y '" + frames.string() + "'");
    const std::string decoded = testing::fileContents(frames);
    const std::size_t pixels = std::size_t(width) * height;
    ASSERT_GE(decoded.size(), pixels * 3);
    // Every pixel of the last frame is green, edges and middle alike (HEVC keeps colours close):
    // a frame a pixel off the dragged rectangle has a blue row or column.
    const std::size_t last = decoded.size() - pixels * 3;
    int off = 0;
    int offAtEdges = 0;
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const auto* rgb = reinterpret_cast<const unsigned char*>(&decoded[last + pixel * 3]);
        if (std::abs(rgb[0] - 0) <= 40 && std::abs(rgb[1] - 0xC0) <= 40 && std::abs(rgb[2] - 0) <= 40) continue;
        ++off;
        const std::size_t x = pixel % width, y = pixel / width;
        if (x == 0 || x + 1 == std::size_t(width) || y == 0 || y + 1 == std::size_t(height)) ++offAtEdges;
    }
    EXPECT_LT(off, 300) << off << " of " << pixels << " pixels are not the dragged-over green";
    EXPECT_LT(offAtEdges, 20) << offAtEdges << " pixels at the edges are not the dragged-over green";
}

}  // namespace
}  // namespace tamso
