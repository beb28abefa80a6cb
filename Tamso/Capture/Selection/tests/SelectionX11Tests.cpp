// A selection as the user meets it on two monitors of a real X server: the selector's
// cancellation and supersession, the window list it starts from, and the desktop through the
// overlays with a compositing manager and without. Where the overlays lie and what they pick, and
// the keys and the controls panel, have tests of their own, on more desktops.
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "PaintedWindow.h"
#include "SelectionTestSupport.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tamso {
namespace {

using testing::overlays;
using testing::overlaysGone;
using testing::overlaysUp;
using testing::panel;
using testing::red;
using testing::RunningSelection;
using testing::screenPixel;
using testing::runEventLoopUntil;
using testing::shell;
using testing::spin;
using testing::visibleWindowsNamed;
using testing::xdotool;

template <typename Error>
bool failedWith(const RunningSelection& running) {
    if (!running.error) return false;
    try {
        std::rethrow_exception(running.error);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

// White over the whole screen, under the overlays, standing for the desktop: another client's
// windows, as the application's own windows show above the overlays, and one per monitor, as
// XFCE's compositor stops compositing while a window no window manager manages covers the whole
// screen.
class WhiteDesktop {
public:
    // Under every other window.
    void lower() {
        left_.lower();
        right_.lower();
    }

private:
    testing::PaintedWindow left_{Rect(0, 0, 960, 1080), 0xFFFFFF};
    testing::PaintedWindow right_{Rect(960, 0, 960, 1080), 0xFFFFFF};
};

class SelectionX11 : public testing::SplitScreenSelectionTest {};





TEST_F(SelectionX11, WindowModeWithoutPickableWindowsFailsBeforeAnyOverlayShows) {
    // The desktop's own window is no window to pick.
    testing::Xterm desktop("tamso-desktop", "60x20+100+100");
    shell("xprop -id " + std::to_string(desktop.window()) +
          " -f _NET_WM_WINDOW_TYPE 32a -set _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_DESKTOP");
    bool overlaySeen = false;
    const auto running = RunningSelection::start(*selector_, CaptureMode::window);
    ASSERT_TRUE(runEventLoopUntil([&] {
        overlaySeen = overlaySeen || !overlays().empty();
        return running->done;
    }));
    EXPECT_TRUE(failedWith<CaptureFailure>(*running));
    try {
        std::rethrow_exception(running->error);
    } catch (const CaptureFailure& failure) {
        EXPECT_EQ(failure, CaptureFailure::noWindows());
    } catch (...) {
    }
    EXPECT_FALSE(overlaySeen);
}

TEST_F(SelectionX11, ANewerCallEndsTheRunningSelection) {
    // While its overlays are up: the older call returns none.
    const auto first = RunningSelection::start(*selector_, CaptureMode::display);
    ASSERT_TRUE(overlaysUp());
    const auto second = RunningSelection::start(*selector_, CaptureMode::area);
    ASSERT_TRUE(first->finish());
    EXPECT_FALSE(first->error);
    EXPECT_EQ(first->result, std::nullopt);
    ASSERT_TRUE(overlaysUp());
    EXPECT_EQ(selector_->session()->mode(), CaptureMode::area);

    // While the older call still lists windows: it fails with the cancellation error.
    testing::Xterm term("tamso-listed", "60x20+100+100");
    const auto listing = RunningSelection::start(*selector_, CaptureMode::window);
    const auto newest = RunningSelection::start(*selector_, CaptureMode::display);
    ASSERT_TRUE(second->finish());
    EXPECT_EQ(second->result, std::nullopt);
    ASSERT_TRUE(listing->finish());
    EXPECT_TRUE(failedWith<CancellationError>(*listing));
    ASSERT_TRUE(overlaysUp());
    EXPECT_EQ(selector_->session()->mode(), CaptureMode::display);

    // Right after another ended: without a compositing manager the older call still waits for the
    // screen under the overlays it took down to repaint, and fails with the cancellation error;
    // with one nothing is pictured, so its overlays are up and it returns none.
    const auto waiting = RunningSelection::start(*selector_, CaptureMode::area);
    const auto latest = RunningSelection::start(*selector_, CaptureMode::display);
    ASSERT_TRUE(newest->finish());
    ASSERT_TRUE(waiting->finish());
    if (OverlayWindow::isCompositing()) {
        EXPECT_FALSE(waiting->error);
        EXPECT_EQ(waiting->result, std::nullopt);
    } else {
        EXPECT_TRUE(failedWith<CancellationError>(*waiting));
    }
    ASSERT_TRUE(overlaysUp());
    EXPECT_EQ(selector_->session()->mode(), CaptureMode::display);

    xdotool("key Escape");
    ASSERT_TRUE(latest->finish());
    EXPECT_FALSE(latest->error);
    EXPECT_EQ(latest->result, std::nullopt);
    EXPECT_TRUE(overlaysGone());
}

TEST_F(SelectionX11, CancellingTheTaskClosesEverythingAndFailsEvenAfterAPick) {
    const auto running = RunningSelection::start(*selector_, CaptureMode::display);
    ASSERT_TRUE(overlaysUp());
    xdotool("key Tab");
    ASSERT_TRUE(runEventLoopUntil([] { return panel() != nullptr; }));
    running->stop.request_stop();
    ASSERT_TRUE(running->finish());
    EXPECT_TRUE(failedWith<CancellationError>(*running));
    EXPECT_TRUE(overlaysGone());

    // A target delivered in the same turn as the cancellation does not count.
    const auto picked = RunningSelection::start(*selector_, CaptureMode::display);
    ASSERT_TRUE(overlaysUp());
    selector_->session()->end(CaptureTarget{CaptureTarget::Kind::display(left_), "tamso-left"});
    picked->stop.request_stop();
    ASSERT_TRUE(picked->finish());
    EXPECT_TRUE(failedWith<CancellationError>(*picked));
}





// The screen shows the desktop through the area and dimmed around it, whether a compositing
// manager blends the translucent overlay or the overlay paints a picture of the desktop itself.
TEST_F(SelectionX11, TheDesktopShowsThroughTheHoleAndDimmedAroundIt) {
    WhiteDesktop desktop;
    ASSERT_TRUE(runEventLoopUntil([] { return red(screenPixel(50, 50)) == 255; }));
    const CaptureTarget current{CaptureTarget::Kind::area(left_, Rect(100, 100, 400, 300)), "area"};
    // A desktop that composites windows itself, and one without, then with a compositing manager.
    const bool composites = OverlayWindow::isCompositing();
    for (const bool compositing : composites ? std::vector{true} : std::vector{false, true}) {
        std::optional<testing::ChildProcess> compositor;
        if (compositing && !composites) {
            compositor.emplace(std::vector<std::string>{"xcompmgr"});
            ASSERT_TRUE(runEventLoopUntil([] { return OverlayWindow::isCompositing(); }));
        }
        xdotool("mousemove 1500 900");
        const auto running = RunningSelection::start(*selector_, CaptureMode::area, current);
        ASSERT_TRUE(overlaysUp());
        const bool translucent = overlays().front()->testAttribute(Qt::WA_TranslucentBackground);
        EXPECT_EQ(translucent, compositing);
        // Inside the hole white; outside it white under black at 0.35.
        EXPECT_TRUE(runEventLoopUntil([] { return red(screenPixel(300, 250)) == 255 && std::abs(red(screenPixel(50, 50)) - 166) <= 2; }))
            << "compositing " << compositing << ": inside " << std::hex << screenPixel(300, 250) << ", outside "
            << screenPixel(50, 50);
        xdotool("key Escape");
        ASSERT_TRUE(running->finish());
        EXPECT_TRUE(overlaysGone());
    }
}

// Without a compositing manager a selection started right after another pictures the desktop,
// not the overlays of the one before, still on the screen as it starts: after Escape, and when
// it ends the running one.
TEST_F(SelectionX11, ASelectionRightAfterAnotherPicturesTheDesktopWithoutTheOldOverlays) {
    if (OverlayWindow::isCompositing()) GTEST_SKIP() << "the desktop composites windows: the overlays picture nothing";
    WhiteDesktop desktop;
    ASSERT_TRUE(runEventLoopUntil([] { return red(screenPixel(50, 50)) == 255; }));
    xdotool("mousemove 1500 900");
    // Each hole elsewhere, so the old overlays' dimming would show in the new one.
    const auto areaAt = [](std::uint32_t display, const Rect& rect) {
        return CaptureTarget{CaptureTarget::Kind::area(display, rect), "area"};
    };
    const auto showsItsHoleAt = [](int x, int y) {
        return runEventLoopUntil([&] {
            return red(screenPixel(x, y)) == 255 && std::abs(red(screenPixel(50, 50)) - 166) <= 2 &&
                   std::abs(red(screenPixel(1500, 500)) - 166) <= 2;
        }) ? ::testing::AssertionSuccess()
           : ::testing::AssertionFailure() << "red in the hole " << red(screenPixel(x, y)) << ", outside it "
                                           << red(screenPixel(50, 50)) << " and " << red(screenPixel(1500, 500));
    };

    const auto first = RunningSelection::start(*selector_, CaptureMode::area, areaAt(left_, Rect(100, 100, 400, 300)));
    ASSERT_TRUE(overlaysUp());
    ASSERT_TRUE(showsItsHoleAt(300, 250));
    xdotool("key Escape");
    ASSERT_TRUE(first->finish());

    const auto second = RunningSelection::start(*selector_, CaptureMode::area, areaAt(left_, Rect(600, 500, 300, 200)));
    ASSERT_TRUE(overlaysUp());
    EXPECT_TRUE(showsItsHoleAt(700, 600)) << "after Escape";

    const auto third = RunningSelection::start(*selector_, CaptureMode::area, areaAt(right_, Rect(1000, 200, 300, 200)));
    ASSERT_TRUE(second->finish());
    ASSERT_TRUE(overlaysUp());
    EXPECT_TRUE(showsItsHoleAt(1100, 300)) << "ending the running one";
    xdotool("key Escape");
    ASSERT_TRUE(third->finish());
    EXPECT_TRUE(overlaysGone());
}

}  // namespace
}  // namespace tamso
