// The keyboard during a selection, on two monitors of a real X server, on desktops whose window
// managers focus and stack windows each their own way: Tab opens the controls panel above the
// overlays, Escape cancels from anywhere, closing the panel cancels, and the keyboard comes back to
// the selection whatever the window manager or another window does.
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Capture/Selection/TargetSelectionControls.h"
#include "Tamso/Platform/XConnection.h"
#include "SelectionTestSupport.h"
#include "X11TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tamso {
namespace {

using testing::overlays;
using testing::overlaysUp;
using testing::panel;
using testing::RunningSelection;
using testing::runEventLoopUntil;
using testing::shell;
using testing::visibleWindowsNamed;
using testing::xdotool;

class SelectionX11 : public testing::SplitScreenSelectionTest {};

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

TEST_F(SelectionX11, TabOpensTheControlsAndEscapeCancelsEvenFromThePanel) {
    for (const char* tab : {"Tab", "shift+Tab"}) {
        const auto running = RunningSelection::start(*selector_, CaptureMode::display);
        ASSERT_TRUE(overlaysUp());
        // Return does nothing while only the overlays show.
        ASSERT_TRUE(testing::typed("Return", Qt::Key_Return));
        EXPECT_EQ(panel(), nullptr);
        EXPECT_FALSE(running->done);
        xdotool(std::string("key ") + tab);
        ASSERT_TRUE(runEventLoopUntil([] { return panel() && panel()->isActiveWindow(); })) << tab;
        EXPECT_EQ(panel()->windowTitle(), "Choose a display");
        // The panel is above the overlays: what is under the pointer there is the panel.
        EXPECT_TRUE(runEventLoopUntil([] {
            const QWidget* under = QApplication::widgetAt(panel()->geometry().center());
            return under && under->window() == panel();
        }));

        // A second Tab stays inside the panel: it moves the keyboard to the panel's next control.
        const QWidget* focused = QApplication::focusWidget();
        xdotool("key Tab");
        EXPECT_TRUE(runEventLoopUntil([&] {
            const QWidget* now = QApplication::focusWidget();
            return now && now != focused && now->window() == panel();
        }));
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
        // The window manager has dealt with all of it once it answers a later request; the keys
        // that came after the rest reach an overlay, and Tab opens the controls over both.
        testing::windowManagerAnswers();
        EXPECT_TRUE(runEventLoopUntil(anOverlayHasTheKeyboard));
        xdotool("key Tab");
        ASSERT_TRUE(runEventLoopUntil([] { return panel() && panel()->isActiveWindow(); }));
        EXPECT_EQ(overlays().size(), 2u);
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
        // Gone, and its going dealt with, before the next selection: a window manager that
        // hands the focus on as the window goes (KWin) would otherwise do so in its midst.
        opened.close();
        testing::windowManagerAnswers();
    }
    // The panel minimised: the keyboard stays with the selection, Tab brings the panel back and
    // Escape cancels. mutter, IceWM and i3 minimise no utility window.
    const std::string desktop = testing::testDesktop();
    if (desktop == "mutter" || desktop == "icewm" || desktop == "i3") return;
    {
        const auto running = RunningSelection::start(*selector_, CaptureMode::display);
        ASSERT_TRUE(overlaysUp());
        xdotool("key Tab");
        ASSERT_TRUE(runEventLoopUntil([] { return panel() && panel()->isActiveWindow(); }));
        QWidget* shownPanel = panel();
        xdotool("windowminimize " + windowID(shownPanel));
        ASSERT_TRUE(runEventLoopUntil([&] { return isMinimised(shownPanel); }));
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
    // Only the right display's overlay shows the area, converted to view points (y up).
    const auto areas = [&](std::optional<Rect> right) {
        return runEventLoopUntil([&] {
            const std::vector<QWidget*> shown = overlays();
            return std::all_of(shown.begin(), shown.end(), [&](QWidget* window) {
                const auto* view = static_cast<OverlayWindow*>(window)->view();
                return view->area == (view->displayID() == right_ ? right : std::nullopt);
            });
        });
    };
    EXPECT_TRUE(areas(Rect(100, 1080 - 450, 640, 400)));
    model.setWidth(15);  // too narrow: no area anywhere, and Return does nothing
    EXPECT_TRUE(areas(std::nullopt));
    ASSERT_TRUE(testing::typed("Return", Qt::Key_Return));
    EXPECT_FALSE(running->done);

    model.setWidth(16);
    xdotool("key Return");
    ASSERT_TRUE(running->finish());
    EXPECT_EQ(running->result,
              (CaptureTarget{CaptureTarget::Kind::area(right_, Rect(1060, 50, 16, 400)), "16 \u00D7 400 area on tamso-right"}));
}

}  // namespace
}  // namespace tamso
