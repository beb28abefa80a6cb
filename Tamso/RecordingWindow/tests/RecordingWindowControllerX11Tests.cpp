// The recording window on a real X server, unscaled and on desktops that scale by 2 and 1.5:
// where the panel goes, how it turns into the export window and back, its activation claim, and
// a round trip from an opened recording through a real GIF export to the clipboard. The pointer
// is moved in root pixels, as a person's hand moves it.
#include "Tamso/Platform/HostClock.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/CrossFade.h"
#include "Tamso/RecordingWindow/ExportPreview.h"
#include "Tamso/RecordingWindow/ExportToolbar.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/ExportViewParts.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "Tamso/RecordingWindow/tests/X11Probe.h"
#include "Tamso/Capture/tests/X11TestSupport.h"
#include "Tamso/Shell/ActivationClaims.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::TemporaryDirectory;
using tamso::testing::runEventLoopUntil;
using Case = AppWorkflow::Phase::Case;

class RecordingWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
        app = testing::makeAppController(scratch / "settings.ini", true);
        menu = std::make_unique<TamsoMenuController>(*app, [] {}, [] {}, [] {});
        // The pointer rests on the first screen.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        controller = std::make_unique<RecordingWindowController>(*app, *menu);
    }
    void TearDown() override {
        if (controller) controller->close();
        controller.reset();
    }

    // Waits until the window is shown, its morph has ended and the window manager agrees.
    // The server has it at the same place, in root pixels: the points times the scale.
    ::testing::AssertionResult settled(const QRect& expected) {
        const QRect pixels = testing::rootPixels(expected);
        if (runEventLoopUntil(
                [&] {
                    return panel().isVisible() && !controller->morph().isRunning() && panel().geometry() == expected &&
                           inPixels(testing::serverGeometry(panel()), pixels);
                },
                15000))
            return ::testing::AssertionSuccess();
        const QRect actual = panel().geometry();
        const QRect server = testing::serverGeometry(panel()).value_or(QRect());
        return ::testing::AssertionFailure()
               << "visible " << panel().isVisible() << ", morphing " << controller->morph().isRunning() << ", at "
               << actual.x() << "," << actual.y() << " " << actual.width() << "×" << actual.height() << " instead of "
               << expected.x() << "," << expected.y() << " " << expected.width() << "×" << expected.height()
               << "; on the server at " << server.x() << "," << server.y() << " " << server.width() << "×"
               << server.height() << " instead of " << pixels.x() << "," << pixels.y() << " " << pixels.width()
               << "×" << pixels.height();
    }
    // Whether the server has a window at `pixels`: at a fractional scale Qt rounds each edge to a
    // whole pixel, so the size may be a pixel off the points times the scale.
    static bool inPixels(const std::optional<QRect>& server, const QRect& pixels) {
        return server && server->topLeft() == pixels.topLeft() && std::abs(server->width() - pixels.width()) <= 1 &&
               std::abs(server->height() - pixels.height()) <= 1;
    }
    bool morphEnded() {
        return runEventLoopUntil([&] { return !controller->morph().isRunning(); }, 15000);
    }
    RecordingPanel& panel() { return *controller->panel(); }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    Recording recordingOf(int width, int height, const std::string& name) {
        testing::FixtureOptions options;
        options.captureRect = {0, 0, static_cast<double>(width), static_cast<double>(height)};
        options.frameTimes = testing::uniformFrameTimes(5, 10);
        return testing::makeRecording(scratch / name, options);
    }

    TemporaryDirectory scratch;
    std::unique_ptr<AppController> app;
    std::unique_ptr<TamsoMenuController> menu;
    std::unique_ptr<RecordingWindowController> controller;
};

TEST_F(RecordingWindowControllerTest, AtLaunchThePanelSitsAboveTheBottomCentreAndFitsTheCapturePanel) {
    EXPECT_FALSE(panel().isVisible()) << "not shown before show()";
    EXPECT_FALSE(controller->isPreview());
    controller->show();
    // The capture panel reports its own size; the window glides to it.
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->captureSize() != QSizeF(400, 96); }));
    ASSERT_TRUE(settled(controller->compactFrame()));
    const QRect frame = panel().geometry();
    EXPECT_EQ(frame.size(), controller->captureSize().toSize());
    EXPECT_LE(std::abs(frame.center().x() - available().center().x()), 1);
    EXPECT_EQ(available().bottom() - frame.bottom(), 24);
    EXPECT_TRUE(panel().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(panel().windowTitle(), "Tamso");
}

