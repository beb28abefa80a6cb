// A window that draws its own title bar and shadow (GTK's client-side decorations, on desktops
// that let it: it then publishes the shadow's margins as _GTK_FRAME_EXTENTS), picked on the
// overlays and recorded: the overlay highlights it without the shadow's margins, and the
// recording is the window as it shows, with no black margins where the shadow was.
#include "WindowPick.h"

#include <gtest/gtest.h>

namespace tamso {
namespace {

TEST(ClientDecoratedWindowX11, IsHighlightedAndRecordedWithoutItsShadowMargins) {
    SKIP_WITHOUT_DISPLAY();
    const auto selector = std::make_shared<SystemTargetSelector>();
    // GTK's demonstration, still unless used: a header bar for a title bar.
    const testing::ChildProcess demo({"gtk3-demo"});
    const std::uint32_t window =
        std::stoul(testing::shell("timeout 20 xdotool search --sync --onlyvisible --class gtk3-demo | head -1"));
    ASSERT_TRUE(testing::runEventLoopUntil([&] {
        const auto shadow = testing::sides(window, "_GTK_FRAME_EXTENTS");
        return shadow && (*shadow)[0] > 0;
    })) << "the window draws no shadow of its own here";
    // Clear of the panels, whose shadows a compositor draws over what lies next to them: the
    // recording holds the window alone, the screen would show the shadow too.
    testing::xdotool("windowmove --sync " + std::to_string(window) + " 400 200");
    testing::picksAndRecordsAsShown(*selector, window);
    if (selector->session()) selector->session()->end(std::nullopt);
}

}  // namespace
}  // namespace tamso
