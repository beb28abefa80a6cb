// The capture engine against the real X server: frames only where the screen changed, the
// movie's clock, a stop without frames, and window captures that leave overlapping windows out.
#include "Tamso/Capture/CaptureEngine.h"
#include "Tamso/Capture/HostClock.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "PaintedWindow.h"
#include "X11TestSupport.h"
#include "TamsoEncode/Media/MovieReader.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::PaintedWindow;

struct DecodedFrame {
    double time;
    BGRAImage image;
};

std::vector<DecodedFrame> decode(const fs::path& movie) {
    MovieReader reader(movie);
    std::vector<DecodedFrame> frames;
    while (auto frame = reader.nextFrame()) frames.push_back({frame->time(), frame->toBGRA()});
    return frames;
}

// Whether the pixel at (x, y) is `rgb`, within the movie's rounding.
::testing::AssertionResult hasColour(const BGRAImage& image, int x, int y, std::uint32_t rgb) {
    const std::uint8_t* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
    const int expected[3] = {static_cast<int>(rgb & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                             static_cast<int>((rgb >> 16) & 0xff)};
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(pixel[channel] - expected[channel]) > 12)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is B" << int(pixel[0]) << " G"
                                                 << int(pixel[1]) << " R" << int(pixel[2]);
    return ::testing::AssertionSuccess();
}

x11::ContentFilter mainDisplayFilter() {
    const x11::ShareableContent content = x11::ShareableContent::current();
    return x11::ContentFilter::display(content.displays.front());
}

x11::ContentFilter windowFilter(const PaintedWindow& window) {
    x11::ShareableWindow shareable;
    shareable.windowID = window.window();
    shareable.frameWindow = window.window();
    shareable.frame = window.frame();
    return x11::ContentFilter::window(shareable);
}

constexpr std::uint32_t red = 0xd02020;
constexpr std::uint32_t blue = 0x2040d0;
constexpr std::uint32_t green = 0x20b040;

TEST(CaptureEngineX11, AnIdleAreaGivesOneFrameAtMovieTimeZero) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    PaintedWindow painted(Rect(100, 100, 320, 240), red);
    PaintedWindow elsewhere(Rect(600, 100, 100, 100), blue);

    CaptureEngine engine;
    const double before = hostMediaTime();
    testing::await(engine.start(mainDisplayFilter(), Rect(100, 100, 320, 240), folder / "raw.mov"));
    const double after = hostMediaTime();
    // Changes outside the recorded area are not frames of it.
    for (int step = 0; step < 10; ++step) {
        testing::spin(200);
        elsewhere.fill(step % 2 ? blue : green);
    }
    const double firstFrameTime = testing::await(engine.stop());

    EXPECT_GE(firstFrameTime, before);
    EXPECT_LE(firstFrameTime, after + 0.5);
    EXPECT_EQ(engine.statistics().framesWritten, 1);
    const std::vector<DecodedFrame> frames = decode(folder / "raw.mov");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].time, 0);
    EXPECT_EQ(frames[0].image.width, 320);
    EXPECT_EQ(frames[0].image.height, 240);
    EXPECT_TRUE(hasColour(frames[0].image, 160, 120, red));
}

TEST(CaptureEngineX11, ChangesBecomeFramesAtMostSixtyASecond) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    PaintedWindow painted(Rect(100, 100, 320, 240), red);

    CaptureEngine engine;
    testing::await(engine.start(mainDisplayFilter(), Rect(100, 100, 320, 240), folder / "raw.mov"));
    const double start = hostMediaTime();
    for (int step = 0; hostMediaTime() - start < 1.0; ++step) {
        painted.fill(step % 2 ? red : blue);
        testing::spin(5);
    }
    painted.fill(green);
    testing::spin(200);
    testing::await(engine.stop());

    const std::vector<DecodedFrame> frames = decode(folder / "raw.mov");
    // On a loaded machine fewer of the changes get painted; a second of them still gives several
    // frames.
    ASSERT_GE(frames.size(), 5u);
    EXPECT_LE(frames.size(), 64u);
    for (std::size_t index = 1; index < frames.size(); ++index)
        EXPECT_GE(frames[index].time - frames[index - 1].time, 1.0 / 60 - 1.0 / 600) << index;
    // The last change is in the movie.
    EXPECT_TRUE(hasColour(frames.back().image, 160, 120, green));
}

TEST(CaptureEngineX11, AStopBeforeAnyFrameLeavesNoMovie) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    // A window that is never mapped never shows anything to record.
    PaintedWindow hidden(Rect(100, 100, 200, 100), red, false);

    CaptureEngine engine;
    testing::await(engine.start(windowFilter(hidden), std::nullopt, folder / "raw.mov"));
    testing::spin(300);
    try {
        testing::await(engine.stop());
        FAIL() << "stopped with a frame";
    } catch (const CaptureEngine::CaptureError& error) {
        EXPECT_EQ(error, CaptureEngine::CaptureError::writerFailed("no frames arrived"));
        EXPECT_STREQ(error.what(), "Could not write the recording: no frames arrived");
    }
    EXPECT_FALSE(fs::exists(folder / "raw.mov"));
}

TEST(CaptureEngineX11, AWindowCaptureLeavesOverlappingWindowsOut) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    PaintedWindow recorded(Rect(200, 200, 240, 160), green);
    PaintedWindow overlapping(Rect(300, 250, 240, 160), red);
    overlapping.raise();

    CaptureEngine engine;
    testing::await(engine.start(windowFilter(recorded), std::nullopt, folder / "raw.mov"));
    testing::spin(200);
    recorded.fill(blue);
    testing::spin(300);
    testing::await(engine.stop());

    const std::vector<DecodedFrame> frames = decode(folder / "raw.mov");
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames.back().image.width, 240);
    // Where the red window lies on top, the recording shows what the recorded window drew.
    EXPECT_TRUE(hasColour(frames.back().image, 200, 120, blue));
    EXPECT_TRUE(hasColour(frames.back().image, 20, 20, blue));
}

TEST(CaptureEngineX11, StartFailsWhenTheMovieCannotBeCreated) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    CaptureEngine engine;
    EXPECT_THROW(testing::await(engine.start(mainDisplayFilter(), std::nullopt, folder / "missing" / "raw.mov")),
                 MediaError);
}

}  // namespace
}  // namespace tamso
