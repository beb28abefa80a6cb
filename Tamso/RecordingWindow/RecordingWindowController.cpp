#include "Tamso/RecordingWindow/RecordingWindowController.h"

#include "Tamso/Platform/TopLevelWindows.h"
#include "Tamso/Platform/WindowManagerHints.h"
#include "Tamso/RecordingWindow/CrossFade.h"
#include "Tamso/RecordingWindow/RecordingPanel.h"
#include "Tamso/RecordingWindow/RecordingSurface.h"
#include "Tamso/RecordingWindow/WindowConstraints.h"
#include "Tamso/Shell/ActivationClaims.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tamso {

namespace {

// The identifier of the selection overlays' windows.
constexpr char overlayIdentifier[] = "TamsoTargetOverlay";

QScreen* primaryScreen() { return QGuiApplication::primaryScreen(); }

QRect roundedRect(const QRectF& rect) {
    return {static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y())),
            static_cast<int>(std::lround(rect.width())), static_cast<int>(std::lround(rect.height()))};
}

// Whether a window of `pixels` root pixels has the size of `points` at `scale` root pixels per
// point. Qt places a window's edges on whole pixels, each rounded on its own, so at a fractional
// scale the size may be a pixel off: 450 points at 1.5 from y 135 are 674 pixels, not 675.
bool hasSizeOf(const QSize& pixels, const QSize& points, double scale) {
    return withinAPixel(pixels.width(), points.width() * scale) &&
           withinAPixel(pixels.height(), points.height() * scale);
}

}  // namespace

ScreenLayout currentScreenLayout() {
    ScreenLayout layout;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        layout.screens.push_back({toWindowSpace(screens[i]->geometry()), toWindowSpace(screens[i]->availableGeometry())});
        if (screens[i] == primaryScreen()) layout.main = static_cast<std::size_t>(i);
    }
    return layout;
}

QRectF toWindowSpace(const QRectF& qtRect) {
    const QRect main = primaryScreen() ? primaryScreen()->geometry() : QRect();
    return flipped(qtRect, main.top(), main.height());
}

QRect fromWindowSpace(const QRectF& rect) {
    const QRect main = primaryScreen() ? primaryScreen()->geometry() : QRect();
    return roundedRect(flipped(rect, main.top(), main.height()));
}

RecordingWindowController::RecordingWindowController(AppController& app, TamsoMenuController& menuController,
                                                     QObject* parent)
    : QObject(parent), app_(app), panel_(std::make_unique<RecordingPanel>()),
      morph_(std::make_unique<WindowMorph>(
          panel_.get(), WindowMorph::Clock(),
          [panel = panel_.get()](const std::optional<QRect>& frame) { panel->setContentFrame(frame); })) {
    // The capture panel reports its size as soon as it exists, so the morph comes first.
    QPointer<RecordingWindowController> self(this);
    surface_ = new RecordingSurface(
        app, menuController,
        [self] {
            if (self) self->hide();
        },
        [self](QSizeF size) {
            if (self) self->captureSizeDidChange(size);
        },
        panel_.get());
    panel_->resize(static_cast<int>(captureSize_.width()), static_cast<int>(captureSize_.height()));
    surface_->setGeometry(panel_->rect());
    connect(morph_.get(), &WindowMorph::stepped, this, [this] {
        if (glidingFade_) glidingFade_->step();
    });
    connect(morph_.get(), &WindowMorph::ended, this, [this] {
        if (glidingFade_) glidingFade_->release();
        glidingFade_ = nullptr;
    });
    connect(panel_.get(), &RecordingPanel::closeRequested, this, &RecordingWindowController::handleCloseRequest);
    connect(panel_.get(), &RecordingPanel::moved, this, &RecordingWindowController::windowDidMove);
    constraintsTimer_.setInterval(16);
    connect(&constraintsTimer_, &QTimer::timeout, this, &RecordingWindowController::applyPendingConstraints);

    isRepositioning_ = true;
    applyCompactMode(false);
    isRepositioning_ = false;

    // Every change of phase is followed on a later turn, reading the phase current then.
    connect(app_.workflow().get(), &AppWorkflow::phaseChanged, this,
            [this] { QMetaObject::invokeMethod(this, &RecordingWindowController::syncWithPhase, Qt::QueuedConnection); });
    // The panel's own showing, and the selection overlays coming and going.
    qApp->installEventFilter(this);
}

