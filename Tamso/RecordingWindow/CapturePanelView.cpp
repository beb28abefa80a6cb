/*
 * Builds, for each phase of the app's workflow, one row of panel widgets inside the glass capsule
 * and swaps it whenever the phase changes. `sync`, run on every phase or target change, either
 * rebuilds the row or updates the live one in place, then `remeasure` reports the size the window
 * needs. During a rebuild the old row is deleted and only its picture remains; the new row waits
 * offscreen while `paintEvent` draws both pictures until `transition_` reaches 1. An event filter
 * on the capsule area and on every widget of the row follows the pointer for the glass highlight,
 * records focus reasons, re-measures on layout requests and keeps the menu anchor on the Options
 * button.
 */
#include "Tamso/RecordingWindow/CapturePanelView.h"

#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/RecordingWindow/CapturePanelControls.h"
#include "Tamso/RecordingWindow/ExportFileActions.h"
#include "Tamso/RecordingWindow/Glass.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/Palette.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Symbols.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tamso {
namespace {

using CapturePanelModel::FailureAction;

// The most lines of a failure's message: a longer one (a long save path, say) ends in an
// ellipsis, so that the card stays on screen.
constexpr int maximumMessageLines = 8;

// A row of items centred vertically, `spacing` points apart.
QHBoxLayout* rowLayout(QWidget* row, int spacing) {
    // The layout is parented to `row`, so it is deleted with the row.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // With a fixed-size constraint the row always takes its own size hint, which `remeasure` and
    // `layoutRow` read as the row's ideal size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

void addCentred(QHBoxLayout* layout, QWidget* item) { layout->addWidget(item, 0, Qt::AlignVCenter); }

// The warning symbol of the failure card, and, smaller, of a recording that drops frames.
class WarningSymbol : public QWidget {
public:
    explicit WarningSymbol(QWidget* parent, QSize size = QSize(20, 18)) : QWidget(parent) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, "exclamationmark.triangle.fill", QRectF(rect()).adjusted(0, 2, 0, -2),
                    Palette::systemOrange(palette()), 1.3);
    }
};

// A picture of `pixmap` in `target`, `blur` of the way to a soft smear.
void drawSoftened(QPainter& painter, const QPixmap& pixmap, const QRectF& target, double blur) {
    // A blur this close to zero is drawn sharp, without the cost of a scaled copy.
    if (blur <= 0.01) {
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        return;
    }
    // The blur is a downscale that the draw enlarges again: blur 1 gives factor 6, so a 120×30
    // picture shrinks to 20×5; blur 0.5 gives factor 3.5. `expandedTo` keeps at least one pixel,
    // so a tiny picture never scales to nothing.
    const double factor = 1 + 5 * blur;
    const QSize small = (QSizeF(pixmap.size()) / factor).toSize().expandedTo(QSize(1, 1));
    const QPixmap smeared = pixmap.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawPixmap(target, smeared, QRectF(smeared.rect()));
}

// `rect` scaled by `scale` about its centre.
QRectF scaledAboutCentre(const QRectF& rect, double scale) {
    // For example, a 100×40 rect at the origin scaled by 0.88 becomes 88×35.2 with its top-left at
    // (6, 2.4), keeping the same centre.
    const QSizeF size = rect.size() * scale;
    return QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

}  // namespace

