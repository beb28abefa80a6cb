/*
 * Shows one recording's export session: a preview card, a centred phase overlay, corner badges, a
 * floating toolbar and a drag strip across the top. refresh() rebuilds every child from the
 * session's state together with the view's own flags (hover, keyboard use, copy feedback, settings
 * popover, requested playback). It runs on session signals, accessibility changes, resizes, timers
 * and input. A coroutine task hides the toolbar after 1.5 seconds without activity, and mouse, key
 * and focus events bring it back. The poster is read off the main thread. The destructor cancels
 * the tasks and disconnects from the session before it cancels the session.
 */
#include "Tamso/RecordingWindow/ExportView.h"

#include "Tamso/Platform/HostClock.h"
#include "Tamso/RecordingWindow/ExportFileActions.h"
#include "Tamso/RecordingWindow/ExportPreview.h"
#include "Tamso/RecordingWindow/ExportViewParts.h"
#include "Tamso/RecordingWindow/Palette.h"
#include "Tamso/RecordingWindow/QuickSettingsPopover.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Shell/DesktopPalette.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "TamsoCore/Async/Worker.h"
#include "TamsoCore/Support/Logging.h"
#include "TamsoCore/Workflow/DesktopSettings.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/ErrorDescription.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <cmath>
#include <cstring>

namespace tamso {

namespace {

// The delay is measured from lastActivity_, not from when the auto-hide task started.
constexpr Duration autoHideDelay(1.5);  // after the last activity
constexpr int copyFeedback = 2000;   // ms "Copied" stays after the last copy
constexpr int toolbarBottomPadding = 24;
constexpr int dragStripHeight = 32;

// The pixels are copied one row at a time, width × 4 bytes each, so neither side's row stride
// needs to equal the other's.
QImage imageOf(const BGRAImage& poster) {
    // Both are B, G, R, A bytes with premultiplied alpha on this little-endian machine.
    QImage image(poster.width, poster.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < poster.height; ++y)
        std::memcpy(image.scanLine(y), poster.row(y), static_cast<std::size_t>(poster.width) * 4);
    return image;
}

// These are the keys the view claims during ShortcutOverride. The keypad modifier is dropped so
// keypad Enter counts. Ctrl+S and Ctrl+W qualify with extra modifiers held too, because the test
// only checks for Control.
bool isToolbarKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    case Qt::Key_S:
    case Qt::Key_W:
        return modifiers & Qt::ControlModifier;
    default:
        return event.matches(QKeySequence::Copy);
    }
}

}  // namespace

ExportView::ExportView(std::shared_ptr<ExportSession> session, AppController* app, std::function<void()> onClose,
                       QWidget* parent, std::shared_ptr<WorkflowClock> clock)
    : QWidget(parent),
      session_(std::move(session)),
      app_(app),
      onClose_(std::move(onClose)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemWorkflowClock>()) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(1, 1);
    // While this is unset, holds() asks QAccessible::isActive() each time instead.
    voiceOver_ = std::nullopt;
    // This is the baseline that environmentChanged compares against to tell whether reduce motion
    // has flipped.
    lastReduceMotion_ = reduceMotion();

    card_ = new PreviewCard(this);
    phaseOverlay_ = new PhaseOverlay(this);
    badges_ = new BadgeOverlay(this);
    toolbar_ = new ExportToolbar(this);
    // Its dark glass floats over the preview, whatever the desktop's look.
    toolbar_->setPalette(darkPalette(palette()));
    dragStrip_ = new WindowDragStrip(this);
    badgeFader_ = new OverlayFader(badges_, {});
    // Each fader step lays the children out again, which moves the toolbar along its slide as the
    // fade level changes.
    toolbarFader_ = new OverlayFader(toolbar_, [this] { layoutChildren(); });

    connect(phaseOverlay_, &PhaseOverlay::generateRequested, this, [this] { session_->generate(); });
    connect(toolbar_, &ExportToolbar::triggered, this, &ExportView::perform);
    connect(toolbar_, &ExportToolbar::hoveredChanged, this, [this](bool hovered) {
        if (hovered == toolbarHovered_) return;
        toolbarHovered_ = hovered;
        revealToolbar();
        refresh();
    });
    connect(session_.get(), &ExportSession::stateChanged, this, &ExportView::refresh);
    connect(session_.get(), &ExportSession::activeChanged, this, &ExportView::refresh);
    connect(&DesktopAccessibility::shared(), &DesktopAccessibility::changed, this, &ExportView::environmentChanged);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
    // The filter is application-wide, so tooltips and mouse moves over any descendant, and over
    // the popover, pass through eventFilter.
    qApp->installEventFilter(this);

    copyResetTimer_.setSingleShot(true);
    copyResetTimer_.setInterval(copyFeedback);
    // The "Copied" state lasts until this single-shot timer fires. markCopied restarts it on every
    // copy.
    connect(&copyResetTimer_, &QTimer::timeout, this, [this] {
        didCopy_ = false;
        refresh();
    });

    // The poster load is asynchronous. bumpActivity starts the auto-hide countdown, and refresh
    // builds the first full state.
    loadPoster();
    bumpActivity();
    refresh();
}