TEST_F(RecordingWindowControllerTest, ExportModeIsSizedFromTheRecordingAndClosingReturnsToTheDraggedPanel) {
    controller->show();
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->captureSize() != QSizeF(400, 96); }));
    ASSERT_TRUE(settled(controller->compactFrame()));
    // The user drags the panel somewhere else by its background, just inside the capsule's
    // rounded end: the panel hands the move to the window manager, which follows the pointer and
    // tells the panel where it is when the button comes up.
    const auto xdotool = [](QStringList arguments) {
        QProcess process;
        process.start("xdotool", arguments);
        process.waitForFinished();
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const auto movePointer = [&](QPoint to) { xdotool(testing::mousemoveTo(to)); };
    // Where the window system has the window now.
    const auto windowPlace = [&] { return testing::serverOrigin(panel()); };
    const QPoint grip = panel().geometry().topLeft() + QPoint(16 + 5, panel().height() / 2);
    const QPoint start = panel().pos();
    const QPoint by(-300, -400);
    movePointer(grip);
    xdotool({"mousedown", "1"});
    struct LetGo {
        ~LetGo() { QProcess::execute("xdotool", {"mouseup", "1"}); }
    } letGo;  // even when a step fails, so no later test finds the button held
    ASSERT_TRUE(runEventLoopUntil([] { return QGuiApplication::mouseButtons() & Qt::LeftButton; }))
        << "the press never reached the panel";
    QPoint place = start;
    for (int step = 1; step <= 4; ++step) {
        // The window manager takes the move over in its own time: the pointer comes to the step,
        // or a point beside it every other time so that there is motion, and the panel gets a
        // turn of its event loop to see it, until the window has moved on.
        const QPoint to = grip + by * step / 4;
        const QPoint before = place;
        int nudge = 0;
        ASSERT_TRUE(runEventLoopUntil([&] {
            movePointer(to + QPoint(nudge++ % 2, 0));
            runEventLoopUntil([] { return false; }, 50);
            place = windowPlace();
            return place != before;
        })) << "step " << step << ": the window stays at " << place.x() << "," << place.y();
    }
    xdotool({"mouseup", "1"});
    // The last three steps are followed in full, whenever the window manager took over.
    ASSERT_TRUE(runEventLoopUntil([&] {
        place = windowPlace();
        return panel().pos() == place && place.x() <= start.x() + by.x() * 3 / 4 &&
               place.y() <= start.y() + by.y() * 3 / 4 && controller->captureAnchor() &&
               toWindowSpace(QRectF(panel().geometry())).top() == controller->captureAnchor()->y();
    })) << "at " << panel().x() << "," << panel().y() << ", on the screen at " << place.x() << "," << place.y();
    const QRect draggedFrame = panel().geometry();

    const Recording recording = recordingOf(300, 200, "Small.tamso");
    app->workflow()->openExport(recording.url);
    ASSERT_EQ(app->workflow()->phase().kind(), Case::exporting);
    ASSERT_TRUE(settled(controller->exportFrame(recording)));
    EXPECT_TRUE(controller->isPreview());
    EXPECT_LE((panel().geometry().center() - available().center()).manhattanLength(), 2);
    // A 300 × 200 capture gets the 720-point width; at 2 the 1920 × 1080 root is 960 × 540
    // points, and the window shrinks to the 460 points of height inside the 40-point inset.
    const QSize exportSize = testing::requestedDesktopScale() == 2 ? QSize(690, 460) : QSize(720, 480);
    EXPECT_EQ(panel().size(), exportSize);
    EXPECT_TRUE(runEventLoopUntil([&] { return panel().minimumSize() == QSize(480, 320); }))
        << "the frame's proportions, at least 480 wide";
    EXPECT_EQ(panel().windowTitle(), "Export Recording");
    EXPECT_FALSE(panel().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(ActivationClaims::shared().holds(controller.get())) << "export mode claims activation";
    ASSERT_NE(controller->surface()->exportView(), nullptr);

    // The Close command closes the export; the window turns back into the capture panel where
    // the user left it.
    panel().close();
    EXPECT_EQ(app->workflow()->phase().kind(), Case::idle);
    ASSERT_TRUE(settled(controller->compactFrame()));
    // The bottom centre is where the user left it.
    EXPECT_EQ(panel().geometry().bottom(), draggedFrame.bottom());
    EXPECT_LE(std::abs(panel().geometry().center().x() - draggedFrame.center().x()), 1);
    EXPECT_FALSE(controller->isPreview());
    EXPECT_TRUE(panel().isVisible());
    EXPECT_FALSE(ActivationClaims::shared().holds(controller.get())) << "compact mode releases the claim";
    EXPECT_EQ(panel().minimumSize(), QSize(0, 0));
}

// The strip along the top moves the export window when dragged. A flick that lets go as the move
// starts, and a tap (a touchpad's quick press and release), leave no move running that would
// carry the window along with the pointer and swallow the next click.
TEST_F(RecordingWindowControllerTest, TheTopStripMovesTheExportWindowAndLeavesNoMoveRunning) {
    const Recording recording = recordingOf(300, 200, "Strip.tamso");
    controller->show();
    app->workflow()->openExport(recording.url);
    ASSERT_TRUE(settled(controller->exportFrame(recording)));
    ExportView* view = controller->surface()->exportView();
    ASSERT_NE(view, nullptr);
    auto* strip = view->findChild<WindowDragStrip*>();
    ASSERT_NE(strip, nullptr);
    const auto xdotool = [](const QStringList& arguments) { return QProcess::execute("xdotool", arguments) == 0; };
    const auto pointAt = [&](QPoint at) {
        return xdotool(testing::mousemoveTo(at)) && runEventLoopUntil([&] { return QCursor::pos() == at; });
    };
    const auto pointOnStrip = [&] {
        return pointAt(strip->mapToGlobal(QPoint(strip->width() / 3, strip->height() / 2))) &&
               runEventLoopUntil([&] { return QApplication::widgetAt(QCursor::pos()) == strip; });
    };

    // A drag as a person makes it: the window follows the held button, then stays.
    QPoint start = panel().pos();
    ASSERT_TRUE(pointOnStrip());
    const QPoint grabbed = QCursor::pos();
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // Each step waits until the application has seen it, or, once the window manager moves
    // the window, until the window has moved with it.
    testing::MotionWatch seen;
    QPoint origin;
    for (const QPoint step : {QPoint(3, 2), QPoint(20, 10), QPoint(45, 25), QPoint(60, 30)}) {
        origin = testing::serverOrigin(panel());
        ASSERT_TRUE(pointAt(grabbed + step));
        if (step.manhattanLength() <= 30) {
            ASSERT_TRUE(runEventLoopUntil([&] { return seen.last == grabbed + step; }));
        } else {
            ASSERT_TRUE(runEventLoopUntil([&] { return testing::serverOrigin(panel()) != origin; })) << "the window follows";
        }
    }
    origin = testing::serverOrigin(panel());
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    EXPECT_TRUE(runEventLoopUntil(testing::isPointerFree)) << "the move ended with the release";
    EXPECT_TRUE(runEventLoopUntil([&] { return panel().pos() == origin; })) << "the window stays where it was let go";
    // From where the move began: the step that passed the drag distance.
    EXPECT_EQ(origin, start + QPoint(60, 30) - QPoint(20, 10)) << "at " << origin.x() << "," << origin.y();

    // A flick: the button goes up with the first movement, before the window manager takes over.
    start = panel().pos();
    ASSERT_TRUE(pointOnStrip());
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(xdotool({"mousemove_relative", "--", "30", "15", "mouseup", "1"}));
    EXPECT_TRUE(runEventLoopUntil(testing::isPointerFree)) << "no move is left running";
    EXPECT_EQ(panel().pos(), start) << "the move ended where it began";

    // A tap, then a click on Close.
    ASSERT_TRUE(pointOnStrip());
    ASSERT_TRUE(xdotool({"mousedown", "1", "mouseup", "1"}));
    QWidget* close = view->toolbar()->button(ToolbarCommand::close);
    ASSERT_TRUE(pointAt(close->mapToGlobal(close->rect().center())));
    ASSERT_TRUE(runEventLoopUntil([&] { return QApplication::widgetAt(QCursor::pos()) == close; }));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(runEventLoopUntil([&] { return app->workflow()->phase().kind() == Case::idle; }))
        << "the click after the tap reached the close button";
}

// On two monitors side by side, both windows come up on the right one when the pointer is there:
// the panel at its bottom centre, the export window centred on it, and the server has both
// inside that monitor's root pixels, whose corner Qt keeps at (960, 0) at every scale.
TEST_F(RecordingWindowControllerTest, OnTwoMonitorsBothWindowsComeUpOnTheMonitorUnderThePointer) {
    controller.reset();
    const testing::SplitScreen split("960/254x1080/286+0+0", "960/254x1080/286+960+0");
    QScreen* right = nullptr;
    ASSERT_TRUE(runEventLoopUntil([&] {
        const QList<QScreen*> screens = QGuiApplication::screens();
        const auto found = std::find_if(screens.begin(), screens.end(), [](QScreen* s) { return s->geometry().x() == 960; });
        right = found == screens.end() ? nullptr : *found;
        return screens.size() == 2 && right;
    })) << "the screen is not split in two";
    const QRect monitor(960, 0, 960, 1080);
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "1440", "540"}), 0);
    ASSERT_TRUE(runEventLoopUntil([&] { return QGuiApplication::screenAt(QCursor::pos()) == right; }));
    const QRect area = right->availableGeometry();

    controller = std::make_unique<RecordingWindowController>(*app, *menu);
    controller->show();
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->captureSize() != QSizeF(400, 96); }));
    ASSERT_TRUE(settled(controller->compactFrame()));
    QRect frame = panel().geometry();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_EQ(area.bottom() - frame.bottom(), 24);
    EXPECT_TRUE(monitor.contains(testing::serverGeometry(panel()).value_or(QRect())));

    const Recording recording = recordingOf(300, 200, "Right.tamso");
    app->workflow()->openExport(recording.url);
    ASSERT_TRUE(settled(controller->exportFrame(recording)));
    frame = panel().geometry();
    EXPECT_LE((frame.center() - area.center()).manhattanLength(), 2);
    EXPECT_TRUE(monitor.contains(testing::serverGeometry(panel()).value_or(QRect())))
        << ::testing::PrintToString(testing::serverGeometry(panel()));
    app->workflow()->closeExport();
    controller->close();
    controller.reset();
}