CapturePanelView::CapturePanelView(AppController& app, TamsoMenuController& menuController,
                                   std::function<void()> onClose, std::function<void(QSizeF)> onContentSizeChange,
                                   QWidget* parent)
    : QWidget(parent),
      app_(app),
      menuController_(menuController),
      onClose_(std::move(onClose)),
      reporter_([report = std::move(onContentSizeChange)](QSizeF size) {
          // The wrapper lets an empty `onContentSizeChange` pass, so reporting never has to check
          // for it.
          if (report) report(size);
      }),
      transition_(Motion::panel(), 1, [this] {
          // The new row takes its place once the change of rows is complete.
          if (!transition_.isRunning() && transition_.target() == 1 && changingRows_) {
              changingRows_ = false;
              leaving_ = QPixmap();
              // `changingRows_` is false again, so `layoutRow` brings the new row back from
              // offscreen to its place.
              layoutRow();
          }
          update();
      }) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    // Every row is built as a child of `clip_`, so the row is clipped to the capsule's area.
    clip_ = new QWidget(this);
    clip_->setMouseTracking(true);
    // With the filter installed, pointer moves over the bare capsule area update the highlight
    // too.
    clip_->installEventFilter(this);
    // The tick refreshes the elapsed time twice a second. Only `buildRecording` starts the timer,
    // and `rebuild` stops it.
    elapsedTimer_.setInterval(500);
    connect(&elapsedTimer_, &QTimer::timeout, this, &CapturePanelView::updateElapsed);

    AppWorkflow* workflow = app_.workflow().get();
    connect(workflow, &AppWorkflow::phaseChanged, this, &CapturePanelView::sync);
    connect(workflow, &AppWorkflow::targetChanged, this, &CapturePanelView::sync);
    connect(&DesktopAccessibility::shared(), &DesktopAccessibility::changed, this, [this] {
        if (row_) row_->update();
        update();
    });
    // A compositing manager that starts or stops turns the glass translucent or solid.
    connect(&compositingManagerWatch(), &SelectionOwnerWatch::ownerChanged, this, [this] {
        updateAppearance();
        if (row_) row_->update();
        update();
    });
    // Appearance is settled before the first `sync`, which builds the first row and makes the
    // first size report during construction.
    updateAppearance();
    sync();
}

void CapturePanelView::updateAppearance() { opaque_ = !windowsCanBeTranslucent(); }

void CapturePanelView::showEvent(QShowEvent* event) {
    updateAppearance();
    QWidget::showEvent(event);
}

CapturePanelView::~CapturePanelView() = default;

ModeButton* CapturePanelView::modeButton(CaptureMode mode) const {
    // Mode buttons exist only in the controls row. In any other row the array holds stale or null
    // entries, so none is returned.
    return content_ == Content::controls ? modeButtons_[std::size_t(mode)] : nullptr;
}

