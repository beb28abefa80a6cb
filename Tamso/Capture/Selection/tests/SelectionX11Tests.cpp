// A selection as the user meets it: overlays on two monitors of a real X server, clicks, drags and
// keys sent with xdotool, the controls panel, and the selector's cancellation and supersession.
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Capture/Selection/TargetSelectionControls.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "PaintedWindow.h"
#include "SelectionTestSupport.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tamso {

void PrintTo(const CaptureTarget& target, std::ostream* os) { *os << target.encoded(); }

namespace {

using testing::overlays;
using testing::overlaysGone;
using testing::overlaysUp;
using testing::panel;
using testing::RunningSelection;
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

// The root window's colour at a point, as the screen shows it.
std::uint32_t screenPixel(int x, int y) {
    const x11::Connection connection;
    auto image = x11::adopt(xcb_get_image_reply(
        connection.get(),
        xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(), std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
        nullptr));
    if (!image) throw std::runtime_error("no image");
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(image.get()), 4);
    return pixel & 0xFFFFFF;
}

int red(std::uint32_t pixel) { return int(pixel >> 16 & 0xFF); }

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

TEST_F(SelectionX11, TheOverlayUnderThePointerHasTheKeyboardAndAClickPicksItsDisplay) {
    xdotool("mousemove 1400 500");
    const auto running = RunningSelection::start(*selector_, CaptureMode::display);
    ASSERT_TRUE(overlaysUp());
    auto* key = QApplication::activeWindow();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->objectName(), "TamsoTargetOverlay");
    EXPECT_EQ(key->geometry(), QRect(960, 0, 960, 1080));
    // Each overlay covers its monitor exactly, where the server has it, and is what the screen
    // shows to the monitor's edges: above every window of the desktop, its panels too.
    for (QWidget* window : overlays()) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        const Rect monitor = static_cast<OverlayWindow*>(window)->view()->displayID() == left_ ? Rect(0, 0, 960, 1080)
                                                                                             : Rect(960, 0, 960, 1080);
        EXPECT_EQ(testing::serverGeometry(id), monitor);
        for (const Point corner : {Point{monitor.minX(), monitor.minY()}, Point{monitor.maxX() - 1, monitor.minY()},
                                   Point{monitor.minX(), monitor.maxY() - 1}, Point{monitor.maxX() - 1, monitor.maxY() - 1}})
            EXPECT_EQ(testing::topLevelAt(int(corner.x), int(corner.y)), id) << "at " << corner.x << "," << corner.y;
    }

    xdotool("mousemove 300 400 click 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    EXPECT_EQ(running->result, (CaptureTarget{CaptureTarget::Kind::display(left_), "tamso-left"}));
    EXPECT_TRUE(overlaysGone());
    EXPECT_EQ(selector_->session(), nullptr);
}

TEST_F(SelectionX11, AClickInWindowModePicksTheFrontMostWindowUnderThePointer) {
    testing::Xterm back("tamso-back", "60x20+100+100");
    testing::Xterm front("tamso-front", "60x20+200+150");
    testing::floatAt(back, 100, 100);
    testing::floatAt(front, 200, 150);
    xdotool("windowactivate --sync " + std::to_string(front.window()));
    const auto running = RunningSelection::start(*selector_, CaptureMode::window);
    ASSERT_TRUE(overlaysUp());
    // Both listed, front-most first; clicks on empty desktop pick nothing.
    const std::vector<SelectableWindow>& windows = selector_->session()->windows();
    ASSERT_GE(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, front.window());
    EXPECT_EQ(windows[1].id, back.window());
    xdotool("mousemove 1500 900 click 1");
    spin(200);
    EXPECT_FALSE(running->done);

    xdotool("mousemove 250 200 click 1");  // where the two overlap
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    EXPECT_EQ(running->result, (CaptureTarget{CaptureTarget::Kind::window(front.window()), "XTerm \u2014 tamso-front"}));
}