ExportView::~ExportView() {
    qApp->removeEventFilter(this);
    // ~QWidget clears the focus of the children, which announces a focus change that must not
    // reach the view's slot once its own part is gone.
    QObject::disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    posterTask_.cancel();
    autoHideTask_.cancel();
    delete popover_;
    // Leaving the screen ends the session's work for good. The view, half destroyed by now, must
    // not follow the state changes that the cancellation announces.
    QObject::disconnect(session_.get(), nullptr, this, nullptr);
    // Cancellation comes last, after every connection back into this view has been cut.
    session_->cancel();
}

void ExportView::setPlayAnimatedImages(bool play) {
    if (play == playAnimatedImages_) return;
    playAnimatedImages_ = play;
    // Clearing the request makes isPlaying fall back to the default that tamso::isPlaying derives
    // from reduce motion, format and this setting.
    requestedPlayback_.reset();
    refresh();
}

void ExportView::setVoiceOver(bool running) {
    voiceOver_ = running;
    refresh();
}

bool ExportView::reduceMotion() const { return DesktopAccessibility::shared().reduceMotion(); }

bool ExportView::isPlaying() const {
    const std::optional<Export>& displayed = session_->displayedExport();
    return tamso::isPlaying(requestedPlayback_, reduceMotion(),
                            displayed ? std::optional(displayed->format) : std::nullopt, playAnimatedImages_);
}

double ExportView::previewScale() const {
    const std::optional<Export>& displayed = session_->displayedExport();
    // Before any export is displayed, the recording's source size stands in for the export's pixel
    // size.
    const Size pixels = displayed ? displayed->specification.pixelSize : session_->recording().sourceSize;
    return tamso::previewScale(pixels, QSizeF(size()), devicePixelRatioF());
}

ToolbarHolds ExportView::holds() const {
    return {.toolbarVisible = toolbarVisible_,
            .hasShareableExport = hasShareableExport(),
            .toolbarHovered = toolbarHovered_,
            .showsExportSettings = showsExportSettings_,
            .toolbarHasKeyboardFocus = usingKeyboard_ && focusedControl_.has_value(),
            .voiceOver = voiceOver_.value_or(QAccessible::isActive())};
}

bool ExportView::isToolbarShown() const { return tamso::isToolbarShown(holds()); }

ExportPreview* ExportView::preview() const { return card_->preview(); }

QPushButton* ExportView::generateButton() const {
    return phaseOverlay_->isHidden() ? nullptr : phaseOverlay_->generateButton();
}

