#include "Tamso/RecordingWindow/RecordingWindowController.h"

#include "Tamso/Platform/HostClock.h"
#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/Platform/TopLevelWindows.h"
#include "Tamso/Platform/WindowManagerHints.h"
#include "Tamso/RecordingWindow/CapturePanelModel.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/CrossFade.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/ExportViewParts.h"
#include "Tamso/RecordingWindow/Glass.h"
#include "Tamso/RecordingWindow/WindowConstraints.h"
#include "Tamso/Shell/ActivationClaims.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tamso {

namespace {

// The identifier of the selection overlays' windows.
constexpr char overlayIdentifier[] = "TamsoTargetOverlay";

constexpr qreal resizeReach = 6;  // points from an edge where a press resizes the export window

const Qt::WindowFlags compactFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
const Qt::WindowFlags exportFlags = Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;

QScreen* primaryScreen() { return QGuiApplication::primaryScreen(); }

QRect roundedRect(const QRectF& rect) {
    return {static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y())),
            static_cast<int>(std::lround(rect.width())), static_cast<int>(std::lround(rect.height()))};
}

// Whether a window of `pixels` root pixels has the size of `points` at `scale` root pixels per
// point. Qt places a window's edges on whole pixels, each rounded on its own, so at a fractional
// scale the size may be a pixel off: 450 points at 1.5 from y 135 are 674 pixels, not 675.
bool hasSizeOf(const QSize& pixels, const QSize& points, double scale) {
    return std::abs(pixels.width() - points.width() * scale) <= 1 && std::abs(pixels.height() - points.height() * scale) <= 1;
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

QPainterPath recordingWindowOutline(const QSizeF& size, bool exportMode) {
    if (exportMode) {
        QPainterPath card;
        card.addRoundedRect(QRectF(QPointF(), size), PreviewCard::cornerRadius, PreviewCard::cornerRadius);
        return card;
    }
    const double margin = CapturePanelModel::outerMargin;
    return capsulePath(QRectF(QPointF(), size).adjusted(margin, margin, -margin, -margin));
}

QRect fromWindowSpace(const QRectF& rect) {
    const QRect main = primaryScreen() ? primaryScreen()->geometry() : QRect();
    return roundedRect(flipped(rect, main.top(), main.height()));
}

RecordingPanel::RecordingPanel() : QWidget(nullptr, compactFlags) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Tamso"));
    setMouseTracking(true);
    // The Close command reaches the controller in both modes.
    auto* closeCommand = new QAction(this);
    closeCommand->setShortcut(QKeySequence::Close);
    connect(closeCommand, &QAction::triggered, this, &RecordingPanel::closeRequested);
    addAction(closeCommand);
    connect(&compositingManagerWatch(), &SelectionOwnerWatch::ownerChanged, this, &RecordingPanel::updateShape);
    updateShape();
}

void RecordingPanel::setPreview(bool preview) {
    isPreview_ = preview;
    updateShape();
}

void RecordingPanel::setAboveOverlays(bool above) {
    if (above == aboveOverlays_) return;
    aboveOverlays_ = above;
    updateShape();
}

void RecordingPanel::updateShape() {
    if (windowsCanBeTranslucent() && !aboveOverlays_) {
        if (!mask().isEmpty()) clearMask();
        return;
    }
    const QPolygon outline = recordingWindowOutline(QSizeF(size()), isPreview_).toFillPolygon().toPolygon();
    setMask(QRegion(outline, Qt::WindingFill));
}

void RecordingPanel::closeEvent(QCloseEvent* event) {
    if (closeAllowed_) return QWidget::closeEvent(event);
    event->ignore();
    emit closeRequested();
}

void RecordingPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    emit moved();
}

void RecordingPanel::reserveBackingStore() {
    QBackingStore* store = backingStore();
    if (!store || !windowHandle() || !windowHandle()->handle()) return;
    const QSize pixels = size() * devicePixelRatio();
    const qint64 needed = qint64(pixels.width()) * pixels.height();
    // Qt keeps a segment that holds the window and is not more than twice as large.
    if (needed <= reservedArea_ && reservedArea_ / 2 < needed) return;
    if (needed < reservedArea_ || needed == 0) {
        reservedArea_ = needed;
        return;
    }
    const QSize screen = this->screen() ? this->screen()->size() * devicePixelRatio() : pixels;
    reservedArea_ = std::max(needed, std::min(needed * 19 / 10, qint64(screen.width()) * screen.height()));
    const int rows = int((reservedArea_ + pixels.width() - 1) / pixels.width());
    store->resize(QSize(pixels.width(), rows) / devicePixelRatio());
}

void RecordingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reserveBackingStore();
    updateShape();
    for (QObject* child : children())
        if (auto* surface = qobject_cast<RecordingSurface*>(child)) surface->setGeometry(rect());
}

bool RecordingPanel::event(QEvent* event) {
    // The platform window exists only once shown: watch its mouse presses from then on, before any
    // widget inside sees them.
    if (!watchingWindow_ && windowHandle()) {
        windowHandle()->installEventFilter(this);
        watchingWindow_ = true;
    }
    return QWidget::event(event);
}

Qt::Edges RecordingPanel::edgesAt(QPointF position) const {
    Qt::Edges edges;
    if (position.x() < resizeReach) edges |= Qt::LeftEdge;
    if (position.x() > width() - resizeReach) edges |= Qt::RightEdge;
    if (position.y() < resizeReach) edges |= Qt::TopEdge;
    if (position.y() > height() - resizeReach) edges |= Qt::BottomEdge;
    return edges;
}