bool RecordingWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
    const bool isPanel = watched == panel_.get();
    // Before the window is mapped: the window manager reads the hints when it takes it on.
    if (isPanel && event->type() == QEvent::Show) updateWindowManagerHints();
    // Once the panel's or an overlay's own showing or hiding is done.
    if (isPanel || (watched->isWidgetType() && watched->objectName() == QLatin1String(overlayIdentifier)))
        QMetaObject::invokeMethod(this, &RecordingWindowController::followOverlays, Qt::QueuedConnection);
    return false;
}

void RecordingWindowController::updateWindowManagerHints() {
    QWindow* window = panel_->windowHandle();
    if (!window) return;
    setOnEveryWorkspace(*window, !panel_->isPreview());
    ApplicationActivation::shared().apply(*window);
}

void RecordingWindowController::followOverlays() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool overlaysUp = std::any_of(windows.begin(), windows.end(), [](QWidget* widget) {
        return widget->objectName() == QLatin1String(overlayIdentifier) && widget->isVisible();
    });
    const bool above = overlaysUp && !panel_->isPreview() && panel_->isVisible();
    // Front-most of the desktop's windows, where the overlays show it.
    if (above && !panel_->aboveOverlays()) panel_->raise();
    panel_->setAboveOverlays(above);
}

RecordingWindowController::~RecordingWindowController() {
    morph_->stop();
    releaseActivation(this);
}

void RecordingWindowController::setPanelFlags(Qt::WindowFlags flags) {
    if (panel_->windowFlags() == flags) return;
    if (!panel_->isVisible() || !panel_->windowHandle()) {
        panel_->setWindowFlags(flags);
        return;
    }
    // Changed on the shown window in place: QWidget::setWindowFlags would hide it.
    panel_->overrideWindowFlags(flags);
    panel_->windowHandle()->setFlags(flags);
    // The export window must not stay transient for the application as the tool window was:
    // window managers would keep it above the settings window.
    updateTransientFor(*panel_->windowHandle());
}

void RecordingWindowController::setFrameAtOnce(const QRect& frame) {
    const bool was = isRepositioning_;
    isRepositioning_ = true;
    panel_->setGeometry(frame);
    isRepositioning_ = was;
}

QPointF RecordingWindowController::defaultAnchor() const {
    return tamso::defaultAnchor(currentScreenLayout(), toWindowSpace(QRectF(QCursor::pos(), QSizeF())).topLeft());
}

QRect RecordingWindowController::compactFrame() const {
    const QPointF anchor = captureAnchor_.value_or(defaultAnchor());
    return fromWindowSpace(tamso::compactFrame(anchor, captureSize_, currentScreenLayout()));
}

QRect RecordingWindowController::exportFrame(const Recording& recording) const {
    QScreen* screen = panel_->windowHandle() ? panel_->screen() : primaryScreen();
    if (!screen) screen = primaryScreen();
    const std::optional<QRectF> visible =
        screen ? std::optional(toWindowSpace(screen->availableGeometry())) : std::nullopt;
    return fromWindowSpace(tamso::exportFrame(recording, visible));
}

void RecordingWindowController::applyCompactMode(bool animated) {
    isRepositioning_ = true;
    panel_->setPreview(false);
    panel_->setWindowTitle(QStringLiteral("Tamso"));
    setPanelFlags(RecordingPanel::compactFlags);
    updateWindowManagerHints();
    // The export window's proportions must not outlive it: X11 window managers keep them for the
    // application's own resizes too, and the panel takes whatever size its content needs.
    setContentAspectRatio(*panel_, QSizeF());
    pendingConstraints_.reset();
    constraintsTimer_.stop();
    morph_->setConstraints(QSizeF(0, 0), QSize(0, 0));
    releaseActivation(this);
    if (animated)
        glideTo(compactFrame());
    else
        panel_->setGeometry(compactFrame());
    isRepositioning_ = false;
}

void RecordingWindowController::syncWithPhase() {
    const AppWorkflow::Phase& phase = app_.workflow()->phase();
    if (phase.kind() == AppWorkflow::Phase::Case::exporting) {
        if (!panel_->isPreview()) enterExportPreview(phase.session());
    } else if (panel_->isPreview()) {
        applyCompactMode(true);
    }
}

