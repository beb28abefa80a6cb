// The export view over real sessions and exports: what it shows per phase, playback, the
// toolbar's auto-hide, keys, copying and the quick settings.
#include "Tamso/RecordingWindow/ExportPreview.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/ExportViewParts.h"
#include "Tamso/RecordingWindow/Palette.h"
#include "Tamso/RecordingWindow/QuickSettingsPopover.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/DesktopPalette.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "TamsoCore/Async/MainThread.h"
#include "TamsoCore/Workflow/DesktopSettings.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoCore/tests/TestWorkflowClock.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

#include <gtest/gtest.h>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using tamso::testing::runEventLoopUntil;
using Case = ExportSession::Phase::Case;

// Sends one key press straight to the view with sendEvent, so the view has handled it by the time
// this returns. No key release follows.
void press(ExportView& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&view, &event);
}

// Sends a buttonless mouse move at the centre of `over`, with matching local and global positions.
// The tests use it as the activity that puts off the toolbar's auto-hide.
void movePointer(QWidget& over) {
    QMouseEvent move(QEvent::MouseMove, QPointF(over.rect().center()), over.mapToGlobal(QPointF(over.rect().center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&over, &move);
}

// Collects the toolbar's pill titles in toolbar order, so one assertion checks both which commands
// are offered and their order.
QStringList toolbarTitles(const ExportView& view) {
    QStringList titles;
    for (const PreviewPillButton* pill : view.toolbar()->buttons()) titles << pill->button().title;
    return titles;
}

class ExportViewTest : public ::testing::Test {
protected:
    // Every test reads the same recording, so it is made once for the suite inside a suite-wide
    // temporary folder rather than in each test's `scratch`.
    static void SetUpTestSuite() {
        folder = new TemporaryDirectory;
        recording = new Recording(testing::exportFixtureRecording(*folder, 6));
    }
    // Deletes the recording and then the folder, the reverse of the order they were made in.
    static void TearDownTestSuite() {
        delete recording;
        delete folder;
    }
    // DesktopAccessibility::shared() is process-wide. Lifting the forced settings after each test
    // keeps one test's reduced motion from reaching the next.
    void TearDown() override { DesktopAccessibility::shared().force(std::nullopt); }

    // A view over a session in `workspace` (a folder of this test), shown at 720 × 450. Its
    // toolbar's auto-hide counts time on `clock`, which stands still until the test advances it.
    std::unique_ptr<ExportView> showView(std::shared_ptr<ExportSession> session, AppController* app = nullptr) {
        // The close callback only counts calls in `closes` and never destroys the view, so a test
        // can close several times and keep using the view. Passing the test clock puts the
        // auto-hide's timing under the test's control.
        auto view = std::make_unique<ExportView>(std::move(session), app, [this] { ++closes; }, nullptr, clock);
        view->resize(720, 450);
        view->show();
        return view;
    }

    // Moves the auto-hide's clock on by `seconds` and lets the view act on it: a task woken by the
    // clock goes on from the event loop, before work posted after it.
    void advance(double seconds) {
        // The clock only moves when a test calls this, so any hide time the tests expect is exact,
        // not a race against wall time.
        clock->advance(Duration(seconds));
        // The marker task is posted after the clock moves, so once it has run, any task the clock
        // woke has already run.
        bool acted = false;
        postToMainThread([&] { acted = true; });
        // ASSERT_TRUE inside a helper returns only from this helper. A test that calls it goes on
        // after a failure, with the failure recorded.
        ASSERT_TRUE(runEventLoopUntil([&] { return acted; }));
    }

    // gtest makes a fresh fixture for each test, so `scratch`, `closes` and `clock` start new in
    // each one, unlike the two static members below.
    TemporaryDirectory scratch;
    int closes = 0;
    std::shared_ptr<testing::TestWorkflowClock> clock = std::make_shared<testing::TestWorkflowClock>();
    static inline TemporaryDirectory* folder = nullptr;
    static inline Recording* recording = nullptr;
};

TEST_F(ExportViewTest, FreshSessionShowsThePosterGenerateAndTheOriginalBadge) {
    auto session = testing::makeSession(*recording, scratch.path());
    auto view = showView(session);
    // The poster arrives asynchronously, so the test runs the loop until it is set before checking
    // its size.
    ASSERT_TRUE(runEventLoopUntil([&] { return !view->poster().isNull(); }));
    // The poster's 160 × 120 matches the dimensions badge below. Both come from the fixture
    // recording.
    EXPECT_EQ(view->poster().size(), QSize(160, 120));
    ASSERT_NE(view->generateButton(), nullptr);
    EXPECT_EQ(view->badges()->status()->text(), "Original");
    EXPECT_EQ(view->badges()->status()->background(), Palette::readyTint(view->palette()));
    EXPECT_EQ(view->badges()->dimensions()->text(), "160 \u00D7 120");
    EXPECT_EQ(view->badges()->duration()->text(), "0.6s");
    EXPECT_TRUE(view->isToolbarShown());

    // Return is Generate's shortcut; the render goes through the real engine to a GIF that plays.
    press(*view, Qt::Key_Return);
    EXPECT_TRUE(session->phase().isRendering());
    EXPECT_EQ(view->badges()->status()->background(), Palette::activeTint(view->palette()));
    EXPECT_TRUE(view->badges()->status()->showsSpinner());
    // While rendering, the Generate button is taken away, not just disabled, so the accessor
    // returns null.
    EXPECT_EQ(view->generateButton(), nullptr);
    // The extra argument raises the wait limit, because this render goes through the real engine
    // rather than the scripted one.
    ASSERT_TRUE(runEventLoopUntil([&] { return session->phase().kind() == Case::ready; }, 120000));
    ASSERT_NE(view->preview()->animatedImage(), nullptr);
    EXPECT_TRUE(view->isPlaying());
    // Waiting for frame 2 proves the GIF advances, not merely that it loaded.
    ASSERT_TRUE(runEventLoopUntil([&] { return view->preview()->animatedImage()->frameIndex() >= 2; }));
    EXPECT_TRUE(view->badges()->status()->text().startsWith("GIF \u00B7 "));
    EXPECT_EQ(toolbarTitles(*view), (QStringList{"Close preview", "Pause preview", "Save export\u2026", "Copy export",
                                                 "Reveal export", "Export settings"}));
}

TEST_F(ExportViewTest, AFailureShowsItsMessageAndTheFailedTint) {
    auto exporter = std::make_shared<testing::ScriptedExporting>(scratch / "runs");
    // With `failure` set, the scripted exporter ends the run with that message instead of
    // producing an export.
    exporter->failure = "The recording has no frames.";
    auto session = testing::makeSession(*recording, scratch.path(), exporter);
    auto view = showView(session);
    session->generate();
    ASSERT_TRUE(runEventLoopUntil([&] { return session->phase().kind() == Case::failed; }));
    EXPECT_EQ(view->badges()->status()->text(), "Export failed");
    EXPECT_EQ(view->badges()->status()->background(), Palette::failedTint(view->palette()));
    ASSERT_NE(view->generateButton(), nullptr);
    // The failure message and the retry button share one PhaseOverlay, found here as the button's
    // parent.
    auto* overlay = qobject_cast<PhaseOverlay*>(view->generateButton()->parentWidget());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->message(), "The recording has no frames.");
    // Centred on the card.
    EXPECT_LE(std::abs(overlay->geometry().center().x() - view->rect().center().x()), 1);
    EXPECT_LE(std::abs(overlay->geometry().center().y() - view->rect().center().y()), 1);
}

TEST_F(ExportViewTest, RenderingKeepsThePreviousExportPlayingAndEscapeCancels) {
    auto exporter = std::make_shared<testing::ScriptedExporting>(scratch / "runs");
    auto session = testing::makeSession(*recording, scratch.path(), exporter);
    // Generating before the view exists means the view opens with an export already displayed,
    // which the new render must then keep playing.
    ASSERT_TRUE(testing::generateAndWait(*session));
    auto view = showView(session);
    // Copied by value, so the check below compares against the export as it was before the second
    // run.
    const Export previous = *session->displayedExport();

    // With `stallAt` at 0.5, the scripted run stops halfway and stays in rendering. That is why
    // the badge reads "Generating 50%" and the run can be cancelled.
    exporter->stallAt = 0.5;
    session->generate();
    ASSERT_TRUE(runEventLoopUntil([&] { return session->phase().fraction() > 0; }));
    EXPECT_EQ(view->badges()->status()->text(), "GIF \u00B7 Generating 50%");
    EXPECT_EQ(toolbarTitles(*view), (QStringList{"Close preview", "Pause preview", "Cancel generation", "Export settings"}));
    EXPECT_EQ(view->preview()->animatedImage()->url().toLocalFile().toStdString(), previous.url.string());
    // The previous export still plays, yet while a render runs nothing counts as shareable, so
    // Save and Copy leave the toolbar.
    EXPECT_FALSE(view->hasShareableExport());

    press(*view, Qt::Key_Escape);
    // Cancelling returns to needsRender. Because the old export is still shown, the badge reads
    // "Previous export" rather than "Original".
    EXPECT_EQ(session->phase().kind(), Case::needsRender);
    EXPECT_EQ(view->badges()->status()->text(), "Previous export");
}

TEST_F(ExportViewTest, GoingIntoAndOutOfRenderingFadesTheOverlayAndTheStatusBadge) {
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduced motion" : "normal");
        DesktopAccessibility::shared().force(AccessibilitySettings{.reduceMotion = reduceMotion});
        // Each pass gets its own run folder, so the second pass's exporter does not meet the first
        // pass's output.
        auto exporter = std::make_shared<testing::ScriptedExporting>(scratch / (reduceMotion ? "still" : "runs"));
        auto session = testing::makeSession(*recording, scratch.path(), exporter);
        auto view = showView(session);
        ASSERT_NE(view->generateButton(), nullptr);
        // The sizes are taken before generating, to compare with the pictures the fade keeps of
        // the widgets it replaces.
        const QSize overlay = view->generateButton()->parentWidget()->size();
        const QSize badge = view->badges()->status()->size();

        // Into rendering: Generate and the "Original" badge fade out over the new badge.
        exporter->stallAt = 0.5;
        session->generate();
        ASSERT_TRUE(session->phase().isRendering());
        CrossFade* fade = view->phaseFade();
        // With reduced motion the phase change is immediate: no cross-fade and no opacity effect
        // on the badge. `continue` skips the out-of-rendering half for this pass.
        if (reduceMotion) {
            EXPECT_EQ(fade, nullptr);
            EXPECT_EQ(view->badges()->status()->graphicsEffect(), nullptr);
            continue;
        }
        ASSERT_NE(fade, nullptr);
        // There are two leaving pictures: the overlay holding Generate first, then the status
        // badge.
        ASSERT_EQ(fade->leavingCount(), 2u);
        EXPECT_EQ(fade->leavingPicture(0).deviceIndependentSize().toSize(), overlay);
        EXPECT_EQ(fade->leavingPicture(1).deviceIndependentSize().toSize(), badge);
        // The pictures are the button and the badge alone: their rounded corners stay clear.
        for (std::size_t index : {0u, 1u})
            EXPECT_EQ(fade->leavingPicture(index).toImage().pixelColor(0, 0).alpha(), 0) << index;
        EXPECT_NE(view->badges()->status()->graphicsEffect(), nullptr) << "the new badge fades in";
        // The fade removes itself when it finishes, and the new badge's opacity effect goes with
        // it.
        EXPECT_TRUE(runEventLoopUntil([&] { return view->phaseFade() == nullptr; }));
        EXPECT_EQ(view->badges()->status()->graphicsEffect(), nullptr);

        // Out of rendering: the Generate button comes back fading in.
        session->cancelGeneration();
        ASSERT_NE(view->phaseFade(), nullptr);
        ASSERT_NE(view->generateButton(), nullptr);
        EXPECT_NE(view->generateButton()->parentWidget()->graphicsEffect(), nullptr);
        EXPECT_TRUE(runEventLoopUntil([&] { return view->phaseFade() == nullptr; }));
    }
}