QSize CapturePanelView::sizeHint() const {
    const QSizeF size = CapturePanelModel::reportedSize(measured_);
    // Rounding up keeps the integer hint from falling short of the fractional size.
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void CapturePanelView::sync() {
    updateAppearance();
    const AppWorkflow& workflow = *app_.workflow();
    const Content content = CapturePanelModel::content(workflow.phase());
    const std::optional<CaptureFailure>& failure = workflow.phase().failure();
    // A rebuild happens when there is no row yet, when the kind of content changes, or when a
    // different failure replaces the one on the card. Otherwise the live row is updated in place.
    if (!row_ || content != content_ || (content == Content::failure && failure != failure_)) {
        rebuild(content);
    } else if (content == Content::controls) {
        updateControls();
    } else if (content == Content::countdown) {
        countdownText_->setText(CapturePanelModel::countdownText(workflow.phase()));
    }
    // Runs after either path, because an in-place update can change the row's size as well.
    remeasure();
}

void CapturePanelView::rebuild(Content content) {
    // Animation runs only when the old row is actually on screen and reduced motion is off;
    // otherwise the swap is immediate.
    const bool animate = row_ && row_->isVisible() && isVisible() && !DesktopAccessibility::shared().reduceMotion();
    if (animate) {
        // The old row's picture must be taken before it is deleted. Its rect moves into the view's
        // coordinates by the capsule area's offset.
        leaving_ = snapshot(row_);
        leavingRect_ = QRectF(rowRect_).translated(clip_->pos());
    }
    // Deleting the row also deletes every widget in it, so each cached pointer to those widgets is
    // cleared next; `row_` is a QPointer and reads null meanwhile.
    delete row_;
    modeButtons_ = {};
    recordDot_ = nullptr;
    countdownText_ = elapsedText_ = nullptr;
    droppedFrames_ = nullptr;
    menuAnchor_ = nullptr;
    elapsedTimer_.stop();

    const AppWorkflowPhase& phase = app_.workflow()->phase();
    content_ = content;
    // Kept so that `sync` can tell a new failure from the one already shown.
    failure_ = phase.failure();
    switch (content) {
    case Content::controls: row_ = buildControls(); break;
    case Content::countdown: row_ = buildCountdown(); break;
    case Content::recording: row_ = buildRecording(); break;
    case Content::saving: row_ = buildSaving(); break;
    // The failure content is chosen only for a phase that carries a failure, and the card is built
    // from that failure.
    case Content::failure: row_ = buildFailure(*failure_); break;
    }
    // Must follow the build, because `watchPointer` only reaches the widgets that exist at the
    // time of the call.
    watchPointer(row_);
    changingRows_ = animate;
    if (animate) {
        // Starting from 0 and aiming at 1 runs the change of rows. Without animation it jumps
        // straight to 1, and the leaving picture is dropped.
        transition_.jumpTo(0);
        transition_.setTarget(1);
    } else {
        leaving_ = QPixmap();
        transition_.jumpTo(1);
    }
    row_->show();
    // While `changingRows_` is set, this places the new row offscreen.
    layoutRow();
}

QWidget* CapturePanelView::buildControls() {
    auto* row = new QWidget(clip_);
    QHBoxLayout* layout = rowLayout(row, 8);

    auto* close = new CloseButton(row);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    addCentred(layout, close);
    addCentred(layout, new PanelSeparator(row));

    auto* modes = new QWidget(row);
    QHBoxLayout* modesLayout = rowLayout(modes, 2);
    for (CaptureMode mode : CaptureMode::allCases) {
        auto* button = new ModeButton(mode, modes);
        // `mode` is captured by value, so each button keeps its own mode.
        connect(button, &QAbstractButton::clicked, this, [this, mode] { app_.workflow()->chooseTarget(mode); });
        modeButtons_[std::size_t(mode)] = button;
        addCentred(modesLayout, button);
    }
    addCentred(layout, modes);

    // The Options button, with the anchor its menu pops up from laid out behind it.
    // The button's own width holds its 4-point margins.
    auto* options = new QWidget(row);
    QHBoxLayout* optionsLayout = rowLayout(options, 0);
    auto* optionsButton = new OptionsButton(options);
    optionsLayout->addWidget(optionsButton);
    // The first function builds the menu and hands its ownership to the anchor via `release()`.
    // The second clears `isShowingMenu_`.
    menuAnchor_ = new MenuAnchor(
        [this] { return menuController_.makeMenu(this).release(); }, [this] { isShowingMenu_ = false; }, options);
    // Lowered beneath the button, so the anchor never covers it or takes its clicks.
    menuAnchor_->lower();
    connect(menuAnchor_, &MenuAnchor::menuShown, this, &CapturePanelView::menuShown);
    connect(optionsButton, &QAbstractButton::clicked, this, [this] {
        isShowingMenu_ = true;
        // The flag is set before the anchor is asked to update, so the anchor sees `true`.
        if (menuAnchor_) menuAnchor_->requestUpdated(isShowingMenu_);
    });
    addCentred(layout, options);
    // The anchor takes the button's frame once the row is laid out.
    optionsButton->installEventFilter(this);

    auto* recordHolder = new QWidget(row);
    QHBoxLayout* recordLayout = rowLayout(recordHolder, 0);
    // A 2-point left inset sets the record dot slightly apart from Options.
    recordLayout->setContentsMargins(2, 0, 0, 0);
    recordDot_ = new RecordDot(false, 30, recordHolder);
    // The record dot is disabled while a target is being picked; see `updateControls`.
    connect(recordDot_, &QAbstractButton::clicked, this, [this] { app_.workflow()->record(); });
    recordLayout->addWidget(recordDot_);
    addCentred(layout, recordHolder);

    // The buttons get their states before the row is first shown.
    updateControls();
    return row;
}

QWidget* CapturePanelView::buildCountdown() {
    auto* row = new QWidget(clip_);
    QHBoxLayout* layout = rowLayout(row, 8);
    countdownText_ = new PanelText(CapturePanelModel::countdownText(app_.workflow()->phase()),
                                   panelFont(20, QFont::DemiBold), row);
    countdownText_->setMinimumTextWidth(26);
    countdownText_->setRoll(PanelText::Roll::countsDown);
    addCentred(layout, countdownText_);

    auto* cancel = new PanelButton(QStringLiteral("Cancel"), PanelButton::Size::small, row);
    // Escape triggers the same workflow call as the Cancel button, the primary action in this
    // phase.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QAbstractButton::clicked, this, [this] { app_.workflow()->primaryAction(); });
    addCentred(layout, cancel);
    return row;
}

QWidget* CapturePanelView::buildRecording() {
    auto* row = new QWidget(clip_);
    QHBoxLayout* layout = rowLayout(row, 8);
    recordDot_ = new RecordDot(true, 26, row);
    // In this row the dot stops the recording rather than starting one.
    connect(recordDot_, &QAbstractButton::clicked, this, [this] { app_.workflow()->stop(); });
    addCentred(layout, recordDot_);

    elapsedText_ = new PanelText(elapsedText(app_.workflow()->elapsed()),
                                 panelFont(15, QFont::Medium), row);
    elapsedText_->setMinimumTextWidth(40);
    elapsedText_->setAlignment(Qt::AlignLeft);
    elapsedText_->setRoll(PanelText::Roll::countsUp);
    addCentred(layout, elapsedText_);

    // Hidden until the workflow reports dropped frames; `updateDroppedFrames` shows it.
    droppedFrames_ = new WarningSymbol(row, QSize(16, 15));
    droppedFrames_->hide();
    addCentred(layout, droppedFrames_);
    updateDroppedFrames();
    // Only now is there elapsed text for the timer to refresh.
    elapsedTimer_.start();
    return row;
}

QWidget* CapturePanelView::buildSaving() {
    auto* row = new QWidget(clip_);
    QHBoxLayout* layout = rowLayout(row, 8);
    addCentred(layout, new ActivitySpinner(row));
    addCentred(layout, new PanelText(QStringLiteral("Saving…"), panelFont(13, QFont::Medium), row));
    return row;
}

QWidget* CapturePanelView::buildFailure(const CaptureFailure& failure) {
    auto* row = new QWidget(clip_);
    QHBoxLayout* layout = rowLayout(row, 8);
    addCentred(layout, new WarningSymbol(row));

    auto* message = new PanelText(QString::fromStdString(failure.message()), panelFont(12, QFont::Normal), row);
    // Wraps at 260 points; beyond 8 lines the message ends in an ellipsis.
    message->setWrapWidth(260, maximumMessageLines);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addCentred(layout, message);

    for (FailureAction action : CapturePanelModel::failureActions(failure)) {
        // The two target choices are regular-size buttons; every other action gets a small one.
        const bool regular = action == FailureAction::chooseDisplay || action == FailureAction::chooseArea;
        auto* button = new PanelButton(CapturePanelModel::failureActionTitle(action),
                                       regular ? PanelButton::Size::regular : PanelButton::Size::small, row);
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            AppWorkflow& workflow = *app_.workflow();
            switch (action) {
            case FailureAction::openSettings: workflow.openScreenRecordingSettings(); break;
            case FailureAction::chooseDisplay: workflow.chooseTarget(CaptureMode::display); break;
            case FailureAction::chooseArea: workflow.chooseTarget(CaptureMode::area); break;
            case FailureAction::reveal:
                // The failure is read from the workflow at click time, not from `failure_`.
                // Without a recording URL, the click does nothing.
                if (const auto& failure = workflow.phase().failure(); failure && failure->recordingURL())
                    revealInFileManager(*failure->recordingURL());
                break;
            case FailureAction::tryAgain: workflow.retry(); break;
            case FailureAction::dismiss: workflow.reset(); break;
            }
        });
        // Escape dismisses the failure card.
        if (action == FailureAction::dismiss) button->setShortcut(QKeySequence(Qt::Key_Escape));
        addCentred(layout, button);
    }
    return row;
}