void RecordingWindowController::enterExportPreview(const std::shared_ptr<ExportSession>& session) {
    const bool wasVisible = panel_->isVisible();
    if (!captureAnchor_) captureAnchor_ = defaultAnchor();
    panel_->setPreview(true);
    panel_->setWindowTitle(QStringLiteral("Export Recording"));
    setPanelFlags(RecordingPanel::exportFlags);
    followOverlays();
    updateWindowManagerHints();

    const QRect frame = exportFrame(session->recording());
    const QSizeF minimum = exportMinimumSize(QSizeF(frame.size()));
    const Size source = session->recording().sourceSize;
    claimActivation(this);
    if (!wasVisible) setFrameAtOnce(frame);
    panel_->show();
    bringToFront(*panel_->windowHandle());
    // The size constraints wait until the window manager has the window at its frame: an X11
    // window manager bends every later resize to a content aspect ratio, including the glide's
    // last step when it has not handled that step yet.
    pendingConstraints_ = PendingConstraints{
        QSizeF(source.width, source.height),
        QSize(static_cast<int>(std::lround(minimum.width())), static_cast<int>(std::lround(minimum.height()))), frame,
        QElapsedTimer()};
    pendingConstraints_->waited.start();
    constraintsTimer_.start();
    glideTo(frame);
}

void RecordingWindowController::glideTo(const QRect& frame) {
    morph_->animate(frame);
    // The content's fade steps with the glide, so that each frame of both is drawn once.
    CrossFade* fade = morph_->isRunning() ? surface_->crossFade() : nullptr;
    if (fade == glidingFade_) return;
    if (glidingFade_) glidingFade_->release();
    glidingFade_ = fade;
    if (fade) fade->hold();
}

void RecordingWindowController::captureSizeDidChange(QSizeF size) {
    if (!(size.width() > 0) || !(size.height() > 0) || size == captureSize_) return;
    captureSize_ = size;
    if (!captureAnchor_) captureAnchor_ = defaultAnchor();
    if (panel_->isPreview() || app_.workflow()->phase().kind() == AppWorkflow::Phase::Case::exporting) return;
    isRepositioning_ = true;
    morph_->animate(compactFrame());
    isRepositioning_ = false;
}

void RecordingWindowController::applyPendingConstraints() {
    if (!pendingConstraints_ || morph_->isRunning()) return;
    // The window manager has taken the frame once the X server has the window at its size; the
    // wait is bounded, for a window manager that settles on another size.
    const std::optional<QSize> actual = serverWindowSize(panel_->windowHandle());
    if (actual && !hasSizeOf(*actual, pendingConstraints_->frame.size(), panel_->devicePixelRatioF()) &&
        pendingConstraints_->waited.elapsed() < 2000)
        return;
    const PendingConstraints constraints = *pendingConstraints_;
    pendingConstraints_.reset();
    constraintsTimer_.stop();
    morph_->setConstraints(constraints.aspect, constraints.minimum);
}

void RecordingWindowController::windowDidMove() {
    // A place the glide asked for, reported late, is none of the user's.
    if (panel_->isPreview() || isRepositioning_ || morph_->isRunning() || morph_->asked(panel_->pos())) return;
    const QRectF frame = toWindowSpace(QRectF(panel_->geometry()));
    captureAnchor_ = QPointF(frame.center().x(), frame.top());
}

void RecordingWindowController::show() {
    if (!captureAnchor_) captureAnchor_ = defaultAnchor();
    syncWithPhase();
    if (panel_->isMinimized()) panel_->showNormal();
    if (panel_->isPreview()) {
        claimActivation(this);
    } else if (!morph_->isRunning()) {
        // Let the capture panel measure itself first, so the frame fits its current size.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!morph_->isRunning()) setFrameAtOnce(compactFrame());
    }
    panel_->show();
    bringToFront(*panel_->windowHandle());
}

void RecordingWindowController::hide() {
    app_.workflow()->cancelSelection();
    morph_->stop();
    panel_->hide();
    releaseActivation(this);
}

void RecordingWindowController::handleCloseRequest() {
    if (app_.workflow()->phase().kind() == AppWorkflow::Phase::Case::exporting)
        app_.workflow()->closeExport();
    else
        hide();
}

void RecordingWindowController::close() {
    morph_->stop();
    releaseActivation(this);
    panel_->allowClose();
    panel_->close();
}

}  // namespace tamso