// The bottom badges sit on the toolbar's row beside it while the window is wide enough, and above
// it in a narrower one, never under it.
TEST_F(ExportViewTest, BottomBadgesKeepClearOfTheToolbar) {
    auto view = showView(testing::makeSession(*recording, scratch.path()));
    // The widths 480 and 479 straddle the point where the badges move from the toolbar's row to
    // above it.
    for (const int width : {720, 480, 479, 360}) {
        view->resize(width, 400);
        const QRect toolbar = view->toolbar()->geometry();
        for (const QWidget* badge : {static_cast<QWidget*>(view->badges()->dimensions()),
                                     static_cast<QWidget*>(view->badges()->duration())}) {
            // The badges sit inside a container, so each one's origin is mapped into view
            // coordinates before it is compared with the toolbar's geometry.
            const QRect place(badge->mapTo(view.get(), QPoint()), badge->size());
            EXPECT_FALSE(place.intersects(toolbar)) << width << " wide";
            // "Beside" means the badge's bottom lies below the toolbar's top while the two do not
            // overlap, so they share the row.
            if (width >= 480)
                EXPECT_GT(place.bottom(), toolbar.top()) << width << " wide: beside the toolbar";
            else
                EXPECT_LT(place.bottom(), toolbar.top()) << width << " wide: above the toolbar";
        }
    }
}