void CapturePanelView::updateControls() {
    const AppWorkflow& workflow = *app_.workflow();
    for (ModeButton* button : modeButtons_) {
        // Entries are null outside the controls row, since `rebuild` clears the array.
        if (!button) continue;
        const auto state = CapturePanelModel::modeButtonState(button->mode(), workflow.phase(), workflow.target());
        button->setState(state.isSelected, state.isPicking);
    }
    if (recordDot_) recordDot_->setEnabled(workflow.phase().kind() != AppWorkflowPhase::Case::picking);
}

void CapturePanelView::updateElapsed() {
    if (elapsedText_) elapsedText_->setText(elapsedText(app_.workflow()->elapsed()));
    // A re-measure is needed only when the warning first appears. Text changes reach `remeasure`
    // through the row's layout request.
    if (updateDroppedFrames()) remeasure();
}

bool CapturePanelView::updateDroppedFrames() {
    if (!droppedFrames_) return false;
    const QString help = CapturePanelModel::droppedFramesHelp(app_.workflow()->droppedFrames());
    droppedFrames_->setToolTip(help);
    droppedFrames_->setAccessibleName(help);
    // `appears` is true only when the symbol goes from hidden to shown. Once shown, it stays
    // shown, and later calls refresh only its help text.
    const bool appears = !help.isEmpty() && droppedFrames_->isHidden();
    if (appears) droppedFrames_->show();
    return appears;
}