TEST_F(RecordingWindowControllerTest, TheCloseCommandInCompactModeHidesThePanelAndCancelsASelection) {
    controller->show();
    ASSERT_TRUE(runEventLoopUntil([&] { return panel().isVisible(); }));
    app->workflow()->chooseTarget(CaptureMode::area);
    ASSERT_TRUE(runEventLoopUntil([&] { return app->workflow()->phase().kind() == Case::picking; }));
    panel().close();
    EXPECT_FALSE(panel().isVisible());
    EXPECT_TRUE(runEventLoopUntil([&] { return app->workflow()->phase().kind() == Case::idle; }))
        << "hiding the panel cancels the selection";
    controller->show();
    EXPECT_TRUE(panel().isVisible()) << "showing again brings it back";
}

TEST_F(RecordingWindowControllerTest, ShowingTheHiddenExportWindowPlacesItWithoutAGlide) {
    const Recording recording = recordingOf(160, 120, "Hidden.tamso");
    app->workflow()->openExport(recording.url);
    runEventLoopUntil([&] { return controller->isPreview(); });
    controller->hide();
    ASSERT_FALSE(panel().isVisible());
    controller->show();
    EXPECT_FALSE(controller->morph().isRunning()) << "placed at its frame, no glide from an old place";
    ASSERT_TRUE(settled(controller->exportFrame(recording)));
    EXPECT_TRUE(ActivationClaims::shared().holds(controller.get()));
}

