// A selection and the capture it leads to on a desktop that scales by 2 (the test command sets
// Xft.dpi 192 before the process starts): Qt's points are half the root's pixels, and each
// monitor keeps its top-left corner at the same numbers in both. The pointer is moved and clicked
// in root pixels with xdotool, as a person's hand would.
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "PaintedWindow.h"
#include "SelectionTestSupport.h"
#include "X11TestSupport.h"
#include "support/RecordingFixture.h"

#include <QApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace tamso {

void PrintTo(const CaptureTarget& target, std::ostream* os) { *os << target.encoded(); }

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

std::vector<unsigned char> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

class ScaledSelectionX11 : public testing::SplitScreenSelectionTest {
protected:
    void SetUp() override {
        SplitScreenSelectionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Qt takes the monitors up as screens of ratio 2: the right one is 480 × 540 points
        // with its corner where the root has it.
        ASSERT_TRUE(runEventLoopUntil([] {
            const QList<QScreen*> screens = QGuiApplication::screens();
            return screens.size() == 2 && std::all_of(screens.begin(), screens.end(), [](QScreen* screen) {
                       return screen->devicePixelRatio() == 2 && screen->size() == QSize(480, 540);
                   });
        })) << "the desktop does not scale by 2: is Xft.dpi 192 set?";
    }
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
}

TEST_F(ScaledSelectionX11, AClickOnAWindowPicksThatWindowWhereverItIs) {
    testing::Xterm leftTerm("tamso-scaled-left", "40x10+500+600");
    testing::Xterm rightTerm("tamso-scaled-right", "40x10+1300+300");
    const auto running = RunningSelection::start(*selector_, CaptureMode::window);
    ASSERT_TRUE(overlaysUp());
    // The windows are offered in points: from each monitor's corner, half the root's pixels.
    const x11::ShareableContent content = x11::ShareableContent::current();
    for (const SelectableWindow& offered : selector_->session()->windows()) {
        const auto shown = std::find_if(content.windows.begin(), content.windows.end(),
                                        [&](const auto& w) { return w.windowID == offered.id; });
        ASSERT_NE(shown, content.windows.end());
        const double corner = shown->frame.minX() < 960 ? 0 : 960;
        EXPECT_EQ(offered.frame, Rect(corner + (shown->frame.minX() - corner) / 2, shown->frame.minY() / 2,
                                      shown->frame.width() / 2, shown->frame.height() / 2))
            << offered.name;
    }

    // Inside the right xterm; its root pixels taken for points would lie elsewhere.
    xdotool("mousemove 1400 350 click 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    ASSERT_TRUE(running->result);
    EXPECT_EQ(running->result->kind, CaptureTarget::Kind::window(rightTerm.window()));

    const auto again = RunningSelection::start(*selector_, CaptureMode::window);
    ASSERT_TRUE(overlaysUp());
    xdotool("mousemove 520 620 click 1");
    ASSERT_TRUE(again->finish());
    ASSERT_TRUE(again->result);
    EXPECT_EQ(again->result->kind, CaptureTarget::Kind::window(leftTerm.window()));
}

// An area dragged over 300 × 200 root pixels is 150 × 100 points; it records a movie of 300 × 200
// pixels at pixel scale 2, of exactly the pixels dragged over, without this process's windows,
// and the pointer's positions in the same points as the capture rectangle.
TEST_F(ScaledSelectionX11, ADraggedAreaRecordsThePixelsDraggedOver) {
    const auto running = RunningSelection::start(*selector_, CaptureMode::area);
    ASSERT_TRUE(overlaysUp());
    xdotool("mousemove 1060 100 mousedown 1 mousemove 1200 200 mousemove 1360 300 mouseup 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    ASSERT_TRUE(running->result);
    EXPECT_EQ(running->result->kind, CaptureTarget::Kind::area(right_, Rect(1010, 50, 150, 100)));
    EXPECT_EQ(running->result->name, "150 \u00D7 100 area");
    ASSERT_TRUE(testing::overlaysGone());

    // Green exactly over the dragged pixels and blue around them; a window of this process in
    // the middle is left out, so green shows there too.
    const std::uint32_t green = 0x00C000;
    testing::PaintedWindow around(Rect(1000, 50, 420, 320), 0x0000C0);
    testing::PaintedWindow dragged(Rect(1060, 100, 300, 200), green);
    testing::PaintedWindow own(Rect(1160, 150, 100, 100), 0xC00000, true, ::getpid());

    const ResolvedTarget resolved = testing::await(ResolvedTarget::resolve(*running->result));
    EXPECT_EQ(resolved.captureRect, Rect(1010, 50, 150, 100));
    EXPECT_EQ(resolved.sourceRect, Rect(50, 50, 150, 100));
    EXPECT_EQ(resolved.filter.pointPixelScale, 2);

    const testing::TemporaryDirectory folder;
    const std::shared_ptr<LiveCapture> capture = testing::await(LiveCapture::start(resolved, folder / "a.tamso"));
    ASSERT_TRUE(runEventLoopUntil([&] { return capture->statistics().framesWritten >= 1; }));
    xdotool("mousemove 1210 200");  // the middle of the area: 75 × 50 points in
    testing::spin(300);             // the pointer is sampled every 8 ms
    const Recording recording = testing::await(capture->finish());
    EXPECT_EQ(recording.events.captureRect, Rect(1010, 50, 150, 100));
    EXPECT_EQ(recording.events.pointPixelScale, 2);
    const auto& samples = recording.events.cursorSamples;
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(),
                            [](const auto& sample) { return sample.location == Point{1085, 100}; }));

    const std::string movie = "'" + recording.movieURL.string() + "'";
    EXPECT_EQ(shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + movie),
              "300,200");
    const std::filesystem::path frames = folder / "frames.rgb";
    shell("ffmpeg -v error -i " + movie + " -f rawvideo -pix_fmt rgb24 -y '" + frames.string() + "'");
    const std::vector<unsigned char> decoded = readFile(frames);
    const std::size_t frameBytes = 300 * 200 * 3;
    ASSERT_GE(decoded.size(), frameBytes);
    // Every pixel of the last frame is green, edges and middle alike (HEVC keeps colours close).
    const std::size_t last = decoded.size() - frameBytes;
    int off = 0;
    for (std::size_t pixel = 0; pixel < 300 * 200; ++pixel) {
        const unsigned char* rgb = &decoded[last + pixel * 3];
        if (std::abs(rgb[0] - 0) > 40 || std::abs(rgb[1] - 0xC0) > 40 || std::abs(rgb[2] - 0) > 40) ++off;
    }
    EXPECT_LT(off, 300) << off << " of 60000 pixels are not the dragged-over green";
}

}  // namespace
}  // namespace tamso