void ExportView::refresh() {
    const ExportSession::State& state = session_->state();
    const std::optional<Export> shareable = session_->shareableExport();
    const bool motion = !reduceMotion();
    const AccessibilitySettings look = DesktopAccessibility::shared().settings();

    // Only a real flip between having and lacking a shareable export reveals the toolbar. The
    // first refresh just records the state.
    if (lastHasShareable_ && *lastHasShareable_ != shareable.has_value()) revealToolbar();
    lastHasShareable_ = shareable.has_value();
    const std::optional<std::filesystem::path> shareableURL =
        shareable ? std::optional(shareable->url) : std::nullopt;
    // A different shareable file, or none, drops any "Copied" state left from the previous one.
    if (shareableURL != lastShareableURL_) {
        lastShareableURL_ = shareableURL;
        didCopy_ = false;
    }

    // Going into or out of rendering, the centre overlay and the status badge fade from how
    // they looked to how they look now.
    const bool rendering = state.phase.isRendering();
    // No fade happens on the first refresh, under reduce motion, or while the view is hidden. In
    // those cases the children simply switch.
    const bool fadePhase = lastRendering_ && *lastRendering_ != rendering && motion && isVisible();
    lastRendering_ = rendering;
    // The old pictures are captured here, before the children below are updated to the new phase.
    if (fadePhase) startPhaseFade();

    card_->setExport(state.displayedExport, isPlaying());
    card_->setDragFile(shareableURL);
    phaseOverlay_->showPhase(state.phase, width());

    const StatusBadge status = statusBadge(state.phase, session_->preferences()->format(), state.displayedExport.has_value());
    const QColor tint = status.tint == StatusTint::ready    ? Palette::readyTint(palette())
                        : status.tint == StatusTint::active ? Palette::activeTint(palette())
                                                            : Palette::failedTint(palette());
    badges_->status()->setContent(status.text, tint, status.showsSpinner);
    badges_->status()->setAccessibleName(status.text);
    const QColor figure = look.reduceTransparency ? QColor(Qt::black) : Palette::badgeBackground();
    const QLocale locale;
    const QString scale = percentText(previewScale(), locale);
    badges_->scale()->setContent(scale, figure);
    badges_->scale()->setAccessibleDescription(scale);
    const Size pixels = state.displayedExport ? state.displayedExport->specification.pixelSize
                                              : session_->recording().sourceSize;
    badges_->dimensions()->setContent(dimensionsText(pixels), figure);
    badges_->dimensions()->setAccessibleDescription(dimensionsAccessibleText(pixels));
    const double duration = session_->recording().duration;
    badges_->duration()->setContent(durationText(duration, locale), figure);
    badges_->duration()->setAccessibleDescription(durationAccessibleText(duration, locale));
    badges_->setBottomLift(bottomBadgeLift(width()));

    toolbar_->setButtons(toolbarButtons({.phase = state.phase,
                                         .hasDisplayedExport = state.displayedExport.has_value(),
                                         .hasShareableExport = shareable.has_value(),
                                         .isPlaying = isPlaying(),
                                         .didCopy = didCopy_,
                                         .showsExportSettings = showsExportSettings_}));
    toolbar_->setRegularGlass(look.reduceTransparency || look.increasedContrast);
    toolbar_->setAnimated(motion);

    // The badges and the toolbar show and hide together, on the same holds.
    const bool shown = isToolbarShown();
    badgeFader_->setShown(shown, motion);
    toolbarFader_->setShown(shown, motion);
    layoutChildren();
    // The entering widgets are added after layoutChildren, so they fade in at their new places.
    // The fade is then raised above them.
    if (fadePhase && phaseFade_) {
        if (!phaseOverlay_->isHidden()) phaseFade_->addEntering(phaseOverlay_);
        if (!badges_->isHidden()) phaseFade_->addEntering(badges_->status());
        phaseFade_->raise();
    }
    emit refreshed();
}

