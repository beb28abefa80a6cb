// Recording end to end under the real X server: prepare, start, finish or cancel, and what is
// left on disk each time.
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/HostClock.h"
#include "PaintedWindow.h"
#include "X11TestSupport.h"
#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::shell;
using testing::Xterm;

// Mean absolute difference of two RGB byte images of the same size.
double meanDifference(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double total = 0;
    for (std::size_t index = 0; index < a.size(); ++index)
        total += std::abs(int(static_cast<unsigned char>(a[index])) - int(static_cast<unsigned char>(b[index])));
    return total / static_cast<double>(a.size());
}

// A digest of the pixels of `frame` on the screen, as ImageMagick reads them.
std::string screenDigest(const Rect& frame) {
    return shell("import -silent -window root -crop " + std::to_string(static_cast<int>(frame.width())) + "x" +
                 std::to_string(static_cast<int>(frame.height())) + "+" + std::to_string(static_cast<int>(frame.minX())) +
                 "+" + std::to_string(static_cast<int>(frame.minY())) + " -depth 8 rgb:- | md5sum");
}

TEST(LiveCaptureX11, RecordsAWindowWhileTypingAndClicking) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    Xterm term("tamso-recorded", "60x12+120+140");
    const std::string window = std::to_string(term.window());
    const double beforeStart = hostMediaTime();
    const std::shared_ptr<LiveCapture> capture = testing::await(LiveCapture::start(
        testing::await(ResolvedTarget::resolve({CaptureTarget::Kind::window(term.window()), "Terminal"})),
        folder / "a.tamso"));
    // Input starts once the first frame is in, so every click lies within the movie however
    // slowly the machine brings the capture up.
    ASSERT_TRUE(testing::runEventLoopUntil([&] { return capture->statistics().framesWritten >= 1; }, 60000));

    const double start = hostMediaTime();
    shell("xdotool mousemove --window " + window + " 60 40");
    shell("xdotool type --delay 40 --window " + window + " 'echo tamso captures'");
    shell("xdotool key --window " + window + " Return");
    shell("xdotool click 1");
    shell("xdotool mousemove --window " + window + " 160 80 click 1");
    // At least three seconds of pointer samples, and the terminal done drawing its answer: the
    // last frame is compared with the screen below.
    std::string before = screenDigest(capture->captureRect());
    for (bool settled = false; !settled || hostMediaTime() - start < 3.0;) {
        ASSERT_LT(hostMediaTime() - start, 60.0) << "the terminal kept changing";
        testing::spin(250);
        const std::string now = screenDigest(capture->captureRect());
        settled = now == before;
        before = now;
    }
    const double recorded = hostMediaTime() - start;
    const Recording recording = testing::await(capture->finish());
    const double afterFinish = hostMediaTime();

    EXPECT_EQ(recording.url, folder / "a.tamso");
    EXPECT_EQ(recording, Recording::open(recording.url));
    // The movie spans the interaction, and no more than the capture ran.
    EXPECT_GE(recording.duration, recorded);
    EXPECT_LE(recording.duration, afterFinish - beforeStart);
    EXPECT_EQ(recording.events.version, 1);
    // The stream says how many of the screen's changes the capture could not keep.
    EXPECT_EQ(recording.events.droppedFrames, capture->statistics().framesDropped);
    const x11::ShareableContent content = x11::ShareableContent::current();
    const auto shown = std::find_if(content.windows.begin(), content.windows.end(),
                                    [&](const auto& w) { return w.windowID == term.window(); });
    ASSERT_NE(shown, content.windows.end());
    EXPECT_EQ(recording.events.captureRect, shown->frame);
    ASSERT_EQ(recording.events.clicks.size(), 2u);
    EXPECT_EQ(recording.events.clicks[0].button, RecordingEvents::Click::Button::left);
    for (const auto& click : recording.events.clicks) {
        EXPECT_GE(click.time, recording.events.firstFrameTime);
        EXPECT_LE(click.time, recording.events.stopTime);
    }
    EXPECT_GE(recording.events.cursorSamples.size(), 200u);
    EXPECT_EQ(testing::folderEntries(folder.path()), std::vector<std::string>{"a.tamso"});

    // The last frame, decoded by FFmpeg's own tool, shows what the window shows now, captured by
    // ImageMagick's.
    const fs::path frames = folder / "frames.rgb";
    const fs::path screenshot = folder / "screen.rgb";
    shell("ffmpeg -v error -i '" + recording.movieURL.string() + "' -f rawvideo -pix_fmt rgb24 -y '" +
          frames.string() + "'");
    // The movie's sides are the capture's, rounded down to even.
    const int width = static_cast<int>(recording.sourceSize.width) & ~1;
    const int height = static_cast<int>(recording.sourceSize.height) & ~1;
    const std::string decoded = testing::fileContents(frames);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    ASSERT_GE(decoded.size(), frameBytes);
    const std::string_view last = std::string_view(decoded).substr(decoded.size() - frameBytes);
    shell("import -silent -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
          std::to_string(static_cast<int>(shown->frame.minX())) + "+" +
          std::to_string(static_cast<int>(shown->frame.minY())) + " -depth 8 rgb:'" + screenshot.string() + "'");
    EXPECT_LT(meanDifference(last, testing::fileContents(screenshot)), 3.0);
}

