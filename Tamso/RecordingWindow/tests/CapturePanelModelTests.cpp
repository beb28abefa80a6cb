// What the capture panel shows for each workflow phase, worked out without a widget.
#include "Tamso/RecordingWindow/CapturePanelModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamso {
namespace {

using namespace CapturePanelModel;
using Phase = AppWorkflowPhase;

// Two targets of different kinds, so each mode button can be checked against a target of its own
// mode and of another.
const CaptureTarget display{CaptureTarget::Kind::display(1), "Display"};
const CaptureTarget window{CaptureTarget::Kind::window(9), "Editor"};

// Each phase maps to one content row, and each row to its horizontal margin: controls has none,
// recording 2, and the countdown, saving and failure rows 4.
TEST(CapturePanelModelTest, ContentAndMarginFollowThePhase) {
    const struct {
        Phase phase;
        Content content;
        double margin;
    } cases[] = {
        {Phase::idle(), Content::controls, 0},
        {Phase::picking(CaptureMode::area), Content::controls, 0},
        {Phase::arming(), Content::countdown, 4},
        {Phase::countdown(3), Content::countdown, 4},
        {Phase::recording(ContinuousInstant{}), Content::recording, 2},
        {Phase::finalizing(), Content::saving, 4},
        {Phase::exporting(nullptr), Content::saving, 4},
        {Phase::failed(CaptureFailure::noWindows()), Content::failure, 4},
    };
    for (const auto& [phase, content, margin] : cases) {
        EXPECT_EQ(CapturePanelModel::content(phase), content);
        EXPECT_EQ(horizontalMargin(content), margin);
    }
    // Inner margins of 10 and 12 points plus the row's own margin; the report adds 16 each side.
    EXPECT_EQ(measuredSize(QSizeF(100, 40), Content::recording), QSizeF(124, 64));
    EXPECT_EQ(reportedSize(QSizeF(124, 64)), QSizeF(156, 96));
    // The countdown row shows the seconds left; arming, before any count has started, shows an
    // ellipsis instead.
    EXPECT_EQ(countdownText(Phase::countdown(3)), "3");
    EXPECT_EQ(countdownText(Phase::arming()), "…");
}

// As these cases trace it, the first flag is whether the target's kind is the button's mode and
// the second whether that mode is being picked. For example, Window while picking a window, with a
// display target, gives {false, true}.
TEST(CapturePanelModelTest, ModeButtonsShowTheTargetsModeAndThePickedOne) {
    const Phase pickingWindow = Phase::picking(CaptureMode::window);
    EXPECT_EQ(modeButtonState(CaptureMode::display, Phase::idle(), std::nullopt), (ModeButtonState{false, false}));
    EXPECT_EQ(modeButtonState(CaptureMode::display, Phase::idle(), display), (ModeButtonState{true, false}));
    EXPECT_EQ(modeButtonState(CaptureMode::window, Phase::idle(), display), (ModeButtonState{false, false}));
    // While picking a window, the current target's mode keeps its selected look.
    EXPECT_EQ(modeButtonState(CaptureMode::window, pickingWindow, display), (ModeButtonState{false, true}));
    EXPECT_EQ(modeButtonState(CaptureMode::display, pickingWindow, display), (ModeButtonState{true, false}));
    EXPECT_EQ(modeButtonState(CaptureMode::window, pickingWindow, window), (ModeButtonState{true, true}));

    // The help names the mode, except that Area while picking explains how to select and cancel.
    EXPECT_EQ(modeButtonHelp(CaptureMode::display, false), "Record display");
    EXPECT_EQ(modeButtonHelp(CaptureMode::window, false), "Record window");
    EXPECT_EQ(modeButtonHelp(CaptureMode::area, false), "Record area");
    EXPECT_EQ(modeButtonHelp(CaptureMode::area, true),
              "Select on screen, or press Tab for selection controls. Escape cancels.");
}

// Every failure ends with Try Again then Dismiss; the ways out particular to a failure come first,
// in the listed order.
TEST(CapturePanelModelTest, EachFailureOffersItsWayOut) {
    using enum FailureAction;
    EXPECT_EQ(failureActions(CaptureFailure::unavailable("The display is gone.")),
              (std::vector<FailureAction>{tryAgain, dismiss}));
    EXPECT_EQ(failureActions(CaptureFailure::screenRecordingPermission()),
              (std::vector<FailureAction>{openSettings, tryAgain, dismiss}));
    EXPECT_EQ(failureActions(CaptureFailure::noWindows()),
              (std::vector<FailureAction>{chooseDisplay, chooseArea, tryAgain, dismiss}));
    EXPECT_EQ(failureActions(CaptureFailure::aboutRecording("Saved.", "/recordings/a.tamso")),
              (std::vector<FailureAction>{reveal, tryAgain, dismiss}));
    EXPECT_EQ(failureActionTitle(reveal), "Reveal");
}

// Zero gives an empty string, so there is nothing to show; one takes the singular "frame", and
// counts print without digit grouping, as 4021 shows.
TEST(CapturePanelModelTest, DroppedFramesAreCountedOnceThereAreAny) {
    EXPECT_EQ(droppedFramesHelp(0), "");
    EXPECT_EQ(droppedFramesHelp(1), "1 frame dropped: the computer is too busy to record every change of the screen");
    EXPECT_EQ(droppedFramesHelp(4021),
              "4021 frames dropped: the computer is too busy to record every change of the screen");
}

// The reporter compares only with the last size: the repeated 357×64 sends nothing, while going
// back to it after 120×64 is a change and reports again. Each report adds 32 to each dimension:
// 357 becomes 389 and 64 becomes 96.
TEST(CapturePanelModelTest, ASizeIsReportedOnlyWhenItChanges) {
    std::vector<QSizeF> reports;
    ContentSizeReporter reporter([&](QSizeF size) { reports.push_back(size); });
    reporter.measured(QSizeF(357, 64));
    reporter.measured(QSizeF(357, 64));
    reporter.measured(QSizeF(120, 64));
    reporter.measured(QSizeF(357, 64));
    EXPECT_EQ(reports, (std::vector<QSizeF>{{389, 96}, {152, 96}, {389, 96}}));
}

}  // namespace
}  // namespace tamso