void ExportView::startPhaseFade() {
    // The previous fade is dropped before the new one is built. The callback releases the fade
    // once it reports that it is over.
    phaseFade_.reset();
    phaseFade_ = std::make_unique<CrossFade>(*this, hostMediaTime, [this] {
        if (phaseFade_ && phaseFade_->isOver()) phaseFade_.reset();
    });
    // Each picture keeps its place: the overlay centred, the badge in its corner.
    if (!phaseOverlay_->isHidden())
        phaseFade_->addLeaving(CrossFade::pictureOf(*phaseOverlay_), [this, size = QSizeF(phaseOverlay_->size())] {
            // The overlay's picture is re-centred from the view's current size on each call. The
            // badge's rectangle, by contrast, is fixed when the fade starts.
            return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        });
    if (!badges_->isHidden())
        phaseFade_->addLeaving(CrossFade::pictureOf(*badges_->status()),
                               [rect = QRectF(badges_->status()->geometry()).translated(badges_->pos())] { return rect; });
}

void ExportView::layoutChildren() {
    card_->setGeometry(rect());
    badges_->setGeometry(rect());
    if (!phaseOverlay_->isHidden()) {
        const QSize overlay = phaseOverlay_->sizeHint().expandedTo(phaseOverlay_->minimumSizeHint());
        phaseOverlay_->setGeometry(QRect(QPoint((width() - overlay.width()) / 2, (height() - overlay.height()) / 2), overlay));
    }
    const QSize bar = toolbar_->sizeHint();
    const int restingY = height() - toolbarBottomPadding - bar.height();
    // The toolbar slides in from the bottom edge as it fades in, unless motion is reduced.
    const qreal hiddenDistance = reduceMotion() ? 0 : toolbarBottomPadding + bar.height();
    // For example, a 38-point bar with 24 points of padding hides 62 points below its resting
    // place. At fader level 0.5 it sits 31 points lower, and at level 1 it rests.
    const int slide = static_cast<int>(std::round((1 - toolbarFader_->level()) * hiddenDistance));
    toolbar_->setGeometry(QRect(QPoint((width() - bar.width()) / 2, restingY + slide), bar));
    dragStrip_->setGeometry(0, 0, width(), dragStripHeight);
    // Stacking from bottom to top: card, phase overlay, badges, toolbar, drag strip.
    card_->lower();
    phaseOverlay_->raise();
    badges_->raise();
    toolbar_->raise();
    dragStrip_->raise();
}

void ExportView::revealToolbar() {
    toolbarVisible_ = true;
    bumpActivity();
}

void ExportView::bumpActivity() {
    ++activity_;
    lastActivity_ = clock_->now();
    // At most one auto-hide task runs at a time. A running task rereads lastActivity_, so here it
    // is enough to move that time forward.
    if (!autoHideTask_ || autoHideTask_.isFinished())
        autoHideTask_ = startTask([this](std::stop_token stop) -> QCoro::Task<> {
            // The view may be gone by the task's first turn: it cancels the task as it goes.
            checkCancellation(stop);
            co_await autoHideWhenIdle(stop);
        });
}

// One task waits out the delay however often activity comes: each time it wakes it sleeps again
// for what is left after the latest activity.
QCoro::Task<> ExportView::autoHideWhenIdle(std::stop_token stop) {
    // For example, with activity at 0 s and again at 1.0 s, the task wakes at 1.5 s, finds 1.0 s
    // left, sleeps until 2.5 s, and only then hides the toolbar.
    for (Duration left; (left = lastActivity_ + autoHideDelay - clock_->now()) > Duration::zero();) {
        co_await clock_->sleep(left, stop);
        checkCancellation(stop);
    }
    autoHide();
}

void ExportView::autoHide() {
    // Hover, keyboard focus, the settings popover and similar holds, as judged by autoHideApplies,
    // keep the toolbar up when the timer runs out.
    if (!autoHideApplies(holds())) return;
    toolbarVisible_ = false;
    refresh();
}

std::filesystem::path ExportView::saveDirectory() const {
    // The result is an empty path when there is no app or no preferences.
    return app_ && app_->preferences() ? app_->preferences()->saveDirectory() : std::filesystem::path();
}

void ExportView::markCopied() {
    didCopy_ = true;
    ++copyCount_;
    // Restarting the timer keeps "Copied" shown for 2 seconds after the latest copy, however many
    // copies came before.
    copyResetTimer_.start();
    announce(QStringLiteral("Export copied"));
}

