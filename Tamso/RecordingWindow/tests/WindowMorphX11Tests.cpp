// The window morph on a real top-level window under the test display's window manager.
#include "EventLoop.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/WindowConstraints.h"
#include "Tamso/RecordingWindow/WindowMorph.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace tamso {
namespace {

using testing::runEventLoopUntil;

class WindowMorphX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        DesktopAccessibility::shared().force(AccessibilitySettings{});
        window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        window->setMinimumSize(50, 40);
        window->setGeometry(start);
    }
    void TearDown() override { DesktopAccessibility::shared().force(std::nullopt); }

    // Shows the window at `start`, placed again once the window manager has taken it on.
    void showWindow() {
        window->show();
        ASSERT_TRUE(runEventLoopUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));
        window->setGeometry(start);
        ASSERT_TRUE(runEventLoopUntil([&] { return window->geometry() == start; }));
    }

    // Whether the window comes to rest at `frame`. The window manager confirms moves in its own
    // time, so the frames a morph passed through may still be reported after the last one was set.
    bool settlesAt(const QRect& frame) {
        return runEventLoopUntil([&] { return window->geometry() == frame; });
    }

    const QRect start{200, 300, 400, 96};
    std::unique_ptr<QWidget> window;
};

TEST_F(WindowMorphX11Test, AnimatingToTheCurrentFrameSetsItOnceAndKeepsTheConstraints) {
    showWindow();
    WindowMorph morph(window.get());
    morph.animate(window->geometry());
    EXPECT_FALSE(morph.isRunning());
    EXPECT_EQ(window->geometry(), start);
    EXPECT_EQ(window->minimumSize(), QSize(50, 40));  // lifted for the morph, then restored
}

TEST_F(WindowMorphX11Test, HiddenWindowsAndReducedMotionJumpStraightToTheTarget) {
    WindowMorph hidden(window.get());
    const QRect target(500, 400, 800, 500);
    hidden.animate(target);
    EXPECT_FALSE(hidden.isRunning());
    EXPECT_EQ(window->geometry(), target);

    showWindow();
    DesktopAccessibility::shared().force(AccessibilitySettings{.reduceMotion = true});
    WindowMorph reduced(window.get());
    reduced.animate(start);
    EXPECT_FALSE(reduced.isRunning());
    EXPECT_EQ(window->geometry(), start);
    EXPECT_EQ(window->minimumSize(), QSize(50, 40));
}

TEST_F(WindowMorphX11Test, AMorphGlidesThroughFramesAndEndsAtItsTarget) {
    showWindow();
    // A clock of real seconds that notes when the morph reads it: once at the start, once a step.
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<qint64> reads;
    WindowMorph morph(window.get(), [&] {
        reads.push_back(elapsed.nsecsElapsed());
        return double(reads.back()) / 1e9;
    });
    const QRect target(600, 200, 900, 560);
    QList<QRect> seen;
    morph.animate(target);
    EXPECT_TRUE(morph.isRunning());
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    ASSERT_TRUE(runEventLoopUntil([&] {
        if (seen.isEmpty() || seen.back() != window->geometry()) seen.append(window->geometry());
        return !morph.isRunning();
    }));
    EXPECT_TRUE(settlesAt(target));
    EXPECT_GT(seen.size(), 4) << "the window should pass through frames on its way";
    EXPECT_EQ(window->minimumSize(), QSize(50, 40));
    // One step per refresh of the window's screen, not more often: a late step makes the next
    // one come sooner, so the steps are timed on average (Qt counts whole milliseconds).
    const qint64 refresh = qint64(1e9 / window->screen()->refreshRate());
    ASSERT_GT(reads.size(), 4u);
    EXPECT_GE((reads.back() - reads.front()) / qint64(reads.size() - 1), refresh - 1'000'000);
}

TEST_F(WindowMorphX11Test, TurningReducedMotionOnFinishesARunningMorphAtTheNextStep) {
    showWindow();
    double now = 0;
    WindowMorph morph(window.get(), [&] { return now; });
    const QRect target(700, 500, 600, 300);
    morph.animate(target);
    ASSERT_TRUE(morph.isRunning());
    DesktopAccessibility::shared().force(AccessibilitySettings{.reduceMotion = true});
    ASSERT_TRUE(runEventLoopUntil([&] { return !morph.isRunning(); }));
    EXPECT_TRUE(settlesAt(target));
}

// A morph retargeted half way keeps moving the way it went, at the speed it had, before it bends
// toward the new target; the constraints the first morph saved are the ones restored.
TEST_F(WindowMorphX11Test, RetargetingKeepsDirectionAndSpeed) {
    showWindow();
    double now = 10;
    WindowMorph morph(window.get(), [&] { return now; });
    const QRect right(900, 300, 400, 96);
    morph.animate(right);

    now = 10.08;
    const QRect halfway =
        morphFrameAt(MorphFrame::of(start), MorphFrame::of(right), {}, 0.08).rounded();
    ASSERT_TRUE(runEventLoopUntil([&] { return window->geometry() == halfway; }));
    const double speed = morphVelocityAt(MorphFrame::of(start), MorphFrame::of(right), {}, 0.08).x;
    ASSERT_GT(speed, 1000);

    // Now aim straight down, away to the left of where it is heading.
    const QRect down(200, 700, 400, 96);
    morph.animate(down);
    EXPECT_TRUE(morph.isRunning());
    now = 10.08 + 0.016;
    // A morph from rest would already head left; this one still runs right at much of its speed.
    const int expected = halfway.x() + int(speed * 0.016 * 0.5);
    ASSERT_TRUE(runEventLoopUntil([&] { return window->geometry().x() != halfway.x(); }));
    EXPECT_GT(window->geometry().x(), expected);
    EXPECT_GT(window->geometry().y(), halfway.y());

    now = 20;
    ASSERT_TRUE(runEventLoopUntil([&] { return !morph.isRunning(); }));
    EXPECT_TRUE(settlesAt(down));
    EXPECT_EQ(window->minimumSize(), QSize(50, 40));
}

