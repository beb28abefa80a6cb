// The capture panel as a window on the test display, driven by real key presses and clicks.
#include "PanelWorkflow.h"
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
        // Placed once the window manager has taken it on.
        view->move(300, 300);
        ASSERT_TRUE(runEventLoopUntil([&] { return view->pos() == QPoint(300, 300); }));
    }

    // Presses `key` as a person would, on the focused window.
    void press(const char* key) { ASSERT_TRUE(xdotool({"key", "--clearmodifiers", key})); }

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
    const auto clickAt = [&](QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        ASSERT_TRUE(xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
        ASSERT_TRUE(runEventLoopUntil([&] { return QApplication::widgetAt(QCursor::pos()) == widget; }));
        ASSERT_TRUE(xdotool({"click", "1"}));
    };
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

}  // namespace
}  // namespace tamso