void ExportView::announce(const QString& text) {
    // The text and count are recorded even when no accessibility client is active. Only the alert
    // itself is skipped.
    lastAnnouncement_ = text;
    ++announcementCount_;
    if (!QAccessible::isActive()) return;
    setAccessibleDescription(text);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void ExportView::perform(ToolbarCommand command) {
    const std::optional<Export> shareable = session_->shareableExport();
    switch (command) {
    case ToolbarCommand::close:
        // Closing returns without refreshing, because the callback may destroy the view.
        if (onClose_) onClose_();
        return;
    case ToolbarCommand::playPause:
        requestedPlayback_ = !isPlaying();
        revealToolbar();
        break;
    case ToolbarCommand::cancelGeneration:
        session_->cancelGeneration();
        break;
    case ToolbarCommand::save:
        if (shareable) saveExport(*shareable, saveDirectory(), this);
        break;
    case ToolbarCommand::copy:
        if (shareable && copyExportToPasteboard(*shareable, session_->shareWorkspace())) markCopied();
        break;
    case ToolbarCommand::reveal:
        revealExport(*session_);
        break;
    case ToolbarCommand::exportSettings:
        // setShowsExportSettings refreshes the view itself, so this case returns directly.
        setShowsExportSettings(!showsExportSettings_);
        return;
    case ToolbarCommand::divider:
        return;
    }
    refresh();
}

bool ExportView::copyCommand() {
    const std::optional<Export> shareable = session_->shareableExport();
    // Returning false lets the copy key go on to other handlers while settings are open or nothing
    // can be shared.
    if (showsExportSettings_ || !shareable) return false;
    std::unique_ptr<QMimeData> items = exportItemProviders(*shareable, session_->shareWorkspace());
    if (!items) return false;
    // The clipboard takes ownership of the MIME data, which is why it is released from the
    // unique_ptr here.
    QGuiApplication::clipboard()->setMimeData(items.release());
    markCopied();
    refresh();
    return true;
}

void ExportView::setShowsExportSettings(bool shows) {
    if (shows == showsExportSettings_) return;
    showsExportSettings_ = shows;
    if (shows && app_) {
        // The popover is built once and reused on later openings. Dismissing it, or asking for
        // full settings, clears the flag through this same method.
        if (!popover_) {
            popover_ = new QuickSettingsPopover(*app_, this);
            connect(popover_, &QuickSettingsPopover::dismissed, this, [this] { setShowsExportSettings(false); });
            connect(popover_, &QuickSettingsPopover::openSettingsRequested, this, [this] {
                setShowsExportSettings(false);
                if (app_) SettingsWindowController::show(*app_, SettingsTab::export_);
            });
        }
        revealToolbar();
        // The refresh runs before the anchor lookup, so the toolbar's settings pill exists and is
        // laid out before the popover is placed against it.
        refresh();
        if (PreviewPillButton* anchor = toolbar_->button(ToolbarCommand::exportSettings))
            popover_->popUp(QRect(anchor->mapToGlobal(QPoint()), anchor->size()));
        return;
    }
    if (!shows && popover_) popover_->hide();
    revealToolbar();
    refresh();
}

bool ExportView::handleKeyPress(const QKeyEvent& event) {
    // While the popover is open, keys are left to it.
    if (showsExportSettings_) return false;
    usingKeyboard_ = true;
    revealToolbar();
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // A button's shortcut runs the button, unless it is dimmed. Closing may delete the view, so
    // nothing touches it after `perform`, which refreshes it itself.
    const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(event.key())));
    // Disabled pills are skipped, so their shortcut falls through to the fixed keys below.
    for (const PreviewPillButton* pill : toolbar_->buttons())
        if (pill->button().enabled && pill->button().shortcut == pressed) {
            perform(pill->button().command);
            return true;
        }
    bool handled = false;
    if (event.key() == Qt::Key_S && (modifiers & Qt::ControlModifier)) {
        // Ctrl+S saves with other modifiers held too.
        if (session_->shareableExport()) {
            perform(ToolbarCommand::save);
            return true;
        }
    } else if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // Return generates only while the phase overlay, and so its Generate button, is showing.
        if (generateButton()) {
            session_->generate();
            handled = true;
        }
    } else if (event.matches(QKeySequence::Copy)) {
        handled = copyCommand();
    }
    // The refresh picks up the keyboard flag and toolbar reveal set above, even when no key was
    // handled.
    refresh();
    return handled;
}