TEST_F(WindowMorphX11Test, ConstraintsSetDuringAMorphApplyWhenItEnds) {
    showWindow();
    double now = 0;
    WindowMorph morph(window.get(), [&] { return now; });
    const QRect exportFrame(300, 150, 1000, 625);
    morph.animate(exportFrame);
    morph.setConstraints(QSizeF(1920, 1200), QSize(480, 300));
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    EXPECT_TRUE(contentAspectRatio(*window).isEmpty());

    now = 0.1;
    ASSERT_TRUE(runEventLoopUntil([&] { return window->geometry() != start; }));
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));

    morph.stop();
    EXPECT_FALSE(morph.isRunning());
    EXPECT_EQ(window->minimumSize(), QSize(480, 300));
    EXPECT_EQ(contentAspectRatio(*window), QSizeF(1920, 1200));
    // The window manager is told the proportions to keep.
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window->winId()), "WM_NORMAL_HINTS"});
    ASSERT_TRUE(xprop.waitForFinished(10000));
    // Both ratios, and no size increments in their place.
    const QString hints = QString::fromUtf8(xprop.readAllStandardOutput());
    EXPECT_TRUE(hints.contains("minimum aspect ratio: 1920/1200")) << hints.toStdString();
    EXPECT_TRUE(hints.contains("maximum aspect ratio: 1920/1200")) << hints.toStdString();
    EXPECT_FALSE(hints.contains("resize increment: 1920")) << hints.toStdString();

    // A zero aspect leaves the ratio as it is.
    morph.setConstraints(QSizeF(0, 0), QSize(0, 0));
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    EXPECT_EQ(contentAspectRatio(*window), QSizeF(1920, 1200));
}

// On a stage the window takes one frame that holds both ends, the content passes through the
// morph's frames inside it, and the window ends at the target with the content filling it again;
// a retarget beyond the stage widens it once.
TEST_F(WindowMorphX11Test, OnAStageTheWindowKeepsOneFrameWhileTheContentGlides) {
    showWindow();
    double now = 0;
    std::vector<std::optional<QRect>> placed;
    WindowMorph morph(window.get(), [&] { return now; },
                      [&](const std::optional<QRect>& frame) { placed.push_back(frame); });
    const QRect target(600, 200, 900, 560);
    morph.animate(target);
    ASSERT_TRUE(morph.isRunning());
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed.front(), start) << "the content starts where the window was";
    // The stage holds both ends and, on the screen, the spring's swing past the target. Until the
    // window manager has given the window its stage the glide's time stands still, so the clock
    // moves on only once the window has heard of its stage.
    struct Reports : QObject {
        std::vector<QRect> frames;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) frames.push_back(static_cast<QWindow*>(watched)->geometry());
            return false;
        }
    } reports;
    window->windowHandle()->installEventFilter(&reports);
    ASSERT_TRUE(runEventLoopUntil([&] {
        return !reports.frames.empty() && reports.frames.back() == window->geometry() &&
               window->geometry().contains(start.united(target));
    }));
    window->windowHandle()->removeEventFilter(&reports);
    const QRect stage = window->geometry();
    const QRect screen = window->screen()->availableGeometry();
    const double interval = morphFrameInterval(window->screen());
    for (double at = interval; at < Motion::panelSpring().settlingDuration(); at += interval) {
        const QRect frame = morphFrameAt(MorphFrame::of(start), MorphFrame::of(target), {}, at).rounded();
        EXPECT_TRUE(stage.contains(frame & screen)) << at << " s";
    }
    EXPECT_EQ(placed.back(), start);

    for (double at : {0.02, 0.05, 0.08, 0.12}) {
        now = at;
        const std::size_t before = placed.size();
        ASSERT_TRUE(runEventLoopUntil([&] { return placed.size() > before; }));
        EXPECT_EQ(window->geometry(), stage);
    }
    const QRect halfway = morphFrameAt(MorphFrame::of(start), MorphFrame::of(target), {}, 0.12).rounded();
    EXPECT_EQ(placed.back(), halfway);

    // Retargeted to a frame beyond the stage.
    const QRect beyond(100, 700, 300, 200);
    morph.animate(beyond);
    EXPECT_TRUE(runEventLoopUntil([&] { return window->geometry().contains(stage.united(beyond)); }));
    now = 10;
    ASSERT_TRUE(runEventLoopUntil([&] { return !morph.isRunning(); }));
    EXPECT_TRUE(settlesAt(beyond));
    ASSERT_TRUE(runEventLoopUntil([&] { return !placed.back().has_value(); }));
    EXPECT_EQ(placed[placed.size() - 2], beyond) << "the content reached the target on the stage first";
    EXPECT_EQ(window->minimumSize(), QSize(50, 40));
}

TEST_F(WindowMorphX11Test, AMorphOfAClosedWindowEndsQuietly) {
    showWindow();
    double now = 0;
    WindowMorph morph(window.get(), [&] { return now; });
    morph.animate(QRect(800, 600, 300, 100));
    window.reset();
    ASSERT_TRUE(runEventLoopUntil([&] { return !morph.isRunning(); }));
    morph.animate(QRect(0, 0, 10, 10));
    morph.setConstraints(QSizeF(4, 3), QSize(10, 10));
    EXPECT_FALSE(morph.isRunning());
}

}  // namespace
}  // namespace tamso