// The content's fade goes with the glide: it begins at the glide's first step (the window may
// first wait for the window manager) and steps with its steps, so the window draws each frame
// once, not once for the glide and again for the fade. Closing the export window fades it into
// the capture panel, neither of which draws anything else meanwhile.
TEST_F(RecordingWindowControllerTest, TheContentsFadeStepsWithTheGlideAndEachFrameIsDrawnOnce) {
    const Recording recording = recordingOf(640, 400, "Glide.tamso");
    app->workflow()->openExport(recording.url);
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->isPreview(); }));
    ASSERT_TRUE(settled(controller->exportFrame(recording)));
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->surface()->crossFade() == nullptr; }));

    struct Counts : QObject {
        int repaints = 0, steps = 0, fadeSteps = 0;
        double firstStepAt = 0;
        double furthestOff = 0;  // how far the fade was from the glide's own course at a step
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::UpdateRequest) ++repaints;
            return false;
        }
    } counts;
    panel().installEventFilter(&counts);
    // Connected after the controller: the fade has stepped with the step by then.
    const QMetaObject::Connection stepped = QObject::connect(&controller->morph(), &WindowMorph::stepped, [&] {
        ++counts.steps;
        const CrossFade* fade = controller->surface()->crossFade();
        if (!fade || fade->isOver()) return;
        const double now = hostMediaTime();
        if (counts.fadeSteps++ == 0) counts.firstStepAt = now;
        const double course = Motion::panel().progress(now - counts.firstStepAt);
        counts.furthestOff = std::max(counts.furthestOff, std::abs(fade->progress() - course));
    });
    app->workflow()->closeExport();
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->morph().isRunning(); }));
    ASSERT_TRUE(morphEnded());
    QObject::disconnect(stepped);
    panel().removeEventFilter(&counts);
    ASSERT_GT(counts.fadeSteps, 5);
    // The fade begins with the glide's first step and keeps its time.
    EXPECT_LT(counts.furthestOff, 0.01);
    // A repaint per step, and a few of the window's own (its new frame, its last).
    EXPECT_LE(counts.repaints, counts.steps + 4) << counts.steps << " steps";
}

