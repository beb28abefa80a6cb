// Where the recording window goes, with the numbers of its definition (y-up screen points).
#include "Tamso/RecordingWindow/RecordingWindowGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamso {
namespace {

// A 1920 × 1080 main screen with a 28-point panel along its top, and a second screen to its right.
ScreenLayout twoScreens() {
    return {{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1052)},
             {QRectF(1920, 0, 1280, 1024), QRectF(1920, 40, 1280, 984)}},
            0};
}

Recording recordingOf(double pointWidth, double pointHeight, double scale = 1) {
    Recording recording;
    recording.events.captureRect = {0, 0, pointWidth, pointHeight};
    recording.sourceSize = {pointWidth * scale, pointHeight * scale};
    return recording;
}

TEST(RecordingWindowGeometryTest, TheDefaultAnchorIsAboveTheBottomCentreOfTheScreenUnderThePointer) {
    const ScreenLayout layout = twoScreens();
    EXPECT_EQ(defaultAnchor(layout, {100, 100}), QPointF(960, 24));
    EXPECT_EQ(defaultAnchor(layout, {2000, 500}), QPointF(2560, 64));
    EXPECT_EQ(defaultAnchor(layout, {-500, 5000}), QPointF(960, 24)) << "off every screen: the main one";
    ScreenLayout noMain = layout;
    noMain.main.reset();
    EXPECT_EQ(defaultAnchor(noMain, {-500, 5000}), QPointF(960, 24)) << "no main screen: the first";
    EXPECT_EQ(defaultAnchor({}, {10, 10}), QPointF(0, 0));
}

TEST(RecordingWindowGeometryTest, TheCompactFrameSitsOnItsAnchorInsideTheScreen) {
    const ScreenLayout layout = twoScreens();
    EXPECT_EQ(compactFrame({960, 24}, {400, 96}, layout), QRectF(760, 24, 400, 96));
    // Dragged near the corner: kept 8 points inside the available area.
    EXPECT_EQ(compactFrame({5, 1070}, {400, 96}, layout), QRectF(8, 1052 - 96 - 8, 400, 96));
    EXPECT_EQ(compactFrame({1900, 2}, {400, 96}, layout), QRectF(1920 - 400 - 8, 8, 400, 96));
    // Larger than the area: the top and right bounds win.
    EXPECT_EQ(compactFrame({960, 24}, {3000, 2000}, layout), QRectF(1920 - 3000 - 8, 1052 - 2000 - 8, 3000, 2000));
    EXPECT_EQ(compactFrame({-50, -50}, {400, 96}, {}), QRectF(-250, -50, 400, 96)) << "no screen: unclamped";
}

TEST(RecordingWindowGeometryTest, TheExportFrameFollowsTheRecording) {
    const QRectF screen(0, 0, 2560, 1440);  // inset area 2480 × 1360
    EXPECT_EQ(exportFrame(recordingOf(1440, 900, 2), screen).size(), QSizeF(1440, 900));
    EXPECT_EQ(exportFrame(recordingOf(1440, 900, 2), screen).center(), screen.center());
    EXPECT_EQ(exportFrame(recordingOf(300, 200), screen).size(), QSizeF(720, 480)) << "width raised to 720";
    // 1000 × 100: height raised to 400 and width to 4000, then both scaled to fit 2480 wide.
    const QRectF wide = exportFrame(recordingOf(1000, 100), screen);
    EXPECT_DOUBLE_EQ(wide.width(), 2480);
    EXPECT_DOUBLE_EQ(wide.height(), 248);
    EXPECT_EQ(exportFrame(recordingOf(300, 200), std::nullopt), QRectF(240, 160, 720, 480)) << "no screen";
    Recording unknown = recordingOf(1000, 500);
    unknown.events.captureRect.size.width = std::nan("");
    EXPECT_EQ(exportFrame(unknown, screen).size(), QSizeF(800, 400));
}

TEST(RecordingWindowGeometryTest, TheExportMinimumSizeKeepsTheProportions) {
    EXPECT_EQ(exportMinimumSize({1000, 625}), QSizeF(480, 300));
    EXPECT_EQ(exportMinimumSize({400, 250}), QSizeF(400, 250)) << "a small frame cannot shrink";
    EXPECT_EQ(exportMinimumSize({2000, 400}), QSizeF(1500, 300));
}

TEST(RecordingWindowGeometryTest, FlippingIsItsOwnInverse) {
    const QRectF qtRect(100, 50, 400, 96);  // 50 below the top of a 1080-high main screen
    const QRectF up = flipped(qtRect, 0, 1080);
    EXPECT_EQ(up, QRectF(100, 1080 - 50 - 96, 400, 96));
    EXPECT_EQ(flipped(up, 0, 1080), qtRect);
    EXPECT_EQ(flipped(QPointF(10, 0), 0, 1080), QPointF(10, 1080));
}

}  // namespace
}  // namespace tamso
