// The capture panel as a window on the test display, driven by real key presses and clicks, on
// the unscaled desktop and on desktops that scale by 2 and by 1.5.
#include "PanelWorkflow.h"
#include "X11Probe.h"
#include "Tamso/RecordingWindow/CapturePanelControls.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/Shell/TamsoMenuController.h"

#include <QProcess>
#include <QWindow>
#include <QApplication>
#include <QCursor>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::PanelWorkflow;
using testing::runEventLoopUntil;
using Case = AppWorkflowPhase::Case;

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

class CapturePanelX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        view = std::make_unique<CapturePanelView>(workflow.app(), menu, nullptr, nullptr);
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        view->resize(view->sizeHint());
        view->show();
        view->activateWindow();
        ASSERT_TRUE(runEventLoopUntil([&] { return view->isActiveWindow(); }));
        // Placed once the window manager has taken it on, and there on the server: Qt takes a
        // place asked for as the window's at once, and a window manager that places the window
        // late would move it from under the pointer.
        view->move(300, 300);
        ASSERT_TRUE(runEventLoopUntil(
            [&] { return view->pos() == QPoint(300, 300) && testing::serverOrigin(*view) == QPoint(300, 300); }));
    }

    // Presses `key` as a person would, on the focused window.
    void press(const char* key) { ASSERT_TRUE(xdotool({"key", "--clearmodifiers", key})); }
    void movePointer(QPoint to) { ASSERT_TRUE(xdotool(testing::mousemoveTo(to))); }
    void clickAt(QWidget* widget) {
        movePointer(widget->mapToGlobal(widget->rect().center()));
        ASSERT_TRUE(runEventLoopUntil([&] { return QApplication::widgetAt(QCursor::pos()) == widget; }));
        ASSERT_TRUE(xdotool({"click", "1"}));
    }
    // A point of the capsule's own background, left of the row: the panel's handle.
    QPoint handle() const { return view->mapToGlobal(QPoint(16 + 4, view->height() / 2)); }

    PanelWorkflow workflow;
    TamsoMenuController menu{workflow.app(), {}, {}, {}};
    std::unique_ptr<CapturePanelView> view;
};

// Pressed at once, mostly while the countdown row is still blurring in: its keys work already.
TEST_F(CapturePanelX11Test, EscapeCancelsTheCountdown) {
    ASSERT_TRUE(workflow.countDown(CaptureCountdown::ten));
    press("Escape");
    EXPECT_TRUE(workflow.waitFor(Case::idle));
    EXPECT_EQ(view->content(), CapturePanelModel::Content::controls);
}

TEST_F(CapturePanelX11Test, EscapeDismissesTheFailureCard) {
    ASSERT_TRUE(workflow.fail(CaptureFailure::noWindows()));
    press("Escape");
    EXPECT_TRUE(workflow.waitFor(Case::idle));
}

TEST_F(CapturePanelX11Test, ClickingAModeAndTheRecordButtonDriveTheWorkflow) {
    ASSERT_TRUE(runEventLoopUntil([&] { return !view->isChangingRows(); }));
    workflow.selection().hold = true;
    clickAt(view->modeButton(CaptureMode::area));
    ASSERT_TRUE(workflow.waitFor(Case::picking));
    EXPECT_EQ(workflow.workflow().phase(), AppWorkflowPhase::picking(CaptureMode::area));
    // Disabled while picking: a click on the record button does nothing.
    bool clicked = false;
    QObject::connect(view->recordDot(), &QAbstractButton::clicked, [&] { clicked = true; });
    clickAt(view->recordDot());
    EXPECT_FALSE(runEventLoopUntil([&] { return clicked; }, 500));
    EXPECT_EQ(workflow.workflow().phase().kind(), Case::picking);

    workflow.workflow().cancelSelection();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    workflow.preparation().hold = true;
    clickAt(view->recordDot());
    EXPECT_TRUE(workflow.waitFor(Case::arming));
}

// A touchpad tap on the recording pill is a press and a release without motion, and a flick
// lets go as the move starts: neither may leave a window move running, which would carry the
// pill along with the pointer and swallow the next click and key. A press dragged past the
// threshold moves the pill with the pointer.
TEST_F(CapturePanelX11Test, ATapOrAFlickOnThePillLeavesNoMoveADragMovesIt) {
    ASSERT_TRUE(workflow.record());
    ASSERT_TRUE(runEventLoopUntil([&] { return !view->isChangingRows(); }));
    const auto pointAtHandle = [&] {
        movePointer(handle());
        return runEventLoopUntil([&] {
            const QWidget* under = QApplication::widgetAt(QCursor::pos());
            return under && under->window() == view.get() && under != view->row() && !view->row()->isAncestorOf(under);
        });
    };

    // A drag as a person makes it: the pill follows the held button, then stays.
    QPoint start = view->pos();
    ASSERT_TRUE(pointAtHandle());
    const QPoint grabbed = handle();
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // Each step waits until the application has seen it, or, once the window manager moves
    // the pill, until the pill has moved with it.
    testing::MotionWatch seen;
    QPoint origin;
    for (const QPoint step : {QPoint(3, 2), QPoint(20, 10), QPoint(45, 25), QPoint(60, 30)}) {
        origin = testing::serverOrigin(*view);
        movePointer(grabbed + step);
        if (step.manhattanLength() <= 30) {
            ASSERT_TRUE(runEventLoopUntil([&] { return seen.last == grabbed + step; }));
        } else {
            ASSERT_TRUE(runEventLoopUntil([&] { return testing::serverOrigin(*view) != origin; })) << "the pill follows";
        }
    }
    origin = testing::serverOrigin(*view);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    EXPECT_TRUE(runEventLoopUntil(testing::isPointerFree)) << "the move ended with the release";
    EXPECT_TRUE(runEventLoopUntil([&] { return view->pos() == origin; })) << "the pill stays where it was let go";
    // From where the move began: the step that passed the drag distance.
    EXPECT_EQ(origin, start + QPoint(60, 30) - QPoint(20, 10)) << "at " << origin.x() << "," << origin.y();

    // A flick: the button goes up with the first movement, before the window manager takes over.
    start = view->pos();
    ASSERT_TRUE(pointAtHandle());
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "30", "15", "mouseup", "1"}));
    EXPECT_TRUE(runEventLoopUntil(testing::isPointerFree)) << "no move is left running";
    EXPECT_EQ(view->pos(), start) << "the move ended where it began";

    // A tap in one command, so the release follows the press as closely as a touchpad's does.
    start = view->pos();
    ASSERT_TRUE(pointAtHandle());
    ASSERT_TRUE(xdotool({"mousedown", "1", "mouseup", "1"}));
    movePointer(handle() + QPoint(90, 70));
    clickAt(view->recordDot());
    EXPECT_TRUE(workflow.waitFor(Case::finalizing)) << "the click after the tap reached the stop button";
    EXPECT_EQ(view->pos(), start);
}

}  // namespace
}  // namespace tamso