TEST(LiveCaptureX11, CancellingLeavesNothing) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    SystemCapturePreparer preparer;
    const PreparedCapture prepared = testing::await(
        preparer.prepare({CaptureTarget::Kind::area(x11::ShareableContent::current().mainDisplayID(),
                                                    Rect(0, 0, 400, 300)),
                          "Area"},
                         folder / "b.tamso"));
    const std::shared_ptr<ActiveCapture> capture = testing::await(prepared.start());
    testing::spin(500);
    testing::await(capture->cancel());
    EXPECT_TRUE(testing::folderEntries(folder.path()).empty());
    EXPECT_THROW(testing::await(capture->finish()), RecordingError);
}

TEST(LiveCaptureX11, PreparingAClosedWindowFailsAtOnceAndCreatesNothing) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    Xterm term("tamso-gone", "30x5+50+50");
    const CaptureTarget target{CaptureTarget::Kind::window(term.window()), "Gone soon"};
    term.close();
    SystemCapturePreparer preparer;
    try {
        testing::await(preparer.prepare(target, folder / "nested" / "c.tamso"));
        FAIL() << "prepared";
    } catch (const std::exception& error) {
        EXPECT_EQ(CaptureFailure(error).message(), "\u201CGone soon\u201D isn't open any more. Pick a window and try again.");
    }
    EXPECT_TRUE(testing::folderEntries(folder.path()).empty());
}

TEST(LiveCaptureX11, ANameTakenDuringTheCaptureMovesToTheNextFreeName) {
    SKIP_WITHOUT_DISPLAY();
    const testing::TemporaryDirectory folder;
    testing::PaintedWindow still(Rect(100, 100, 320, 240), 0x3060c0);
    const x11::ShareableContent content = x11::ShareableContent::current();
    const ResolvedTarget target = ResolvedTarget::resolve(
        {CaptureTarget::Kind::area(content.mainDisplayID(), Rect(100, 100, 320, 240)), "Area"}, content);
    const std::shared_ptr<LiveCapture> capture =
        testing::await(LiveCapture::start(target, folder / "20240501-093000.tamso"));
    fs::create_directory(folder / "20240501-093000.tamso");
    testing::spin(1500);
    const Recording recording = testing::await(capture->finish());

    EXPECT_EQ(recording.url, folder / "20240501-093000-2.tamso");
    // A still screen gives one frame, and the recording still lasts as long as the capture ran.
    EXPECT_EQ(capture->statistics().framesWritten, 1);
    EXPECT_NEAR(recording.duration, 1.5, 0.25);
    EXPECT_EQ(recording.events.captureRect, Rect(100, 100, 320, 240));
    EXPECT_EQ(testing::folderEntries(folder.path()),
              (std::vector<std::string>{"20240501-093000-2.tamso", "20240501-093000.tamso"}));
}

}  // namespace
}  // namespace tamso
