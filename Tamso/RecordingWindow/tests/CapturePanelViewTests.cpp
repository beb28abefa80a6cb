// The capture panel over a real hub and workflow, whose capture machinery is scripted: what each
// phase shows, what each control does, the size it reports and the Options menu.
#include "PanelWorkflow.h"
#include "Tamso/RecordingWindow/CapturePanelControls.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

namespace tamso {
namespace {

using testing::PanelWorkflow;
using testing::runEventLoopUntil;
using Case = AppWorkflowPhase::Case;
using Content = CapturePanelModel::Content;

const CaptureTarget display{CaptureTarget::Kind::display(1), "Display"};

QStringList texts(const QWidget& row) {
    QStringList result;
    for (const PanelText* text : row.findChildren<PanelText*>()) result << text->text();
    return result;
}

QStringList buttonTitles(const QWidget& row) {
    QStringList result;
    for (const PanelButton* button : row.findChildren<PanelButton*>()) result << button->text();
    return result;
}

PanelButton* button(const QWidget& row, const QString& title) {
    for (PanelButton* button : row.findChildren<PanelButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

class CapturePanelViewTest : public ::testing::Test {
protected:
    explicit CapturePanelViewTest(std::optional<CaptureTarget> target = std::nullopt) : workflow(target) {}

    void makeView() {
        view = std::make_unique<CapturePanelView>(
            workflow.app(), menu, [this] { ++closes; }, [this](QSizeF size) { reports.push_back(size); });
        view->resize(view->sizeHint());
        view->show();
    }

    PanelWorkflow workflow;
    TamsoMenuController menu{workflow.app(), {}, {}, {}};
    std::unique_ptr<CapturePanelView> view;
    int closes = 0;
    std::vector<QSizeF> reports;
};

TEST_F(CapturePanelViewTest, ControlsShowTheTargetsModeAndWhatIsBeingPicked) {
    makeView();
    ASSERT_EQ(view->content(), Content::controls);
    for (CaptureMode mode : CaptureMode::allCases) {
        EXPECT_FALSE(view->modeButton(mode)->isChecked()) << "no target yet: nothing selected";
        EXPECT_EQ(view->modeButton(mode)->accessibleDescription(), CapturePanelModel::pickingHint);
    }
    EXPECT_TRUE(view->recordDot()->isEnabled());
    EXPECT_EQ(view->recordDot()->accessibleName(), "Start recording");

    // Choosing Display picks a display; the record button waits until picking ends.
    view->modeButton(CaptureMode::display)->click();
    ASSERT_TRUE(workflow.waitFor(Case::picking));
    EXPECT_EQ(workflow.workflow().phase(), AppWorkflowPhase::picking(CaptureMode::display));
    ModeButton* displayButton = view->modeButton(CaptureMode::display);
    EXPECT_TRUE(displayButton->isPicking());
    EXPECT_TRUE(displayButton->isChecked());
    EXPECT_EQ(displayButton->toolTip(), CapturePanelModel::pickingHint);
    EXPECT_FALSE(view->recordDot()->isEnabled());

    // Picking the window instead keeps the display target's selected look.
    workflow.workflow().cancelSelection();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    workflow.selection().hold = false;
    workflow.selection().selection = display;
    view->modeButton(CaptureMode::display)->click();
    ASSERT_TRUE(runEventLoopUntil([&] { return workflow.workflow().target() == display; }));
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    EXPECT_TRUE(view->modeButton(CaptureMode::display)->isSelected());
    EXPECT_EQ(view->modeButton(CaptureMode::display)->toolTip(), "Record display");
    EXPECT_TRUE(view->recordDot()->isEnabled());

    ASSERT_TRUE(workflow.pick(CaptureMode::window));
    EXPECT_TRUE(view->modeButton(CaptureMode::display)->isSelected());
    EXPECT_FALSE(view->modeButton(CaptureMode::display)->isPicking());
    EXPECT_TRUE(view->modeButton(CaptureMode::window)->isPicking());
    EXPECT_FALSE(view->modeButton(CaptureMode::area)->isChecked());
    EXPECT_EQ(view->modeButton(CaptureMode::area)->toolTip(), "Record area");

    ASSERT_TRUE(view->findChild<CloseButton*>());
    view->findChild<CloseButton*>()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(workflow.workflow().phase().kind(), Case::picking) << "closing is the window's business";
}

TEST_F(CapturePanelViewTest, EachPhaseShowsItsRow) {
    workflow.preferences().setCountdown(CaptureCountdown::ten);
    makeView();
    view->recordDot()->click();
    ASSERT_TRUE(workflow.waitFor(Case::countdown));
    EXPECT_EQ(view->content(), Content::countdown);
    EXPECT_EQ(texts(*view->row()), QStringList{"10"});
    EXPECT_EQ(buttonTitles(*view->row()), QStringList{"Cancel"});
    button(*view->row(), "Cancel")->click();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    EXPECT_EQ(view->content(), Content::controls);

    ASSERT_TRUE(workflow.arm());
    EXPECT_EQ(texts(*view->row()), QStringList{"…"});
    workflow.workflow().reset();
    ASSERT_TRUE(workflow.waitFor(Case::idle));

    workflow.preferences().setCountdown(CaptureCountdown::off);
    ASSERT_TRUE(workflow.record(Duration(65)));
    EXPECT_EQ(view->content(), Content::recording);
    EXPECT_EQ(texts(*view->row()), QStringList{"1:05"});
    EXPECT_TRUE(view->recordDot()->isRecording());
    EXPECT_EQ(view->recordDot()->accessibleName(), "Stop recording");
    view->recordDot()->click();
    ASSERT_TRUE(workflow.waitFor(Case::finalizing));
    EXPECT_EQ(view->content(), Content::saving);
    EXPECT_EQ(texts(*view->row()), QStringList{"Saving…"});
}

TEST_F(CapturePanelViewTest, AnHourOfRecordingReadsSixtyMinutesAndTheTimeKeepsCounting) {
    makeView();
    ASSERT_TRUE(workflow.record(Duration(3600)));
    EXPECT_EQ(texts(*view->row()), QStringList{"60:00"});
    // Refreshed every half second while recording.
    EXPECT_TRUE(runEventLoopUntil([&] { return texts(*view->row()) == QStringList{"60:01"}; }, 5000));
}

TEST_F(CapturePanelViewTest, FailureCardsOfferTheirButtons) {
    makeView();
    const QString permissionMessage = QString::fromStdString(CaptureFailure::screenRecordingPermission().message());
    ASSERT_TRUE(workflow.fail(CaptureFailure::screenRecordingPermission()));
    EXPECT_EQ(view->content(), Content::failure);
    EXPECT_EQ(texts(*view->row()), QStringList{permissionMessage});
    EXPECT_EQ(buttonTitles(*view->row()), (QStringList{"Open Settings", "Try Again", "Dismiss"}));

    // Try Again records again, and fails with its own text this time.
    workflow.preparation().failure = CaptureFailure::unavailable("The display is no longer available.");
    button(*view->row(), "Try Again")->click();
    ASSERT_TRUE(runEventLoopUntil([&] { return texts(*view->row()) == QStringList{"The display is no longer available."}; }));
    EXPECT_EQ(buttonTitles(*view->row()), (QStringList{"Try Again", "Dismiss"}));
    button(*view->row(), "Dismiss")->click();
    ASSERT_TRUE(workflow.waitFor(Case::idle));

    ASSERT_TRUE(workflow.failPicking(CaptureFailure::noWindows()));
    EXPECT_EQ(buttonTitles(*view->row()), (QStringList{"Display", "Area", "Try Again", "Dismiss"}));
    workflow.selection().failure.reset();
    workflow.selection().hold = true;
    button(*view->row(), "Area")->click();
    ASSERT_TRUE(workflow.waitFor(Case::picking));
    EXPECT_EQ(workflow.workflow().phase(), AppWorkflowPhase::picking(CaptureMode::area));
}

// A message too long for the card (a save path of 200,000 characters) ends in an ellipsis after
// a few lines, so the panel stays on screen, and shows whole in its tooltip.
TEST_F(CapturePanelViewTest, ALongFailureMessageIsCutShortAndWholeInItsTooltip) {
    makeView();
    const std::string path = "/home/someone/" + std::string(200000, 'x') + "/20240501-093000.tamso";
    const std::string text = "The recording was cut short. What was recorded until then was saved in \u201C" + path + "\u201D.";
    ASSERT_TRUE(workflow.fail(CaptureFailure::unavailable(text)));
    const QList<PanelText*> message = view->row()->findChildren<PanelText*>();
    ASSERT_EQ(message.size(), 1);
    EXPECT_EQ(message[0]->toolTip(), QString::fromStdString(text));
    EXPECT_EQ(view->row()->childAt(message[0]->geometry().center()), message[0])
        << "the pointer over the message reaches it, and its tooltip";
    EXPECT_TRUE(message[0]->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(message[0]->sizeHint().width(), 260);
    EXPECT_LE(message[0]->sizeHint().height(), 8 * QFontMetrics(message[0]->font()).lineSpacing());
    EXPECT_LT(reports.back().width(), 800);
    EXPECT_LT(reports.back().height(), 300);

    // A message that fits shows whole, without a tooltip.
    button(*view->row(), "Dismiss")->click();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    ASSERT_TRUE(workflow.fail(CaptureFailure::unavailable("The display is no longer available.")));
    const QList<PanelText*> shortTexts = view->row()->findChildren<PanelText*>();
    ASSERT_EQ(shortTexts.size(), 1);
    EXPECT_EQ(shortTexts[0]->shownText(), "The display is no longer available.");
    EXPECT_EQ(shortTexts[0]->toolTip(), QString());
}

TEST(WrapText, BreaksAtWordsThenInsideWordsAndCutsAfterTheLastLine) {
    const QFont font = panelFont(12, QFont::Normal);
    const QFontMetrics metrics(font);
    // A word about two and a half lines wide.
    const QString longWord(250 / metrics.horizontalAdvance(u'w'), u'w');
    struct Case {
        QString text;
        int lines;
        bool elided;
    };
    const Case cases[] = {
        {"Short.", 1, false},
        {"One\nTwo", 2, false},
        {longWord, 3, false},
        {QString(100000, u'w'), 4, true},
        {QString("word ").repeated(200), 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        const WrappedText wrapped = wrapText(c.text, font, 100, 4);
        const QStringList lines = wrapped.lines.split(u'\n');
        EXPECT_EQ(wrapped.elided, c.elided);
        EXPECT_EQ(lines.size(), c.lines);
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), 100) << line.toStdString();
        EXPECT_EQ(lines.back().endsWith(QChar(0x2026)), c.elided);
        if (!c.elided) EXPECT_EQ(QString(wrapped.lines).remove(u'\n'), QString(c.text).remove(u'\n'));
    }
}

// A recording that drops frames on a busy machine says so beside its time, with the count, and
// the panel grows to hold the sign.
TEST_F(CapturePanelViewTest, ARecordingThatDropsFramesShowsAWarningWithTheCount) {
    makeView();
    ASSERT_TRUE(workflow.record());
    ASSERT_TRUE(view->droppedFramesSign());
    EXPECT_TRUE(view->droppedFramesSign()->isHidden());
    const QSizeF before = reports.back();

    workflow.droppedFrames() = 12;
    ASSERT_TRUE(runEventLoopUntil([&] { return !view->droppedFramesSign()->isHidden(); }, 5000));
    EXPECT_EQ(view->droppedFramesSign()->toolTip(),
              "12 frames dropped: the computer is too busy to record every change of the screen");
    EXPECT_EQ(view->droppedFramesSign()->accessibleName(), view->droppedFramesSign()->toolTip());
    EXPECT_GT(reports.back().width(), before.width());
    workflow.droppedFrames() = 40;
    EXPECT_TRUE(runEventLoopUntil([&] { return view->droppedFramesSign()->toolTip().startsWith("40 frames"); }, 5000));
}

// News from outside any transition — a recording a crash left, published at launch — waits for
// the workflow to be idle, then shows as a card that reveals the recording.
TEST_F(CapturePanelViewTest, AnAnnouncementWaitsForIdleAndOffersToRevealItsRecording) {
    makeView();
    ASSERT_TRUE(workflow.arm());
    const auto news = CaptureFailure::aboutRecording(
        "Tamso stopped unexpectedly while recording. The recording was saved as \u201C20240501-093000.tamso\u201D.",
        "/nonexistent/20240501-093000.tamso");
    workflow.app().announce(news);
    EXPECT_EQ(view->content(), Content::countdown);

    workflow.workflow().reset();
    ASSERT_TRUE(workflow.waitFor(Case::failed));
    EXPECT_EQ(workflow.workflow().phase(), AppWorkflowPhase::failed(news));
    EXPECT_EQ(texts(*view->row()), QStringList{QString::fromStdString(news.message())});
    EXPECT_EQ(buttonTitles(*view->row()), (QStringList{"Reveal", "Try Again", "Dismiss"}));
    button(*view->row(), "Dismiss")->click();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    // Shown once.
    runEventLoopUntil([] { return false; }, 100);
    EXPECT_EQ(workflow.workflow().phase().kind(), Case::idle);
}

// The panel reports the size it needs, the measured capsule plus 32 points each way, whenever
// it changes and only then.
TEST_F(CapturePanelViewTest, ReportsItsSizeOnlyWhenItChanges) {
    workflow.preferences().setCountdown(CaptureCountdown::five);
    makeView();
    ASSERT_EQ(reports.size(), 1u);
    const QSizeF controls = reports.back();
    EXPECT_EQ(controls, view->measuredSize() + QSizeF(32, 32));
    EXPECT_EQ(controls.height(), 40 + 24 + 32) << "the 40-point mode buttons set the row's height";

    ASSERT_TRUE(workflow.pick(CaptureMode::area));  // same row, same size
    EXPECT_EQ(reports.size(), 1u);
    workflow.workflow().cancelSelection();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    EXPECT_EQ(reports.size(), 1u);

    workflow.workflow().record();
    ASSERT_TRUE(workflow.waitFor(Case::countdown));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_LT(reports.back().width(), controls.width());
    EXPECT_EQ(reports.back(), view->measuredSize() + QSizeF(32, 32));
    // 5 → 4 keeps the text's 26-point minimum width: nothing new to report.
    ASSERT_TRUE(runEventLoopUntil([&] { return workflow.workflow().phase() == AppWorkflowPhase::countdown(4); }));
    EXPECT_EQ(reports.size(), 2u);

    workflow.workflow().primaryAction();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back(), controls);
}

// The idle row: close 34, separator 1, three 56-point modes 2 apart, Options (its label and
// 4 points each side), the record button 38 after 2; 8 points between them, 10 inside the
// capsule on each side, 16 outside: 389 points for a 50-point label.
TEST_F(CapturePanelViewTest, TheIdlePanelIsAsWideAsItsPieces) {
    makeView();
    const int label = QFontMetrics(panelFont(13, QFont::Medium)).horizontalAdvance(QStringLiteral("Options"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().width(), 389 - 50 + label);
}

// The running time gains a digit at ten minutes and another at a hundred: each time the panel
// reports its new size and keeps the row centred in the capsule.
TEST_F(CapturePanelViewTest, TheRunningTimeIsMeasuredAgainAsItGrows) {
    const struct {
        double startedAgo;
        const char* before;
        const char* after;
    } cases[] = {{599.3, "9:59", "10:00"}, {5999.3, "99:59", "100:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        PanelWorkflow recording;
        TamsoMenuController options(recording.app(), {}, {}, {});
        std::vector<QSizeF> sizes;
        CapturePanelView panel(recording.app(), options, {}, [&](QSizeF size) { sizes.push_back(size); });
        panel.resize(panel.sizeHint());
        panel.show();
        ASSERT_TRUE(recording.record(Duration(c.startedAgo)));
        ASSERT_EQ(texts(*panel.row()), QStringList{c.before});
        const QSizeF before = sizes.back();
        const auto* time = panel.row()->findChildren<PanelText*>().front();
        const int narrow = time->sizeHint().width();
        ASSERT_TRUE(runEventLoopUntil([&] { return texts(*panel.row()) == QStringList{c.after}; }, 5000));
        // The report comes as the row's layout learns of the wider text, on the next turn.
        ASSERT_TRUE(runEventLoopUntil([&] { return sizes.back() != before; }));
        const int grown = time->sizeHint().width() - narrow;
        ASSERT_GT(grown, 0);
        EXPECT_EQ(sizes.back(), before + QSizeF(grown, 0));
        // The window follows the report; the row sits in the middle of the capsule.
        panel.resize(panel.sizeHint());
        QCoreApplication::processEvents();
        const QRect row = panel.row()->geometry(), area = panel.row()->parentWidget()->rect();
        EXPECT_LE(std::abs(row.center().x() - area.center().x()), 1);
        EXPECT_GE(row.left(), 12) << "the row keeps its inner margin";
    }
}

TEST_F(CapturePanelViewTest, OptionsOpensAFreshWorkingMenuEachTime) {
    makeView();
    auto* options = view->findChild<OptionsButton*>();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->toolTip(), "Timer, save location, and settings");

    std::vector<QMenu*> shown;
    std::vector<bool> requestWhenShown;
    QObject::connect(view.get(), &CapturePanelView::menuShown, [&](QMenu* menu) {
        shown.push_back(menu);
        requestWhenShown.push_back(view->isShowingMenu());
    });
    options->click();
    EXPECT_TRUE(view->isShowingMenu()) << "the menu pops up from the event loop, not within the click";
    EXPECT_TRUE(shown.empty());
    ASSERT_TRUE(runEventLoopUntil([&] { return shown.size() == 1; }));
    EXPECT_FALSE(requestWhenShown.at(0));
    EXPECT_TRUE(shown[0]->isVisible());
    // The working menu of the current phase.
    EXPECT_TRUE(shown[0]->actions().at(0)->text().startsWith(TamsoMenuController::primaryTitle(AppWorkflowPhase::idle())));
    shown[0]->hide();

    ASSERT_TRUE(workflow.pick(CaptureMode::window));
    options->click();
    ASSERT_TRUE(runEventLoopUntil([&] { return shown.size() == 2; }));
    EXPECT_NE(shown[1], shown[0]);
    EXPECT_TRUE(shown[1]->actions().at(0)->text().startsWith("Cancel Selection"));
    shown[1]->hide();
}

// A new row blurs in over the old one; with reduced motion it is simply there. The record
// button sinks while held, only when motion is not reduced.
TEST_F(CapturePanelViewTest, PhaseChangesAndPressesAnimateUnlessMotionIsReduced) {
    makeView();
    ASSERT_FALSE(view->isChangingRows());
    ASSERT_TRUE(workflow.arm());
    EXPECT_TRUE(view->isChangingRows()) << "the countdown row arrives through the transition";
    EXPECT_TRUE(runEventLoopUntil([&] { return !view->isChangingRows(); }));
    workflow.workflow().reset();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    ASSERT_TRUE(runEventLoopUntil([&] { return !view->isChangingRows(); }));

    const auto holdRecordButton = [&](bool sinks) {
        RecordDot* dot = view->recordDot();
        const QImage released = dot->grab().toImage();
        const QPointF centre = QRectF(dot->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, dot->mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dot, &press);
        EXPECT_TRUE(dot->isPressed());
        if (sinks) {
            EXPECT_TRUE(runEventLoopUntil([&] { return dot->grab().toImage() != released; })) << "the held button sinks";
        } else {
            // Longer than the press's spring takes to settle.
            QElapsedTimer held;
            held.start();
            runEventLoopUntil([&] { return held.elapsed() > 600; }, 5000);
            EXPECT_EQ(dot->grab().toImage(), released) << "the held button keeps its size";
        }
        // Moving away more than 10 points lets go.
        const QPointF away = centre + QPointF(11, 0);
        QMouseEvent move(QEvent::MouseMove, away, dot->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(dot, &move);
        EXPECT_FALSE(dot->isPressed());
        // Let go off the button, so nothing records.
        const QPointF outside = centre + QPointF(60, 0);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, dot->mapToGlobal(outside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dot, &release);
        EXPECT_EQ(workflow.workflow().phase().kind(), Case::idle);
    };
    holdRecordButton(true);

    DesktopAccessibility::shared().force(AccessibilitySettings{.reduceMotion = true});
    ASSERT_TRUE(workflow.arm());
    EXPECT_FALSE(view->isChangingRows());
    workflow.workflow().reset();
    ASSERT_TRUE(workflow.waitFor(Case::idle));
    EXPECT_FALSE(view->isChangingRows());
    holdRecordButton(false);
    DesktopAccessibility::shared().force(std::nullopt);
}

}  // namespace
}  // namespace tamso
