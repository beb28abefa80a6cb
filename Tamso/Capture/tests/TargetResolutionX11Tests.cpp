// Target resolution and the default target against the real X server: windows listed by the
// window manager, virtual monitors defined with xrandr, the pointer moved with xdotool.
#include "EventLoop.h"
#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tamso {
namespace {

using testing::clientRect;
using testing::runEventLoopUntil;
using testing::shell;
using testing::SplitScreen;
using testing::Xterm;
using TargetError = ResolvedTarget::TargetError;

const x11::ShareableDisplay& displayNamed(const x11::ShareableContent& content, const std::string& name) {
    const auto found = std::find_if(content.displays.begin(), content.displays.end(),
                                    [&](const x11::ShareableDisplay& display) { return display.name == name; });
    if (found == content.displays.end()) throw std::runtime_error("no display " + name);
    return *found;
}

// Whether the window manager has minimised `window`, by what it publishes on the window.
bool isMinimized(std::uint32_t window) {
    const std::string state = shell("xprop -id " + std::to_string(window) + " WM_STATE _NET_WM_STATE");
    return state.find("Iconic") != std::string::npos && state.find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

TEST(TargetResolutionX11, ListsWindowsFrontMostFirstWithTheirFrames) {
    SKIP_WITHOUT_DISPLAY();
    Xterm back("tamso-back", "40x10+50+60");
    Xterm front("tamso-front", "40x10+300+60");
    shell("xdotool windowactivate --sync " + std::to_string(front.window()));
    // xdotool's --sync does not wait for a minimise: wait for the window manager to have done it.
    shell("xdotool windowminimize " + std::to_string(back.window()));
    ASSERT_TRUE(runEventLoopUntil([&] { return isMinimized(back.window()); }));

    const x11::ShareableContent content = x11::ShareableContent::current();
    ASSERT_FALSE(content.windows.empty());
    const x11::ShareableWindow& first = content.windows.front();
    EXPECT_EQ(first.windowID, front.window());
    EXPECT_EQ(first.title, "tamso-front");
    EXPECT_EQ(first.applicationName, "XTerm");
    EXPECT_TRUE(first.processID.has_value());
    // The frame holds the client window and the window manager's decorations around it.
    const Rect client = clientRect(front.window());
    EXPECT_LE(first.frame.minX(), client.minX());
    EXPECT_LT(first.frame.minY(), client.minY());
    EXPECT_GE(first.frame.maxX(), client.maxX());
    EXPECT_GE(first.frame.maxY(), client.maxY());
    // A minimised window is not on screen.
    EXPECT_TRUE(std::none_of(content.windows.begin(), content.windows.end(),
                             [&](const x11::ShareableWindow& window) { return window.windowID == back.window(); }));

    const ResolvedTarget resolved =
        testing::await(ResolvedTarget::resolve(CaptureTarget{CaptureTarget::Kind::window(front.window()), "x"}));
    EXPECT_EQ(resolved.captureRect, first.frame);
}

TEST(TargetResolutionX11, AClosedWindowIsGoneUnderItsStoredName) {
    SKIP_WITHOUT_DISPLAY();
    Xterm term("tamso-closing", "40x10+50+60");
    const CaptureTarget target{CaptureTarget::Kind::window(term.window()), "My terminal"};
    term.close();
    try {
        testing::await(ResolvedTarget::resolve(target));
        FAIL() << "resolved";
    } catch (const TargetError& error) {
        EXPECT_EQ(error, TargetError::windowGone("My terminal"));
    }
    EXPECT_THROW(testing::await(ResolvedTarget::resolve({CaptureTarget::Kind::display(0xdeadbeef), "old"})),
                 TargetError);
}

TEST(TargetResolutionX11, AreasOnASecondMonitor) {
    SKIP_WITHOUT_DISPLAY();
    const SplitScreen split("960/254x1080/286+0+0", "960/254x1080/286+960+0");
    const x11::ShareableContent content = x11::ShareableContent::current();
    const x11::ShareableDisplay& right = displayNamed(content, "tamso-right");
    EXPECT_EQ(right.frame, Rect(960, 0, 960, 1080));

    const ResolvedTarget area = testing::await(
        ResolvedTarget::resolve({CaptureTarget::Kind::area(right.displayID, Rect(1060, 50, 400, 300)), "right"}));
    EXPECT_EQ(area.sourceRect, Rect(100, 50, 400, 300));
    EXPECT_EQ(area.captureRect, Rect(1060, 50, 400, 300));
}

TEST(TargetResolutionX11, DefaultTargetIsTheMonitorUnderThePointer) {
    SKIP_WITHOUT_DISPLAY();
    {
        const SplitScreen split("960/254x1080/286+0+0", "960/254x1080/286+960+0");
        const x11::ShareableContent content = x11::ShareableContent::current();
        const x11::ShareableDisplay& left = displayNamed(content, "tamso-left");
        const x11::ShareableDisplay& right = displayNamed(content, "tamso-right");

        shell("xdotool mousemove 959 500");
        EXPECT_EQ(defaultCaptureTarget(), (CaptureTarget{CaptureTarget::Kind::display(left.displayID), "tamso-left"}));
        // On the boundary the pointer is on the right monitor's first column.
        shell("xdotool mousemove 960 500");
        EXPECT_EQ(defaultCaptureTarget(), (CaptureTarget{CaptureTarget::Kind::display(right.displayID), "tamso-right"}));
    }
    {
        // The pointer below both monitors: the main one.
        const SplitScreen split("800/254x600/286+0+0", "800/254x600/286+800+0");
        const x11::ShareableContent content = x11::ShareableContent::current();
        shell("xdotool mousemove 1700 900");
        EXPECT_EQ(defaultCaptureTarget().kind, CaptureTarget::Kind::display(content.mainDisplayID()));
        EXPECT_EQ(defaultCaptureTarget().name, "tamso-left");
    }
}

}  // namespace
}  // namespace tamso