bool ExportView::event(QEvent* event) {
    // Keys the view acts on come to it as key presses even when a menu has them as shortcuts.
    if (event->type() == QEvent::ShortcutOverride && !showsExportSettings_ &&
        isToolbarKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ExportView::keyPressEvent(QKeyEvent* event) {
    if (handleKeyPress(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool ExportView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        // The view's tooltips, and the quick settings', are dark like the view.
        auto* widget = static_cast<QWidget*>(watched);
        const bool ours = widget == this || isAncestorOf(widget) ||
                          (popover_ && (widget == popover_ || popover_->isAncestorOf(widget)));
        if (ours && showToolTip(*widget, *static_cast<QHelpEvent*>(event), palette())) return true;
    }
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == this || isAncestorOf(widget)) {
            // A refresh happens only when the move switches away from keyboard use or brings back
            // a hidden toolbar. That avoids a full refresh on every mouse move.
            const bool changed = usingKeyboard_ || !toolbarVisible_;
            usingKeyboard_ = false;
            revealToolbar();
            if (changed) refresh();
        }
    }
    // Both branches fall through to the base class, so the filtered events still reach their
    // targets.
    return QWidget::eventFilter(watched, event);
}

void ExportView::focusChanged(QWidget* now) {
    auto* pill = qobject_cast<PreviewPillButton*>(now);
    if (pill && toolbar_->isAncestorOf(pill)) {
        focusedControl_ = pill->button().title;
        // Focus that lands on a pill while the pointer is over the toolbar is not counted as
        // keyboard use.
        if (!toolbarHovered_) usingKeyboard_ = true;
        revealToolbar();
        refresh();
    } else if (focusedControl_) {
        focusedControl_.reset();
        // The timer starts again without bringing the toolbar back.
        bumpActivity();
        refresh();
    }
}

void ExportView::environmentChanged() {
    const bool motion = reduceMotion();
    if (motion != lastReduceMotion_) {
        lastReduceMotion_ = motion;
        requestedPlayback_.reset();
    }
    refresh();
}

void ExportView::resizeEvent(QResizeEvent*) { refresh(); }

void ExportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Taking focus on show lets the view's keys work without a click first.
    setFocus(Qt::OtherFocusReason);
}

void ExportView::loadPoster() {
    // The QPointer and the session id let the task tell whether the view is gone, or now shows
    // another session, by the time the image is ready.
    QPointer<ExportView> self(this);
    const Recording recording = session_->recording();
    const QUuid id = session_->id();
    posterTask_ = startTask([self, recording, id](std::stop_token stop) -> QCoro::Task<> {
        // The awaited value goes into a local declared beforehand: GCC 12 mishandles a
        // temporary awaited inside an initialiser.
        // Made a picture off the main thread too: copying a full screen there would hold up a
        // step of the window's glide.
        auto extract = [recording](std::stop_token) { return imageOf(recording.posterImage()); };
        QImage poster;
        try {
            poster = co_await runOffMainThread(stop, std::move(extract));
        } catch (...) {
            // No poster: the card shows its background alone.
            qCWarning(lcExport, "The recording's poster could not be read: %s",
                      describeError(std::current_exception()).c_str());
        }
        // When the check fails, the image is dropped and nothing on the view is touched.
        if (!self || self->session_->id() != id) co_return;
        self->poster_ = std::move(poster);
        self->card_->setPoster(self->poster_);
        emit self->refreshed();
    });
}

}  // namespace tamso
