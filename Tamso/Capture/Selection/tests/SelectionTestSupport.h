#pragma once

// What the selection tests on a real X server share: a selection running in the background of
// the test's event loop, the overlay and panel windows it shows, and xdotool.
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "Tamso/TestSupport/Desktop.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace tamso {

// A target as the test's messages show it: its JSON.
inline void PrintTo(const CaptureTarget& target, std::ostream* os) { *os << target.encoded(); }

}  // namespace tamso

namespace tamso::testing {

// One selectTarget call running in the background of the test's event loop.
struct RunningSelection {
    std::stop_source stop;
    bool done = false;
    std::optional<CaptureTarget> result;
    std::exception_ptr error;

    static std::shared_ptr<RunningSelection> start(SystemTargetSelector& selector, CaptureMode mode,
                                                   std::optional<CaptureTarget> current = std::nullopt) {
        auto running = std::make_shared<RunningSelection>();
        [](std::shared_ptr<RunningSelection> self, QCoro::Task<std::optional<CaptureTarget>> task) -> QCoro::Task<> {
            try {
                self->result = co_await std::move(task);
            } catch (...) {
                self->error = std::current_exception();
            }
            self->done = true;
        }(running, selector.selectTarget(mode, std::move(current), running->stop.get_token()));
        return running;
    }

    bool finish() { return runEventLoopUntil([&] { return done; }, 20000); }
};

inline std::vector<QWidget*> visibleWindowsNamed(const char* name) {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible()) found.push_back(widget);
    return found;
}
inline std::vector<QWidget*> overlays() { return visibleWindowsNamed("TamsoTargetOverlay"); }
inline QWidget* panel() {
    const std::vector<QWidget*> found = visibleWindowsNamed("TamsoTargetSelection");
    return found.empty() ? nullptr : found.front();
}

// Waits until the overlays of every display are on screen and one of them has the keyboard.
inline bool overlaysUp(std::size_t count = 2) {
    return runEventLoopUntil([&] {
        const std::vector<QWidget*> shown = overlays();
        return shown.size() == count &&
               std::all_of(shown.begin(), shown.end(),
                           [](QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); }) &&
               QApplication::activeWindow() != nullptr;
    });
}

inline bool overlaysGone() {
    return runEventLoopUntil([] { return overlays().empty() && panel() == nullptr; });
}

inline void xdotool(const std::string& arguments) { shell("xdotool " + arguments); }

// Types `key` (xdotool's name for `qtKey`) and waits until the application has had its release,
// which comes after the press: what the press does has been done, and what it left for a later
// turn of the event loop too.
inline bool typed(const std::string& key, Qt::Key qtKey) {
    class ReleaseWatch : public QObject {
    public:
        explicit ReleaseWatch(Qt::Key key) : key_(key) {}
        bool released = false;

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == key_) released = true;
            return false;
        }

    private:
        Qt::Key key_;
    } watch(qtKey);
    QCoreApplication::instance()->installEventFilter(&watch);
    xdotool("key " + key);
    const bool released = runEventLoopUntil([&] { return watch.released; });
    QCoreApplication::instance()->removeEventFilter(&watch);
    bool later = false;
    postToMainThread([&later] { later = true; });
    return released && runEventLoopUntil([&] { return later; });
}

// The root window's colour at a point, as the screen shows it, 0xRRGGBB.
inline std::uint32_t screenPixel(int x, int y) {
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

inline int red(std::uint32_t pixel) { return int(pixel >> 16 & 0xFF); }

// Where the server has `window`, inside its border, in root pixels; none when it is gone.
inline std::optional<Rect> serverGeometry(xcb_window_t window) {
    const x11::Connection connection;
    xcb_connection_t* c = connection.get();
    auto geometry = x11::adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    auto place = x11::adopt(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, connection.root(), 0, 0), nullptr));
    if (!geometry || !place) return std::nullopt;
    return Rect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

// The child of the root that holds `window`: itself, or the window manager's frame around it.
inline xcb_window_t topLevelOf(xcb_window_t window) {
    const x11::Connection connection;
    for (;;) {
        auto tree = x11::adopt(xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), window), nullptr));
        if (!tree || tree->parent == tree->root) return window;
        window = tree->parent;
    }
}

// The top-level window the screen shows at the root pixel (x, y), as the server finds the
// pointer's window there: shapes and input shapes count.
inline xcb_window_t topLevelAt(int x, int y) {
    const x11::Connection connection;
    auto place = x11::adopt(xcb_translate_coordinates_reply(
        connection.get(),
        xcb_translate_coordinates(connection.get(), connection.root(), connection.root(), std::int16_t(x), std::int16_t(y)),
        nullptr));
    return place ? place->child : xcb_window_t(XCB_WINDOW_NONE);
}

// A tiling window manager (i3) places every window side by side, wherever it asked to be: there
// the test's window floats and is moved where the test needs it, its frame's corner at (x, y).
inline void floatAt(const Xterm& term, int x, int y) {
    if (testDesktop() != "i3") return;
    shell("i3-msg -q '[id=" + std::to_string(term.window()) + "] floating enable, move position " + std::to_string(x) +
          " px " + std::to_string(y) + " px'");
    runEventLoopUntil([&] {
        const std::optional<Rect> frame = serverGeometry(topLevelOf(term.window()));
        return frame && frame->minX() == x && frame->minY() == y;
    });
}

// Waits for `running` to end and checks that it ended with no target, no error and no overlay
// left on screen.
inline ::testing::AssertionResult endsWithNone(RunningSelection& running) {
    if (!running.finish()) return ::testing::AssertionFailure() << "the selection did not end";
    if (running.error) return ::testing::AssertionFailure() << "the selection failed";
    if (running.result) return ::testing::AssertionFailure() << "the selection picked a target";
    if (!overlaysGone()) return ::testing::AssertionFailure() << "overlays are still on screen";
    return ::testing::AssertionSuccess();
}

// Two monitors side by side in place of the whole screen, each 960 root pixels wide, and a
// selector whose running selection, if any, ends with the test.
class SplitScreenSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is unset)";
        split_.emplace("960/254x1080/286+0+0", "960/254x1080/286+960+0");
        for (const x11::ShareableDisplay& display : x11::ShareableContent::current().displays) {
            if (display.name == "tamso-left") left_ = display.displayID;
            if (display.name == "tamso-right") right_ = display.displayID;
        }
        ASSERT_NE(left_, 0u);
        ASSERT_NE(right_, 0u);
        // The application, like the desktop, has taken the monitors up.
        ASSERT_TRUE(runEventLoopUntil([] { return QGuiApplication::screens().size() == 2; }));
        selector_ = std::make_shared<SystemTargetSelector>();
    }

    void TearDown() override {
        if (selector_ && selector_->session()) selector_->session()->end(std::nullopt);
        overlaysGone();
    }

    std::optional<SplitScreen> split_;
    std::uint32_t left_ = 0;
    std::uint32_t right_ = 0;
    std::shared_ptr<SystemTargetSelector> selector_;
};

}  // namespace tamso::testing
