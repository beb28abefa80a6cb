// A window the window manager decorates, picked on the overlays and recorded, on each desktop: the
// overlay highlights it as it shows — its client with the frame the window manager reports,
// without invisible resize borders around that frame (mutter, metacity) — and the recording is
// that rectangle as the screen shows it, title bar included also where the compositor draws it
// (KWin).
#include "WindowPick.h"

#include <gtest/gtest.h>

namespace tamso {
namespace {

class WindowPickX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is unset)";
        selector_ = std::make_shared<SystemTargetSelector>();
    }

    void TearDown() override {
        if (selector_ && selector_->session()) selector_->session()->end(std::nullopt);
        testing::overlaysGone();
    }

    std::shared_ptr<SystemTargetSelector> selector_;
};

// While it records, the window gets a long title of solid blocks: the recording follows the title
// bar as the window manager redraws it, also where the compositor draws it from the screen's
// changes alone.
TEST_F(WindowPickX11, ADecoratedWindowIsHighlightedAndRecordedAsItShows) {
    const testing::Xterm term("tamso-decorated", "80x15+300+200");
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return testing::topLevel(term.window()).first != term.window(); }))
        << "the window manager did not frame the window";
    testing::picksAndRecordsAsShown(*selector_, term.window(), [&] {
        const Rect visible = testing::visibleOnScreen(term.window());
        const std::vector<std::uint8_t> before = testing::screenImage(visible).rgb;
        std::string blocks;
        for (int block = 0; block < 40; ++block) blocks += "\u2588";
        testing::xdotool("set_window --name '" + blocks + "' " + std::to_string(term.window()));
        ASSERT_TRUE(testing::runEventLoopUntil([&] { return testing::screenImage(visible).rgb != before; }))
            << "the title does not show";
        ASSERT_TRUE(testing::screenSettles(visible));
    });
}

}  // namespace
}  // namespace tamso