// The window manager's size hints of the native window (the one the window system shows), as
// another client reads them.
struct SizeHints {
    std::optional<QSize> minimum;
    std::optional<QSize> aspect;  // the smallest ratio, numerator and denominator
};
SizeHints sizeHintsOf(const QWidget& window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window.windowHandle()->winId()), "WM_NORMAL_HINTS"});
    runEventLoopUntil([&] { return xprop.state() == QProcess::NotRunning; }, 20000);
    const QString text = QString::fromUtf8(xprop.readAllStandardOutput());
    SizeHints hints;
    const QRegularExpressionMatch minimum = QRegularExpression(R"(minimum size: (\d+) by (\d+))").match(text);
    if (minimum.hasMatch()) hints.minimum = QSize(minimum.captured(1).toInt(), minimum.captured(2).toInt());
    const QRegularExpressionMatch aspect = QRegularExpression(R"(minimum aspect ratio: (\d+)/(\d+))").match(text);
    if (aspect.hasMatch()) hints.aspect = QSize(aspect.captured(1).toInt(), aspect.captured(2).toInt());
    return hints;
}

// However the export window comes up, the window manager keeps its proportions and its
// minimum size: from the shown panel, from the panel hidden with its close button, and before
// the panel was ever shown.
TEST_F(RecordingWindowControllerTest, TheExportWindowKeepsItsConstraintsOnEveryWayIn) {
    const Recording recording = recordingOf(320, 200, "Constraints.tamso");
    const struct {
        const char* name;
        std::function<void()> before;
    } ways[] = {
        {"shown panel", [&] { controller->show(); }},
        {"hidden panel", [&] {
             controller->show();
             controller->hide();
         }},
        {"never shown", [] {}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        controller = std::make_unique<RecordingWindowController>(*app, *menu);
        way.before();
        app->workflow()->openExport(recording.url);
        ASSERT_EQ(app->workflow()->phase().kind(), Case::exporting);
        if (!panel().isVisible()) controller->show();
        ASSERT_TRUE(settled(controller->exportFrame(recording)));
        const QSize frame = controller->exportFrame(recording).size();  // 720 × 450
        // The constraints follow as soon as the window manager has the window at its frame, not
        // after the longest wait for a window manager that settles on another size (2 s): at
        // 1.5 the 450-point height at y 135 is 674 root pixels by where Qt rounds its edges.
        ASSERT_TRUE(runEventLoopUntil([&] { return panel().minimumSize() == QSize(480, 300); }, 1000));
        // With its constraints the window keeps its frame in root pixels: its points times the
        // scale.
        EXPECT_TRUE(inPixels(testing::serverGeometry(panel()), testing::rootPixels(controller->exportFrame(recording))))
            << ::testing::PrintToString(testing::serverGeometry(panel()));
        SizeHints hints;
        EXPECT_TRUE(runEventLoopUntil([&] {
            hints = sizeHintsOf(panel());
            return hints.aspect.has_value();
        }, 5000)) << "no aspect ratio on the native window";
        const double ratio = panel().devicePixelRatioF();
        EXPECT_EQ(hints.minimum, QSize(480, 300) * ratio);
        if (hints.aspect) {
            EXPECT_EQ(double(hints.aspect->width()) / hints.aspect->height(), 320.0 / 200.0);
        }

        // The window manager keeps the proportions while the user drags the right edge.
        // Each step is let through this process's event loop, which starts the resize.
        const auto xdotool = [](QStringList arguments) {
            QProcess::execute("xdotool", arguments);
            runEventLoopUntil([] { return false; }, 150);
        };
        const QPoint edge = panel().geometry().topRight() + QPoint(-2, panel().height() / 2);
        xdotool(testing::mousemoveTo(edge));
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step) xdotool(testing::mousemoveTo(edge + QPoint(30 * step, 0)));
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(runEventLoopUntil([&] { return panel().size() != frame; }, 5000));
        runEventLoopUntil([] { return false; }, 300);
        const QSize resized = panel().size();
        EXPECT_NEAR(double(resized.width()) / resized.height(), 320.0 / 200.0, 0.01)
            << resized.width() << " × " << resized.height();

        app->workflow()->closeExport();
        controller->close();
    }
}