void CapturePanelView::remeasure() {
    if (!row_) return;
    // Activating first makes the size hint reflect the row's current children.
    row_->layout()->activate();
    const QSizeF measured = CapturePanelModel::measuredSize(QSizeF(row_->sizeHint()), content_);
    // Geometry and layout are touched only when the measured size changes, but the reporter is
    // told on every call.
    if (measured != measured_) {
        measured_ = measured;
        updateGeometry();
        layoutRow();
    }
    reporter_.measured(measured);
}

QRectF CapturePanelView::capsuleRect() const {
    const double margin = CapturePanelModel::outerMargin;
    // The capsule is the view inset by the shadow margin on all four sides.
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

void CapturePanelView::layoutRow() {
    // `clip_` always follows the capsule; `toAlignedRect` rounds outward so no edge pixel is lost.
    clip_->setGeometry(capsuleRect().toAlignedRect());
    if (!row_) return;
    row_->layout()->activate();
    const QSize size = row_->sizeHint();
    // The row is centred in the capsule area. For example, a 260×30 row in a 300×44 area sits at
    // (20, 7).
    rowRect_ = QRect(QPoint((clip_->width() - size.width()) / 2, (clip_->height() - size.height()) / 2), size);
    // While rows change, the new one waits outside the capsule's area, where it is not seen but
    // its keys (Escape) already work; the view paints its picture meanwhile.
    row_->setGeometry(changingRows_ ? rowRect_.translated(0, clip_->height() + 1000) : rowRect_);
}

void CapturePanelView::resizeEvent(QResizeEvent*) { layoutRow(); }

QPixmap CapturePanelView::snapshot(QWidget* widget) const {
    // The pixmap is sized in device pixels at the view's ratio and starts transparent, so only
    // what the row paints shows.
    QPixmap pixmap(widget->size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

void CapturePanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF capsule = capsuleRect();
    const AccessibilitySettings settings = DesktopAccessibility::shared().settings();
    const GlassStyle style = glassStyle(settings, !opaque_);
    // Without translucency, the whole rectangle becomes a solid bar of the window colour mixed 40%
    // with black. Otherwise, the margin holds the capsule's shadow.
    if (opaque_)
        painter.fillRect(rect(), Palette::mixedWithBlack(palette().color(QPalette::Window), 0.4));
    else
        paintCapsuleShadow(painter, capsule);
    paintGlassCapsule(painter, capsule, style, palette(), pointer_);

    // Outside a change of rows, only the capsule is drawn; the row's widgets draw themselves.
    if (!changingRows_ || !row_) return;
    // The old row shrinks, blurs and fades as the new one grows in from a blur.
    const double t = std::clamp(transition_.value(), 0.0, 1.0);
    // The clip keeps the scaled and smeared pictures inside the capsule.
    painter.setClipRect(capsule);
    if (!leaving_.isNull()) {
        painter.setOpacity(1 - t);
        // At t = 0.5 the old row is drawn at opacity 0.5, scaled to 0.94 and half blurred. At t =
        // 1 it has vanished.
        drawSoftened(painter, leaving_, scaledAboutCentre(leavingRect_, 1 - 0.12 * t), t);
    }
    const QRectF entering = QRectF(rowRect_).translated(clip_->pos());
    painter.setOpacity(t);
    // The new row sits offscreen, so its picture is taken anew each frame. It grows from 0.88 at
    // full blur to full size and sharpness.
    drawSoftened(painter, snapshot(row_), scaledAboutCentre(entering, 0.88 + 0.12 * t), 1 - t);
}

// The background is the panel's handle.
void CapturePanelView::mousePressEvent(QMouseEvent* event) {
    // A press the drag handle does not take falls through to the default handling.
    if (!dragHandle_.press(*event)) QWidget::mousePressEvent(event);
}

void CapturePanelView::mouseMoveEvent(QMouseEvent* event) {
    // The pointer position drives the glass highlight in `paintEvent`, so each move repaints.
    pointer_ = event->position();
    update();
    dragHandle_.move(*this, *event);
}

void CapturePanelView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragHandle_.release(*event)) QWidget::mouseReleaseEvent(event);
}

