/*
 * Builds a popup that holds a bold title, a transparent scroll area around the compact export
 * settings pane, a one-pixel divider and an "Open Settings…" button, over a bubble that paintEvent
 * draws itself. updateShape picks between a translucent window with no mask and a window masked to
 * the bubble's polygon. It runs at construction, whenever the compositing manager's owner changes,
 * and on each popUp, because the arrow moves. The scroll bar's and divider's colours come from the
 * palette's text colour and are rebuilt on every palette change. Any hide emits dismissed.
 */
#include "Tamso/RecordingWindow/QuickSettingsPopover.h"

#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/RecordingWindow/Glass.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Settings/ExportSettingsPane.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tamso {

namespace {

// Used both for the bubble's corners and to keep the arrow clear of them.
constexpr qreal cornerRadius = 12;

// The handle is the text colour at alpha 90 of 255, and 140 under the pointer. The step buttons
// get zero height, so only the handle shows.
QString scrollBarStyle(const QPalette& colors) {
    const QColor handle = colors.color(QPalette::WindowText);
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
                          "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, 90); border-radius: 3px;"
                          " min-height: 24px; margin: 0 2px; }"
                          "QScrollBar::handle:vertical:hover { background: rgba(%1, %2, %3, 140); }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(handle.red())
        .arg(handle.green())
        .arg(handle.blue());
}

}  // namespace

QuickSettingsPopover::QuickSettingsPopover(AppController& app, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing only hides the popover, so the same object and its pane serve every later popUp.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The window is taller than the content by the arrow's strip, and the layout's bottom margin
    // keeps every child out of that strip.
    setFixedSize(contentWidth, contentHeight + arrowHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, arrowHeight);
    layout->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Export Settings"), this);
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() + 2);
    headline.setWeight(QFont::Bold);
    title->setFont(headline);
    title->setContentsMargins(16, 16, 16, 4);
    layout->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable, so the content takes the viewport's width. Horizontal scrolling stays off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With neither the scroll area nor its viewport filling a background, the painted bubble shows
    // behind the pane.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    // Compact, so that it fits the popover's height.
    auto* pane = new ExportSettingsPane(app.preferences()->exports(), app.workflow(), this);
    pane->setCompact();
    pane_ = pane;
    // The sections keep their heights at the top; room left over stays below them.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(pane_);
    stack->addStretch(1);
    scroll->setWidget(content);
    // Set after setWidget, which makes the widget fill its background: the bubble shows through.
    content->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFixedHeight(1);
    layout->addWidget(divider_);
    // updateColours uses scroll_ and divider_, so it can only run once both exist.
    updateColours();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 16);
    row->addStretch(1);
    openSettings_ = new QPushButton(QStringLiteral("Open Settings\u2026"), this);
    row->addWidget(openSettings_);
    layout->addLayout(row);
    connect(openSettings_, &QPushButton::clicked, this, &QuickSettingsPopover::openSettingsRequested);
    // When a compositing manager starts or stops, the window switches between translucency and a
    // mask and is repainted.
    connect(&compositingManagerWatch(), &SelectionOwnerWatch::ownerChanged, this, [this] {
        updateShape();
        update();
    });
    updateShape();
}

QPainterPath QuickSettingsPopover::bubble() const {
    // The half-pixel inset puts the 1-pixel rim on pixel centres. The body leaves out the arrow
    // strip at the bottom.
    const QRectF body(0.5, 0.5, width() - 1, height() - arrowHeight - 1);
    QPainterPath outline;
    outline.addRoundedRect(body, cornerRadius, cornerRadius);
    QPainterPath arrow;
    // The arrow is 22 points wide, centred on arrowX_. It starts a point inside the body so the
    // union leaves no seam, and its tip lies on the window's last row: at a height of 510, the
    // body ends at 499.5 and the tip sits at 508.5.
    arrow.moveTo(arrowX_ - 11, body.bottom() - 1);
    arrow.quadTo(arrowX_ - 3, body.bottom() + 1, arrowX_, body.bottom() + arrowHeight - 1);
    arrow.quadTo(arrowX_ + 3, body.bottom() + 1, arrowX_ + 11, body.bottom() - 1);
    arrow.closeSubpath();
    // The union makes one outline, so the rim has no line between body and arrow.
    return outline.united(arrow);
}

void QuickSettingsPopover::updateShape() {
    // clearMask runs only when a mask is set, so repeated calls with translucency leave the window
    // untouched.
    if (windowsCanBeTranslucent()) {
        if (!mask().isEmpty()) clearMask();
        return;
    }
    // The curves are flattened to a polygon, and pixels along the shape's edge are either in or
    // out.
    setMask(QRegion(bubble().toFillPolygon().toPolygon(), Qt::WindingFill));
}

void QuickSettingsPopover::popUp(const QRect& anchor) {
    // The popover's bottom sits 2 points above the anchor, centred on it horizontally.
    QRect frame(QPoint(), size());
    frame.moveBottom(anchor.top() - 2);
    frame.moveLeft(anchor.center().x() - width() / 2);
    if (QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        // An 8-point margin on each side. The max keeps the lower bound at or below the upper one
        // when the screen is narrower than the popover. On an area from 0 to 1919, the left edge
        // stays within 8…1491.
        frame.moveLeft(std::clamp(frame.left(), area.left() + 8, std::max(area.left() + 8, area.right() - 8 - width())));
        // When there is not enough room above the anchor, the popover is pushed down to the
        // screen's top even if it then covers the anchor.
        if (frame.top() < area.top()) frame.moveTop(area.top());
    }
    // The anchor's centre in window coordinates, clamped to 24…396 at the fixed width of 420,
    // which keeps the arrow's 11-point half-width off the rounded corners.
    arrowX_ = std::clamp<qreal>(anchor.center().x() - frame.left(), cornerRadius + 12, width() - cornerRadius - 12);
    move(frame.topLeft());
    // The mask is rebuilt for the new arrow position before the window shows.
    updateShape();
    show();
    raise();
    activateWindow();
    update();
}

void QuickSettingsPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A shaped window shows every pixel inside its shape as it is, so none there may be partly
    // see-through: the edge of the shape is filled whole.
    if (!mask().isEmpty()) painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    QColor rim = palette().color(QPalette::WindowText);
    // The text colour at alpha 40 of 255, so the rim is faint.
    rim.setAlpha(40);
    painter.setPen(QPen(rim, 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(bubble());
}

// Lines drawn in the text's colour, faint, show on a light bubble and on a dark one alike.
void QuickSettingsPopover::updateColours() {
    // Only when the desktop's fonts are large: a slim bar inside the bubble's edge.
    scroll_->verticalScrollBar()->setStyleSheet(scrollBarStyle(palette()));
    // The divider is the text colour at alpha 30 of 255.
    const QColor line = palette().color(QPalette::WindowText);
    divider_->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 30); border: none;")
                                .arg(line.red())
                                .arg(line.green())
                                .arg(line.blue()));
    update();
}

void QuickSettingsPopover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new palette rebuilds both style sheets from the new text colour.
    if (event->type() == QEvent::PaletteChange) updateColours();
}

void QuickSettingsPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Every hide emits dismissed, whether it comes from a click outside, Escape, close or hide().
    emit dismissed();
}

}  // namespace tamso