// Runs the event loop until `shown` holds for what the screen shows. mutter's compositor on this X
// server at times shows an overlay's frame only once the next one comes, as further pointer
// movement brings it: the views draw again while the test waits.
template <typename Shown>
bool untilScreenShows(Shown shown) {
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    return runEventLoopUntil([&] {
        if (sinceDrawn.elapsed() > 500) {
            for (QWidget* overlay : overlays()) static_cast<OverlayWindow*>(overlay)->view()->update();
            sinceDrawn.restart();
        }
        return shown();
    });
}

// The hovered window's highlight lies exactly over the window: while the pointer is on it, its
// client shows as it did before the selection, to its top and bottom edges, while just beside its
// frame, above, below and on either side, it is as dim as without the highlight. One a panel's
// height off (27 points on XFCE) leaves an edge of the client dimmed or clears a strip beside it.
TEST_F(SelectionX11, TheHoveredWindowIsHighlightedWhereItIs) {
    testing::Xterm behind("tamso-behind", "100x40+300+250");
    testing::floatAt(behind, 300, 250);
    testing::Xterm term("tamso-hovered", "40x10+500+400");
    testing::floatAt(term, 500, 400);
    xdotool("windowactivate --sync " + std::to_string(term.window()));
    const std::optional<Rect> client = testing::serverGeometry(term.window());
    const std::optional<Rect> frame = testing::serverGeometry(testing::topLevelOf(term.window()));
    ASSERT_TRUE(client && frame);
    // Away from the client's text, which starts at its top left, from the highlight's rounded
    // corners and from the caption centred under the frame.
    const std::vector<Point> inside{{client->maxX() - 12, client->minY() + 3}, {client->minX() + 12, client->maxY() - 3}};
    const std::vector<Point> beside{{frame->maxX() - 12, frame->minY() - 6}, {frame->minX() + 12, frame->maxY() + 6},
                                    {frame->minX() - 6, frame->midY()}, {frame->maxX() + 6, frame->midY()}};
    const auto levels = [](const std::vector<Point>& points) {
        std::vector<int> values;
        for (const Point p : points) values.push_back(red(screenPixel(int(p.x), int(p.y))));
        return values;
    };
    const auto near = [](const std::vector<int>& a, const std::vector<int>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), [](int x, int y) { return std::abs(x - y) <= 2; });
    };
    const std::vector<int> clear = levels(inside);
    // Black at 0.28 over white: the windows' clients where the overlays show.
    const std::vector<int> dimmedClient(inside.size(), 184);
    const std::optional<Rect> behindClient = testing::serverGeometry(behind.window());
    ASSERT_TRUE(behindClient);
    const std::vector<Point> far{{behindClient->minX() + 30, behindClient->maxY() - 30}};
    const std::vector<int> dimmedFar{184};

    const auto running = RunningSelection::start(*selector_, CaptureMode::window);
    ASSERT_TRUE(overlaysUp());
    xdotool("mousemove " + std::to_string(int(client->midX())) + " " + std::to_string(int(client->midY())));
    std::vector<int> hovered;
    EXPECT_TRUE(untilScreenShows([&] {
        hovered = levels(beside);
        return near(levels(far), dimmedFar) && near(levels(inside), clear);
    })) << "inside " << ::testing::PrintToString(levels(inside)) << " for " << ::testing::PrintToString(clear);
    xdotool("mousemove 1500 900");
    // Beside the frame no brighter than without the highlight (KWin's shadows around the window
    // show darker through the dimming while the window shows through its hole).
    EXPECT_TRUE(untilScreenShows([&] {
        const std::vector<int> now = levels(beside);
        return near(levels(far), dimmedFar) && near(levels(inside), dimmedClient) &&
               std::equal(hovered.begin(), hovered.end(), now.begin(), [](int was, int is) { return was <= is + 2; });
    }))
        << "inside " << ::testing::PrintToString(levels(inside)) << ", beside " << ::testing::PrintToString(levels(beside))
        << " for " << ::testing::PrintToString(hovered) << " while hovered";
    xdotool("key Escape");
    EXPECT_TRUE(testing::endsWithNone(*running));
}