bool RecordingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle() || !isPreview_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton) {
            // A click into the export window while another application is in front brings this
            // one forward first.
            if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
                raise();
                activateWindow();
            }
        }
        if (press->button() == Qt::LeftButton)
            if (const Qt::Edges edges = edgesAt(press->position()); edges && windowHandle()->startSystemResize(edges))
                return true;
    } else if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = move->buttons() == Qt::NoButton ? edgesAt(move->position()) : Qt::Edges();
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            windowHandle()->setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            windowHandle()->setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            windowHandle()->setCursor(Qt::SizeHorCursor);
        else if (edges)
            windowHandle()->setCursor(Qt::SizeVerCursor);
    }
    return QWidget::eventFilter(watched, event);
}

RecordingSurface::RecordingSurface(AppController& app, TamsoMenuController& menuController,
                                   std::function<void()> onHide, std::function<void(QSizeF)> onCaptureSizeChange,
                                   QWidget* parent, Clock clock)
    : QWidget(parent), app_(app), menuController_(menuController), onHide_(std::move(onHide)),
      onCaptureSizeChange_(std::move(onCaptureSizeChange)), clock_(clock ? std::move(clock) : Clock(hostMediaTime)) {
    connect(app_.workflow().get(), &AppWorkflow::phaseChanged, this, &RecordingSurface::sync);
    sync();
}

RecordingSurface::~RecordingSurface() = default;

QWidget* RecordingSurface::content() const {
    if (exportView_) return exportView_;
    return capturePanel_;
}

bool RecordingSurface::startCrossFade(QWidget* leaving) {
    crossFade_.reset();
    if (!leaving || !isVisible() || !leaving->isVisible() || DesktopAccessibility::shared().reduceMotion())
        return false;
    // The picture keeps its own size, smaller when the surface has become smaller, centred. It
    // is taken before the fade starts, so that the fade's first step is one frame after it.
    const QSizeF own = leaving->size();
    QPixmap picture = CrossFade::pictureOf(*leaving);
    crossFade_ = std::make_unique<CrossFade>(
        *this, clock_,
        [this] {
            if (crossFade_ && crossFade_->isOver()) crossFade_.reset();
        },
        [this] { showContent(); });
    crossFade_->addLeaving(std::move(picture), [this, own] {
        QSizeF size = own;
        if (size.width() > width() || size.height() > height()) size = own.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
        return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    });
    // The surface and the panel beneath it draw nothing of their own.
    crossFade_->fadeInAllBeneath();
    return true;
}

void RecordingSurface::showContent() {
    // The old content may be the very widget whose event led here (a key press that closed the
    // export): it goes on the next turn of the event loop, hidden at once.
    if (QWidget* leaving = outgoing_) {
        leaving->hide();
        leaving->deleteLater();
    }
    outgoing_ = nullptr;
    QWidget* shown = content();
    shown->setGeometry(rect());
    shown->show();
    if (crossFade_) crossFade_->raise();
    if (exportView_) exportView_->setFocus(Qt::OtherFocusReason);
}

void RecordingSurface::sync() {
    const AppWorkflow::Phase& phase = app_.workflow()->phase();
    const bool exporting = phase.kind() == AppWorkflow::Phase::Case::exporting;
    // The content is keyed by the exporting session: nothing changes while it stays the same.
    if (exporting ? exportView_ && exportView_->session() == phase.session() : capturePanel_ && !exportView_) return;

    // What leaves is what is on screen: content that came but waits for its fade to show was
    // never seen and goes at once.
    QWidget* leaving = outgoing_ ? outgoing_.data() : content();
    if (QWidget* unseen = outgoing_ ? content() : nullptr) unseen->deleteLater();
    outgoing_ = leaving;
    if (exporting) {
        std::weak_ptr<AppWorkflow> workflow = app_.workflow();
        exportView_ = new ExportView(phase.session(), &app_, [workflow] {
            if (auto strong = workflow.lock()) strong->closeExport();
        }, this);
        capturePanel_ = nullptr;
    } else {
        capturePanel_ = new CapturePanelView(app_, menuController_, onHide_, onCaptureSizeChange_, this);
        exportView_ = nullptr;
    }
    content()->setGeometry(rect());
    // With a fade, the new content shows at its first step; without one, at once. Until then
    // what leaves stays on screen as it was: what it does meanwhile (the capture panel follows
    // the phase too) is not drawn.
    if (startCrossFade(leaving))
        leaving->setUpdatesEnabled(false);
    else
        showContent();
}

void RecordingSurface::paintEvent(QPaintEvent*) {
    if (!crossFade_ || crossFade_->hasBegun()) return;
    QPainter painter(this);
    crossFade_->drawLeaving(painter);
}

void RecordingSurface::resizeEvent(QResizeEvent*) {
    if (QWidget* current = content()) current->setGeometry(rect());
    if (crossFade_) crossFade_->setGeometry(rect());
}

RecordingWindowController::RecordingWindowController(AppController& app, TamsoMenuController& menuController,
                                                     QObject* parent)
    : QObject(parent), app_(app), panel_(std::make_unique<RecordingPanel>()),
      morph_(std::make_unique<WindowMorph>(panel_.get())) {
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
    setPanelFlags(compactFlags);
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
    setPanelFlags(exportFlags);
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
    // The content's fade starts with the glide, so that each frame of both is drawn once.
    if (CrossFade* fade = surface_->crossFade()) fade->restart();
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