TEST_F(ExportViewTest, PlaybackFollowsReduceMotionAnimatedImagesAndTheUsersChoice) {
    auto session = testing::makeSession(*recording, scratch.path());
    ASSERT_TRUE(testing::generateAndWait(*session));
    auto view = showView(session);
    EXPECT_TRUE(view->isPlaying());

    // This stands in for the desktop setting that stops animated images. The user's Space toggle
    // can still override it.
    view->setPlayAnimatedImages(false);
    EXPECT_FALSE(view->isPlaying()) << "GIFs stand still when the desktop does not play animated images";
    press(*view, Qt::Key_Space);
    EXPECT_TRUE(view->isPlaying()) << "the user's choice wins";
    EXPECT_TRUE(view->preview()->animatedImage()->isPlaying());

    // Forcing reduce motion reaches the view at once, as the next check shows: it stops playback
    // and forgets the earlier Space choice.
    DesktopAccessibility::shared().force(AccessibilitySettings{.reduceMotion = true});
    EXPECT_FALSE(view->isPlaying()) << "reduce motion clears the choice and stops playback";
    press(*view, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_FALSE(view->isPlaying()) << "Space with a modifier does not toggle";
    DesktopAccessibility::shared().force(AccessibilitySettings{});
    view->setPlayAnimatedImages(true);
    EXPECT_TRUE(view->isPlaying());
    EXPECT_TRUE(view->preview()->animatedImage()->isPlaying());
}

TEST_F(ExportViewTest, SpaceDoesNothingWithoutADisplayedExport) {
    auto view = showView(testing::makeSession(*recording, scratch.path()));
    // Only "unchanged" is checked, because the playing state before any export is not fixed by
    // this test.
    const bool before = view->isPlaying();
    press(*view, Qt::Key_Space);
    EXPECT_EQ(view->isPlaying(), before);
}

TEST_F(ExportViewTest, ToolbarHidesOnlyWithAShareableExportAndComesBackOnMovement) {
    auto session = testing::makeSession(*recording, scratch.path());
    auto view = showView(session);
    // Without a shareable export it never hides.
    advance(10);
    EXPECT_TRUE(view->isToolbarShown());

    // With one, it hides 1.5 s after the last activity, and activity puts that off.
    ASSERT_TRUE(testing::generateAndWait(*session));
    // Timeline: activity at t = 0 and at t = 1. At t = 2 it is still shown, only 1 s after the
    // last activity. It hides at t = 2.5, 1.5 s after it.
    movePointer(*view);
    advance(1);
    movePointer(*view);
    advance(1);
    EXPECT_TRUE(view->isToolbarShown()) << "hidden 1.5 s after an earlier activity, not the last";
    advance(0.5);
    EXPECT_FALSE(view->isToolbarShown());
    // isToolbarShown flips at once, but the widgets disappear only after their fade, so the test
    // runs the loop until both are invisible.
    EXPECT_TRUE(runEventLoopUntil([&] { return !view->badges()->isVisible() && !view->toolbar()->isVisible(); }))
        << "the badges fade out with the toolbar";
    movePointer(*view);
    EXPECT_TRUE(view->isToolbarShown());
    advance(1.5);
    EXPECT_FALSE(view->isToolbarShown());

    // The pointer resting on the toolbar holds it.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(view->toolbar(), &enter);
    EXPECT_TRUE(view->isToolbarShown());
    advance(10);
    EXPECT_TRUE(view->isToolbarShown());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->toolbar(), &leave);
    advance(1.5);
    EXPECT_FALSE(view->isToolbarShown());

    // A screen reader holds it too.
    view->setVoiceOver(true);
    EXPECT_TRUE(view->isToolbarShown());
    advance(10);
    EXPECT_TRUE(view->isToolbarShown());
}