void CapturePanelView::leaveEvent(QEvent*) {
    // With no pointer position, the glass is drawn without the highlight.
    pointer_.reset();
    update();
}

bool CapturePanelView::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // `row_` gets this filter from `watchPointer`, so its layout requests arrive here.
    if (watched == row_ && event->type() == QEvent::LayoutRequest) {
        // A piece of the row changed its size (the running time gained a digit): measure again
        // before the row's layout takes the new size, so the row stays centred and the window
        // follows.
        remeasure();
    } else if (widget && event->type() == QEvent::FocusIn) {
        noteFocusReason(*widget, static_cast<QFocusEvent*>(event)->reason());
    } else if (widget && event->type() == QEvent::MouseMove) {
        // Positions in a child's coordinates are mapped into the view's, where the capsule is
        // painted.
        pointer_ = QPointF(widget->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
        update();
    } else if (widget && menuAnchor_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
               qobject_cast<OptionsButton*>(widget)) {
        // The anchor and the button share the `options` holder as parent, so copying the button's
        // geometry lays the anchor exactly behind it.
        menuAnchor_->setGeometry(widget->geometry());
    }
    // Events are never consumed here; each one still reaches its widget.
    return QWidget::eventFilter(watched, event);
}

void CapturePanelView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
    QWidget::changeEvent(event);
}

void CapturePanelView::watchPointer(QWidget* widget) {
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    // `findChildren` is recursive, so nested holders and their buttons are watched too.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->setMouseTracking(true);
        child->installEventFilter(this);
    }
}

}  // namespace tamso