TEST_F(RecordingWindowControllerTest, RoundTripFromARecordingToTheClipboard) {
    const Recording recording = recordingOf(160, 120, "Round Trip.tamso");
    controller->show();
    app->workflow()->openExport(recording.url);
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->surface()->exportView() != nullptr; }));
    ExportView* view = controller->surface()->exportView();
    ASSERT_TRUE(settled(controller->exportFrame(recording)));

    // Generate renders a GIF through the real engine; the preview plays it.
    ASSERT_NE(view->generateButton(), nullptr);
    view->generateButton()->click();
    const std::shared_ptr<ExportSession> session = view->session();
    ASSERT_TRUE(runEventLoopUntil([&] { return session->phase().kind() == ExportSession::Phase::Case::ready; }, 120000))
        << session->phase().text();
    EXPECT_EQ(session->shareableExport()->format, ExportFormat::gif);
    ASSERT_NE(view->preview()->animatedImage(), nullptr);
    ASSERT_TRUE(runEventLoopUntil([&] { return view->preview()->animatedImage()->frameIndex() >= 2; }));

    // Copy puts the export's staged file on the clipboard, as another process reads it.
    view->toolbar()->button(ToolbarCommand::copy)->click();
    EXPECT_TRUE(view->didCopy());
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", "text/uri-list"});
    runEventLoopUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
    const QString copied = QUrl(QString::fromUtf8(xclip.readAllStandardOutput()).trimmed()).toLocalFile();
    EXPECT_EQ(copied.toStdString(),
              (session->shareWorkspace() / "copied" / session->shareableExport()->url.filename()).string());
}

TEST_F(RecordingWindowControllerTest, ThePointerAndTheKeyboardBringTheToolbarBackAndKeyboardFocusHoldsIt) {
    const Recording recording = recordingOf(160, 120, "Toolbar.tamso");
    controller->show();
    app->workflow()->openExport(recording.url);
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->surface()->exportView() != nullptr; }));
    ExportView* view = controller->surface()->exportView();
    ASSERT_TRUE(settled(controller->exportFrame(recording)));
    ASSERT_TRUE(testing::generateAndWait(*view->session()));
    ASSERT_TRUE(runEventLoopUntil([&] { return !view->isToolbarShown(); }, 15000));

    // A real pointer movement over the window, as a person makes it.
    const QPoint inside = panel().geometry().center();
    QProcess::execute("xdotool", testing::mousemoveTo(inside - QPoint(40, 40)));
    QProcess::execute("xdotool", testing::mousemoveTo(inside));
    ASSERT_TRUE(runEventLoopUntil([&] { return view->isToolbarShown(); }));
    ASSERT_TRUE(runEventLoopUntil([&] { return !view->isToolbarShown(); }, 15000));

    // Tab moves the keyboard focus into the toolbar, which then stays.
    panel().activateWindow();
    ASSERT_TRUE(runEventLoopUntil([&] { return panel().isActiveWindow(); }));
    QProcess::execute("xdotool", {"key", "Tab"});
    ASSERT_TRUE(runEventLoopUntil([&] { return view->focusedControl().has_value(); }));
    EXPECT_TRUE(view->isToolbarShown());
    QElapsedTimer waited;
    waited.start();
    runEventLoopUntil([&] { return waited.elapsed() > 2500; }, 5000);
    EXPECT_TRUE(view->isToolbarShown()) << "a button with keyboard focus holds the toolbar";
}

}  // namespace
}  // namespace tamso
