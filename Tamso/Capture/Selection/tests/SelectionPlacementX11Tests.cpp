// Where the selection overlays lie and what they pick, on two monitors of a real X server, on
// every desktop: each overlay covers its monitor exactly, above the desktop's windows and panels,
// the one under the pointer takes the keyboard, and a click, a hovered window and a dragged area
// are taken from where the pointer really is.
#include "Tamso/Capture/Selection/SystemTargetSelector.h"
#include "Tamso/Platform/XConnection.h"
#include "SelectionTestSupport.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamso {
namespace {

using testing::overlays;
using testing::overlaysGone;
using testing::overlaysUp;
using testing::red;
using testing::RunningSelection;
using testing::runEventLoopUntil;
using testing::screenPixel;
using testing::xdotool;

class SelectionX11 : public testing::SplitScreenSelectionTest {};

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
    // Both listed, front-most first; a click on empty desktop picks nothing, so the selection is
    // still there for the next click.
    const std::vector<SelectableWindow>& windows = selector_->session()->windows();
    ASSERT_GE(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, front.window());
    EXPECT_EQ(windows[1].id, back.window());
    xdotool("mousemove 1500 900 click 1");
    xdotool("mousemove 250 200 click 1");  // where the two overlap
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    EXPECT_EQ(running->result, (CaptureTarget{CaptureTarget::Kind::window(front.window()), "XTerm \u2014 tamso-front"}));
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
    // Too small to pick: cleared, and the selection goes on to the next drag.
    xdotool("mousemove 1100 100 mousedown 1 mousemove 1105 200 mousemove 1110 300 mouseup 1");
    xdotool("mousemove 1060 100 mousedown 1 mousemove 1200 200 mousemove 1360 300 mouseup 1");
    ASSERT_TRUE(running->finish());
    ASSERT_FALSE(running->error);
    EXPECT_EQ(running->result,
              (CaptureTarget{CaptureTarget::Kind::area(right_, Rect(1060, 100, 300, 200)), "300 \u00D7 200 area"}));
}

}  // namespace
}  // namespace tamso
