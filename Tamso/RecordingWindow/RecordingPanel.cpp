#include "Tamso/RecordingWindow/RecordingPanel.h"

#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/Platform/TopLevelWindows.h"
#include "Tamso/RecordingWindow/CapturePanelModel.h"
#include "Tamso/RecordingWindow/ExportViewParts.h"
#include "Tamso/RecordingWindow/Glass.h"
#include "Tamso/RecordingWindow/RecordingSurface.h"

#include <QAction>
#include <QBackingStore>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tamso {

namespace {

constexpr qreal resizeReach = 6;  // points from an edge where a press resizes the export window

}  // namespace

const Qt::WindowFlags RecordingPanel::compactFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
const Qt::WindowFlags RecordingPanel::exportFlags = Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;

QPainterPath recordingWindowOutline(const QSizeF& size, bool exportMode) {
    if (exportMode) {
        QPainterPath card;
        card.addRoundedRect(QRectF(QPointF(), size), PreviewCard::cornerRadius, PreviewCard::cornerRadius);
        return card;
    }
    const double margin = CapturePanelModel::outerMargin;
    return capsulePath(QRectF(QPointF(), size).adjusted(margin, margin, -margin, -margin));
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

void RecordingPanel::setContentFrame(const std::optional<QRect>& frame) {
    if (frame == contentFrame_) return;
    contentFrame_ = frame;
    placeContent();
}

QRect RecordingPanel::contentRect() const {
    return contentFrame_ ? contentFrame_->translated(-geometry().topLeft()) : rect();
}

void RecordingPanel::placeContent() {
    // The shape first: what the content leaves outside it is never shown, so it need not be
    // drawn again.
    updateShape();
    const QRect content = contentRect();
    for (QObject* child : children())
        if (auto* surface = qobject_cast<RecordingSurface*>(child)) surface->setGeometry(content);
}

void RecordingPanel::updateShape() {
    const QRect content = contentRect();
    if (windowsCanBeTranslucent() && !aboveOverlays_) {
        // See-through outside the content, the window needs no outline of its own: only the
        // pointer must pass there while the content glides on a stage. An outline that followed
        // the content would uncover a strip at each step that widens it, which the X server asks
        // to be drawn, and Qt then draws the whole content again.
        if (!mask().isEmpty()) clearMask();
        const qreal ratio = devicePixelRatioF();
        const QRect pixels = QRectF(QPointF(content.topLeft()) * ratio, QSizeF(content.size()) * ratio).toAlignedRect();
        setPointerRegion(contentFrame_ ? std::optional<QRegion>(pixels) : std::nullopt);
        return;
    }
    setPointerRegion(std::nullopt);
    const QPolygon outline =
        recordingWindowOutline(QSizeF(content.size()), isPreview_).translated(content.topLeft()).toFillPolygon().toPolygon();
    setMask(QRegion(outline, Qt::WindingFill));
}

void RecordingPanel::setPointerRegion(const std::optional<QRegion>& region) {
    const WId window = internalWinId();
    const bool unchanged = window == pointerRegionWindow_ ? region == pointerRegion_ : !region;
    if (!window || unchanged) return;
    pointerRegionWindow_ = window;
    pointerRegion_ = region;
    tamso::setPointerRegion(window, region);
}

void RecordingPanel::closeEvent(QCloseEvent* event) {
    if (closeAllowed_) return QWidget::closeEvent(event);
    event->ignore();
    emit closeRequested();
}

void RecordingPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (contentFrame_) placeContent();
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
    placeContent();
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

}  // namespace tamso