TEST_F(ExportViewTest, CopyFeedbackLastsAfterTheLastCopyAndEndsWithANewExport) {
    auto session = testing::makeSession(*recording, scratch.path());
    ASSERT_TRUE(testing::generateAndWait(*session));
    auto view = showView(session);

    view->toolbar()->button(ToolbarCommand::copy)->click();
    EXPECT_TRUE(view->didCopy());
    EXPECT_EQ(view->toolbar()->button(ToolbarCommand::copy)->button().title, "Copied");
    EXPECT_EQ(view->lastAnnouncement(), "Export copied");
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clipboard, nullptr);
    // The clipboard holds a copy under the share workspace's "copied" folder, with the export's
    // file name, rather than the export file itself.
    EXPECT_EQ(clipboard->urls().value(0).toLocalFile().toStdString(),
              (session->shareWorkspace() / "copied" / session->shareableExport()->url.filename()).string());
    // The "Copied" feedback ends by itself after a while, so the wait limit is raised above the
    // default.
    ASSERT_TRUE(runEventLoopUntil([&] { return !view->didCopy(); }, 10000));
    EXPECT_EQ(view->toolbar()->button(ToolbarCommand::copy)->button().title, "Copy export");

    // Ctrl+C copies too; a new render takes the shareable export away and the feedback with it.
    press(*view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(view->didCopy());
    // Each copy announces, so the count is two after the click and Ctrl+C.
    EXPECT_EQ(view->announcementCount(), 2);
    session->generate();
    // Generating clears the copy feedback at once, without waiting for the feedback timer.
    EXPECT_FALSE(view->didCopy());
}

