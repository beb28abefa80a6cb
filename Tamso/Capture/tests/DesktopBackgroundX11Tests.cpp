// A display's recording where a window of the recording process sat over the bare desktop shows
// the desktop there as the screen shows it around the window, on the desktops whose compositing
// managers paint the desktop each their own way (black, or a shade of their own, whatever colour
// the root has).
#include "PaintedWindow.h"
#include "RecordedScreen.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tamso {
namespace {

using testing::PaintedWindow;

// The root's colour, set as xsetroot sets it, back to black afterwards.
class RootColour {
public:
    explicit RootColour(const char* colour) { testing::shell(std::string("xsetroot -solid '") + colour + "'"); }
    ~RootColour() { std::system("xsetroot -solid black"); }
};

TEST(DesktopBackgroundX11, UnderAnOwnWindowTheRecordingShowsTheDesktopAsTheScreenDoes) {
    SKIP_WITHOUT_DISPLAY();
    const RootColour root("#3366aa");
    PaintedWindow own(Rect(900, 500, 200, 120), 0xd02020, true, ::getpid());
    ASSERT_TRUE(testing::showsOnScreen(1000, 560, 0xd02020));
    // What the desktop shows beside the window, once the compositing manager has painted it.
    std::uint32_t beside = testing::screenColour(800, 560);
    ASSERT_TRUE(testing::runEventLoopUntil([&] {
        const std::uint32_t now = testing::screenColour(800, 560);
        return std::exchange(beside, now) == now;
    }));

    const BGRAImage recorded = testing::recordArea(Rect(700, 400, 600, 320));
    EXPECT_TRUE(testing::hasColour(recorded, 300, 160, beside)) << "beside the window the screen shows " << std::hex
                                                                << beside;
    EXPECT_TRUE(testing::hasColour(recorded, 100, 160, beside));
}

}  // namespace
}  // namespace tamso