TEST_F(SelectionX11, ADraggedAreaIsPickedInGlobalPointsOnItsDisplay) {
    const auto running = RunningSelection::start(*selector_, CaptureMode::area);
    ASSERT_TRUE(overlaysUp());
    // Too small to pick: cleared, and the selection goes on.
    xdotool("mousemove 1100 100 mousedown 1 mousemove 1105 200 mousemove 1110 300 mouseup 1");
    spin(200);
    EXPECT_FALSE(running->done);

    xdotool("mousemove 1060 100 mousedown 1 mousemove 1200 200 mousemove 1360 300 mouseup 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    EXPECT_EQ(running->result,
              (CaptureTarget{CaptureTarget::Kind::area(right_, Rect(1060, 100, 300, 200)), "300 \u00D7 200 area"}));
}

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

TEST_F(SelectionX11, TabOpensTheControlsAndEscapeCancelsEvenFromThePanel) {
    for (const char* tab : {"Tab", "shift+Tab"}) {
        const auto running = RunningSelection::start(*selector_, CaptureMode::display);
        ASSERT_TRUE(overlaysUp());
        // Return does nothing while only the overlays show.
        xdotool("key Return");
        spin(150);
        EXPECT_EQ(panel(), nullptr);
        xdotool(std::string("key ") + tab);
        ASSERT_TRUE(runEventLoopUntil([] { return panel() && panel()->isActiveWindow(); })) << tab;
        EXPECT_EQ(panel()->windowTitle(), "Choose a display");
        // The panel is above the overlays: what is under the pointer there is the panel.
        EXPECT_TRUE(runEventLoopUntil([] {
            const QWidget* under = QApplication::widgetAt(panel()->geometry().center());
            return under && under->window() == panel();
        }));

        // A second Tab stays inside the panel.
        xdotool("key Tab");
        spin(150);
        EXPECT_EQ(visibleWindowsNamed("TamsoTargetSelection").size(), 1u);
        EXPECT_FALSE(running->done);

        xdotool("key Escape");
        ASSERT_TRUE(testing::endsWithNone(*running));
    }
}

TEST_F(SelectionX11, ClosingThePanelCancelsTheSelection) {
    const auto running = RunningSelection::start(*selector_, CaptureMode::area);
    ASSERT_TRUE(overlaysUp());
    xdotool("key Tab");
    ASSERT_TRUE(runEventLoopUntil([] { return panel() && panel()->isActiveWindow(); }));
    shell("wmctrl -i -c " + std::to_string(panel()->winId()));  // the window manager's close
    ASSERT_TRUE(testing::endsWithNone(*running));
}

std::string windowID(const QWidget* window) { return std::to_string(window->winId()); }

// Asks `window` to close, as a window manager does (WM_DELETE_WINDOW).
void askToClose(const QWidget* window) {
    const x11::Connection connection;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = connection.atom("WM_PROTOCOLS");
    message.data.data32[0] = connection.atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection.get(), 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
}

// Whether the window manager has minimised `window` (its ICCCM state is iconic).
bool isMinimised(const QWidget* window) {
    return shell("xprop -id " + windowID(window) + " WM_STATE").find("Iconic") != std::string::npos;
}