TEST_F(ExportViewTest, CtrlSSavesOnlyAShareableExport) {
    auto session = testing::makeSession(*recording, scratch.path());
    auto view = showView(session);
    // Counts visible file dialogs among the top-level widgets, since the save dialog is not a
    // child of the view.
    const auto openDialogs = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) ++count;
        return count;
    };
    // Before any export exists, Ctrl+S opens nothing.
    press(*view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(openDialogs(), 0);
    ASSERT_TRUE(testing::generateAndWait(*session));
    press(*view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(openDialogs(), 1);
    // Every file dialog is rejected, visible or not, so none outlives the test.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget)) dialog->reject();
}

TEST_F(ExportViewTest, ClosingAndLeavingTheScreen) {
    auto session = testing::makeSession(*recording, scratch.path());
    auto view = showView(session);
    press(*view, Qt::Key_W, Qt::ControlModifier);
    view->toolbar()->button(ToolbarCommand::close)->click();
    // Ctrl+W and the close button each call the close callback once. The view survives because the
    // callback only counts.
    EXPECT_EQ(closes, 2);
    ASSERT_TRUE(session->isActive());
    session->generate();
    // Destroying the view in the middle of a render cancels the session, which falls back to
    // needsRender.
    view.reset();
    EXPECT_FALSE(session->isActive()) << "the view going away cancels the session";
    EXPECT_EQ(session->phase().kind(), Case::needsRender);
}

TEST_F(ExportViewTest, TheQuickSettingsBlockTheViewsKeysAndOpenTheSettingsWindow) {
    // The app controller keeps its settings in this test's own file, so the test does not touch
    // the user's settings.
    auto app = testing::makeAppController(scratch / "settings.ini");
    auto session = testing::makeSession(*recording, scratch.path());
    ASSERT_TRUE(testing::generateAndWait(*session));
    auto view = showView(session, app.get());

    view->toolbar()->button(ToolbarCommand::exportSettings)->click();
    ASSERT_TRUE(view->showsExportSettings());
    ASSERT_NE(view->quickSettings(), nullptr);
    EXPECT_TRUE(view->quickSettings()->isVisible());
    EXPECT_TRUE(view->toolbar()->button(ToolbarCommand::exportSettings)->button().selected);
    const bool playing = view->isPlaying();
    // While the popover is open, handleKeyPress refuses Space and Ctrl+W. The state checks below
    // confirm that neither one acted.
    EXPECT_FALSE(view->handleKeyPress(QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier)));
    EXPECT_FALSE(view->handleKeyPress(QKeyEvent(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier)));
    EXPECT_FALSE(view->copyCommand());
    EXPECT_EQ(view->isPlaying(), playing);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(view->isToolbarShown());

    // One click both closes the popover and opens the settings window on its export tab.
    view->quickSettings()->openSettingsButton()->click();
    EXPECT_FALSE(view->showsExportSettings());
    EXPECT_FALSE(view->quickSettings()->isVisible());
    ASSERT_NE(SettingsWindowController::current(), nullptr);
    EXPECT_EQ(SettingsWindowController::current()->tabViewController()->selectedIndex(), SettingsTab(SettingsTab::export_).index());
    // The settings window is closed so it does not carry over into later tests.
    SettingsWindowController::current()->close();
}

