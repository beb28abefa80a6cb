// The tray item's appearance by phase and the image it draws; no tray host needed.
#include "Tamso/Shell/StatusItemController.h"
#include "Tamso/Shell/StatusItemImage.h"

#include <gtest/gtest.h>

namespace tamso {
namespace {

using Phase = AppWorkflowPhase;
using Appearance = StatusItemController::Appearance;

TEST(StatusItem, AppearanceAndActionTextByPhase) {
    struct Case {
        Phase phase;
        Appearance appearance;
        const char* action;
    };
    const Case cases[] = {
        {Phase::picking(CaptureMode::area), {"viewfinder", "", false}, "Cancel selection"},
        {Phase::countdown(3), {"timer", "3", false}, "Cancel recording"},
        {Phase::recording({}), {"stop.circle.fill", "1:15", true}, "Stop recording"},
        {Phase::finalizing(), {"hourglass", "", false}, "Saving recording"},
        {Phase::exporting(nullptr), {"square.and.arrow.up.circle", "", false}, "Show export"},
        {Phase::failed(CaptureFailure::noWindows()), {"record.circle", "", false}, "Start recording"},
        {Phase::idle(), {"record.circle", "", false}, "Start recording"},
        {Phase::arming(), {"record.circle", "", false}, "Starting recording"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusItemController::appearance(c.phase, Duration(75.9)), c.appearance) << c.action;
        EXPECT_EQ(StatusItemController::actionText(c.phase), QString::fromUtf8(c.action));
    }
    // Idle and arming look the same, so going from one to the other changes nothing on screen.
    EXPECT_EQ(StatusItemController::appearance(Phase::idle(), {}),
              StatusItemController::appearance(Phase::arming(), {}));
}

TEST(StatusItem, ElapsedTimeIsWholeMinutesAndSeconds) {
    const std::pair<std::optional<double>, const char*> cases[] = {
        {75, "1:15"}, {3725, "62:05"}, {59.99, "0:59"}, {0, "0:00"}, {-3, "0:00"}, {std::nullopt, "0:00"},
    };
    for (const auto& [seconds, text] : cases) {
        const std::optional<Duration> elapsed = seconds ? std::optional(Duration(*seconds)) : std::nullopt;
        EXPECT_EQ(StatusItemController::elapsedText(elapsed), QString::fromLatin1(text));
    }
}

TEST(StatusItem, ToolTipNamesTheActionAfterTheTitle) {
    EXPECT_EQ(StatusItemController::toolTip({"record.circle", "", false}, QStringLiteral("Start recording")),
              QStringLiteral("Tamso — start recording; right-click for options"));
    EXPECT_EQ(StatusItemController::toolTip({"timer", "2", false}, QStringLiteral("Cancel recording")),
              QStringLiteral("2 · Tamso — cancel recording; right-click for options"));
}

// How many pixels of `image` are clearly red.
int redPixels(const QImage& image) {
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = argb.pixelColor(x, y);
            count += c.alpha() > 200 && c.red() > 200 && c.green() < 100 && c.blue() < 100;
        }
    return count;
}

TEST(StatusItem, ImageIsRedOnlyWhileRecordingAndWidensForItsTitle) {
    const QColor foreground(30, 30, 30);
    const QImage idle = renderStatusItemImage({"record.circle", "", false}, 22, 2, foreground);
    const QImage recording = renderStatusItemImage({"stop.circle.fill", "1:15", true}, 22, 2, foreground);
    const QImage countdown = renderStatusItemImage({"timer", "3", false}, 22, 2, foreground);
    EXPECT_EQ(idle.size(), QSize(44, 44)) << "square without a title, at the device pixel ratio";
    EXPECT_EQ(redPixels(idle), 0);
    EXPECT_GT(redPixels(recording), 100);
    EXPECT_GT(recording.width(), countdown.width());
    EXPECT_GT(countdown.width(), idle.width());
    for (const char* symbol : {"viewfinder", "timer", "hourglass", "square.and.arrow.up.circle", "stop.circle.fill"}) {
        const QImage image = renderStatusItemImage({symbol, "", false}, 22, 1, foreground);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 20) << symbol << " is drawn";
    }
}

}  // namespace
}  // namespace tamso