// Whether the server gives the keyboard to an overlay, and Qt knows it.
bool anOverlayHasTheKeyboard() {
    const x11::Connection connection;
    auto focus = x11::adopt(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    const std::vector<QWidget*> shown = overlays();
    return focus && std::any_of(shown.begin(), shown.end(), [&](QWidget* w) { return w->winId() == focus->focus; }) &&
           QApplication::activeWindow() && QApplication::activeWindow()->objectName() == "TamsoTargetOverlay";
}

TEST_F(SelectionX11, WhateverTheWindowManagerOrAnotherWindowDoesTheOverlaysStayAndEscapeCancels) {
    // Asked to close or minimise, by the window manager's means or directly, the overlays stay up
    // and keep the keyboard.
    {
        const auto running = RunningSelection::start(*selector_, CaptureMode::display);
        ASSERT_TRUE(overlaysUp());
        xdotool("key alt+F4");
        for (QWidget* overlay : overlays()) {
            shell("wmctrl -i -c " + windowID(overlay));
            xdotool("windowminimize " + windowID(overlay));
            askToClose(overlay);
        }
        spin(300);
        EXPECT_EQ(overlays().size(), 2u);
        EXPECT_TRUE(anOverlayHasTheKeyboard());
        EXPECT_FALSE(running->done);
        xdotool("key Escape");
        ASSERT_TRUE(testing::endsWithNone(*running));
    }
    // A window that opens takes the keyboard: it comes back to the selection.
    {
        const auto running = RunningSelection::start(*selector_, CaptureMode::area);
        ASSERT_TRUE(overlaysUp());
        testing::Xterm opened("tamso-opened", "40x10+100+100");
        xdotool("windowactivate --sync " + std::to_string(opened.window()));
        ASSERT_TRUE(runEventLoopUntil(anOverlayHasTheKeyboard));
        xdotool("key Escape");
        ASSERT_TRUE(testing::endsWithNone(*running));
    }
    // The panel minimised: the keyboard stays with the selection, Tab brings the panel back and
    // Escape cancels. Some window managers (mutter, IceWM, i3) keep a utility window on screen.
    {
        const auto running = RunningSelection::start(*selector_, CaptureMode::display);
        ASSERT_TRUE(overlaysUp());
        xdotool("key Tab");
        ASSERT_TRUE(runEventLoopUntil([] { return panel() && panel()->isActiveWindow(); }));
        QWidget* shownPanel = panel();
        xdotool("windowminimize --sync " + windowID(shownPanel));
        if (!isMinimised(shownPanel)) {
            xdotool("key Escape");
            ASSERT_TRUE(testing::endsWithNone(*running));
            return;
        }
        ASSERT_TRUE(runEventLoopUntil(anOverlayHasTheKeyboard));
        xdotool("key Tab");
        ASSERT_TRUE(runEventLoopUntil([] { return panel() && panel()->isActiveWindow(); }));
        xdotool("key Escape");
        ASSERT_TRUE(testing::endsWithNone(*running));
    }
}

TEST_F(SelectionX11, ThePanelsAreaShowsOnTheOverlaysAndReturnUsesIt) {
    const auto running = RunningSelection::start(*selector_, CaptureMode::area);
    ASSERT_TRUE(overlaysUp());
    xdotool("key Tab");
    ASSERT_TRUE(runEventLoopUntil([] { return panel() && panel()->isActiveWindow(); }));
    TargetSelectionModel& model = selector_->session()->selection();
    model.setSelectedID(right_);
    model.setX(100);
    model.setY(50);
    spin(50);
    // Only the right display's overlay shows the area, converted to view points (y up).
    for (QWidget* window : overlays()) {
        const auto* view = static_cast<OverlayWindow*>(window)->view();
        if (view->displayID() == right_)
            EXPECT_EQ(view->area, Rect(100, 1080 - 450, 640, 400));
        else
            EXPECT_EQ(view->area, std::nullopt);
    }
    model.setWidth(15);  // too narrow: no area anywhere, and Return does nothing
    spin(50);
    for (QWidget* window : overlays()) EXPECT_EQ(static_cast<OverlayWindow*>(window)->view()->area, std::nullopt);
    xdotool("key Return");
    spin(150);
    EXPECT_FALSE(running->done);

    model.setWidth(16);
    xdotool("key Return");
    ASSERT_TRUE(running->finish());
    EXPECT_EQ(running->result,
              (CaptureTarget{CaptureTarget::Kind::area(right_, Rect(1060, 50, 16, 400)), "16 \u00D7 400 area on tamso-right"}));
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