// The average lightness (0…255) of what `widget` shows.
int lightness(QWidget& widget) {
    // Smooth scaling down to one pixel blends every pixel of the grab into one colour. QColor
    // built from a QRgb ignores alpha, so only the colour's lightness counts.
    const QImage image = widget.grab().toImage().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QColor(image.pixel(0, 0)).lightness();
}

// The popover is a window of its own, and so are its format list and the tooltips: none of them
// takes the view's colours by itself.
// In the desktop's dark look, the pickers' lists and the tooltips, windows of their own, are as
// dark as the popover.
TEST_F(ExportViewTest, TheQuickSettingsFitTheirSizeAndTheirListsAndTheTooltipsTakeTheDarkLook) {
    // The view is made to follow the desktop's appearance, and that appearance is forced to dark,
    // so the popover and its own windows should all come out dark.
    followDesktopAppearance();
    DesktopAppearance::shared().force(ColorScheme::dark);
    // A common desktop text size, with every row the workflow's own export shows.
    const QFont font = QApplication::font();
    // The font is changed for the whole application. The original is saved above and restored near
    // the end.
    QApplication::setFont(QFont("DejaVu Sans", 10));
    auto app = testing::makeAppController(scratch / "settings.ini");
    // Opening the export through the workflow gives a session with every row the workflow's export
    // shows, which the size check below relies on.
    app->workflow()->openExport(recording->url);
    const std::shared_ptr<ExportSession> session = app->workflow()->phase().session();
    ASSERT_TRUE(session && testing::generateAndWait(*session));
    auto view = showView(session, app.get());
    view->toolbar()->button(ToolbarCommand::exportSettings)->click();
    QuickSettingsPopover* popover = view->quickSettings();
    ASSERT_TRUE(popover && popover->isVisible());
    // The popover's size is a 420 × 500 body plus the arrow's height.
    EXPECT_EQ(popover->size(), QSize(420, 500 + QuickSettingsPopover::arrowHeight));
    auto* scroll = popover->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A scroll bar maximum of 0 means the content is no taller than the visible area.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the settings fit without scrolling";

    const QList<QComboBox*> pickers = popover->pane()->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 3);
    for (QComboBox* picker : pickers) {
        picker->showPopup();
        // Each picker's list opens in a window of its own. Its lightness is measured once that
        // window is visible.
        QWidget* list = picker->view()->window();
        ASSERT_TRUE(runEventLoopUntil([&] { return list->isVisible(); }));
        EXPECT_LT(lightness(*list), 90) << picker->currentText().toStdString();
        picker->hidePopup();
    }
    // The popover is closed first, so the tooltip check below is not affected by it.
    view->setShowsExportSettings(false);

    PreviewPillButton* save = view->toolbar()->button(ToolbarCommand::save);
    // A ToolTip help event at the Save pill's centre asks for the pill's tooltip, just as resting
    // the pointer there would.
    QHelpEvent rest(QEvent::ToolTip, save->rect().center(), save->mapToGlobal(save->rect().center()));
    QApplication::sendEvent(save, &rest);
    QWidget* tip = nullptr;
    ASSERT_TRUE(runEventLoopUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->inherits("QTipLabel")) tip = window;
        return tip != nullptr;
    }));
    EXPECT_LT(lightness(*tip), 90);
    QToolTip::hideText();
    // Cleanup: close the export, restore the font and lift the forced appearance, so the next
    // tests see the defaults.
    app->workflow()->closeExport();
    QApplication::setFont(font);
    DesktopAppearance::shared().force(std::nullopt);
}

}  // namespace
}  // namespace tamso
