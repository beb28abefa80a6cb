/*
 * A selection overlay per display. OverlayWindow is the frameless, stay-on-top top-level window
 * placed over the display. OverlayView, installed by setView, dims the screen, highlights the
 * display, window or area under the pointer or keyboard, and reports a choice through pick_. The
 * view keeps its geometry in view points; the window reads its real root position, converts it to
 * points with the display's scale and passes it to the view as its origin, so drawing and hit
 * tests follow where the window actually is. leaveOut cuts regions out of the window through its X
 * shape.
 */
#include "Tamso/Capture/Selection/OverlayView.h"

#include "Tamso/Platform/TopLevelWindows.h"
#include "Tamso/Platform/XConnection.h"
#include "TamsoCore/Support/Logging.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace tamso {
namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// Mouse-free users hear which display the overlay belongs to and what it picks; the empty string
// is only reached for a value outside the enum.
QString accessibleLabel(CaptureMode mode, const std::string& screenName) {
    switch (mode) {
    case CaptureMode::display: return "Choose a display on " + fromStd(screenName);
    case CaptureMode::window: return "Choose a window on " + fromStd(screenName);
    case CaptureMode::area: return "Choose an area on " + fromStd(screenName);
    }
    return {};
}

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

// The size is fixed in pixels, so it does not follow the base font's size.
QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace

// `origin_` starts at the display frame's top-left until OverlayWindow reports where the window
// really is.
OverlayView::OverlayView(const SelectionDisplay& display, CaptureMode mode, const std::vector<SelectableWindow>& windows,
                         std::optional<Rect> initialArea, Pick pick, QWidget* parent)
    : QWidget(parent), mode_(mode), pick_(std::move(pick)), displayID_(display.id), displayBounds_(display.frame),
      screenName_(display.name), origin_{display.frame.minX(), display.frame.minY()} {
    // Each window as this display shows it: its pixels in this display's points, so that any part of
    // it here is highlighted and picked, also when its frame, converted by another display's scale,
    // lies elsewhere.
    for (SelectableWindow window : windows) {
        // The frame is rebuilt from the window's pixels with this display's scale. Windows that do
        // not touch the display are dropped, and list order is kept, so windowAt returns the
        // earliest overlapping one.
        window.frame = display.scale.toPoints(window.pixels);
        if (overlay::intersects(window.frame, displayBounds_)) windows_.push_back(std::move(window));
    }
    // The sizes are cut to whole pixels.
    resize(int(displayBounds_.width()), int(displayBounds_.height()));
    // A previous area is kept only when it overlaps this display, converted but not clipped.
    if (initialArea && overlay::intersects(*initialArea, displayBounds_))
        area = overlay::globalToView(*initialArea, displayBounds_);

    setAccessibleName(accessibleLabel(mode_, screenName_));
    setAccessibleDescription(QStringLiteral("Press Tab for selection controls, or Escape to cancel."));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(mode_ == CaptureMode::area ? Qt::CrossCursor : Qt::ArrowCursor);
}

void OverlayView::setBackground(QImage background) {
    background_ = std::move(background);
    update();
}

void OverlayView::setOrigin(Point origin) {
    // Skips the repaint when the window has not moved.
    if (origin == origin_) return;
    origin_ = origin;
    update();
}

Point OverlayView::viewPoint(const QPointF& position) const {
    return overlay::windowToView(Point{position.x(), position.y()}, origin_, displayBounds_);
}

QRectF OverlayView::toQt(const Rect& r) const {
    const Rect window = overlay::viewToWindow(r, origin_, displayBounds_);
    return QRectF(window.minX(), window.minY(), window.width(), window.height());
}

Rect OverlayView::viewBounds() const { return Rect(0, 0, displayBounds_.width(), displayBounds_.height()); }

// The window frames are held in global points, so the view point is converted before the test.
// Where frames overlap, the first in `windows_` wins.
const SelectableWindow* OverlayView::windowAt(Point p) const {
    const Point global = overlay::viewToGlobal(p, displayBounds_);
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [&](const SelectableWindow& window) { return overlay::contains(window.frame, global); });
    return found == windows_.end() ? nullptr : &*found;
}

void OverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor dimming = black(overlay::dimmingOpacity(mode_));
    if (!background_.isNull()) {
        // With a picture of the desktop, it is drawn undimmed and then darkened by blending over
        // it.
        painter.drawImage(toQt(viewBounds()), background_);
        painter.fillRect(rect(), dimming);
    } else {
        // Source mode replaces the window's pixels with the translucent black instead of blending
        // onto what is already there, so the window's alpha becomes the dimming opacity.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), dimming);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    const Rect bounds = viewBounds();
    switch (mode_) {
    case CaptureMode::display: {
        // The display shows as chosen while the pointer is over the overlay or while the
        // keyboard's target is this display.
        const bool chosen = keyboardTarget && keyboardTarget->kind == CaptureTarget::Kind::display(displayID_);
        if (isPointerInside || chosen)
            drawHighlight(painter, Rect(2, 2, bounds.width() - 4, bounds.height() - 4), 12, screenName_);
        break;
    }
    case CaptureMode::window: {
        // A window under the pointer takes precedence over the keyboard's choice.
        const SelectableWindow* shown = hoveredWindow ? &*hoveredWindow : nullptr;
        if (!shown && keyboardTarget && keyboardTarget->kind.kind() == CaptureTarget::Kind::Case::window) {
            const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const SelectableWindow& window) {
                return window.id == keyboardTarget->kind.identifier();
            });
            if (found != windows_.end()) shown = &*found;
        }
        if (shown) drawHighlight(painter, overlay::globalToView(shown->frame, displayBounds_), 10, shown->name);
        break;
    }
    case CaptureMode::area:
        // Hides the area while either side is under a point, such as the zero-size rectangle a new
        // drag starts from.
        if (area && area->width() >= 1 && area->height() >= 1) {
            drawHighlight(painter, *area, 0, overlay::areaCaption(area->size));
            drawHandles(painter, *area);
        }
        break;
    }
}

void OverlayView::drawHighlight(QPainter& painter, const Rect& r, double radius, const std::string& caption) const {
    QPainterPath path;
    path.addRoundedRect(toQt(r), radius, radius);

    // The hole: the desktop as it is, through the dimming.
    if (!background_.isNull()) {
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(toQt(viewBounds()), background_);
        painter.restore();
    } else {
        // Clear mode makes the pixels inside the outline fully transparent, so the desktop shows
        // through the translucent window.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(path, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.strokePath(path, QPen(white(0.95), 2));

    const QString text = fromStd(caption);
    const QFont font = captionFont(this->font());
    const QFontMetricsF metrics(font);
    // Measured with the caption font, since the pill's size and place depend on the text's width
    // and line height.
    const Size textSize{metrics.horizontalAdvance(text), metrics.height()};
    const QRectF pill = toQt(overlay::captionPillRect(r, textSize, viewBounds()));
    QPainterPath pillPath;
    pillPath.addRoundedRect(pill, 8, 8);
    painter.fillPath(pillPath, black(0.65));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill.adjusted(overlay::captionPaddingX, overlay::captionPaddingY, -overlay::captionPaddingX,
                                   -overlay::captionPaddingY),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void OverlayView::drawHandles(QPainter& painter, const Rect& r) const {
    painter.setPen(QPen(black(0.35), 1));
    painter.setBrush(Qt::white);
    for (const Point& p : overlay::handlePoints(r)) {
        // An 8 × 8 circle centred on each handle point, converted into window coordinates.
        const QRectF square = toQt(Rect(p.x - 4, p.y - 4, 8, 8));
        painter.drawEllipse(square);
    }
}

void OverlayView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    isPointerInside = true;
    update();
}

void OverlayView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    isPointerInside = false;
    // Clearing the hovered window lets a keyboard-chosen window be highlighted again.
    hoveredWindow.reset();
    update();
}

void OverlayView::pointerMoved(Point p) {
    isPointerInside = true;
    if (mode_ == CaptureMode::window) {
        const SelectableWindow* found = windowAt(p);
        // Only a change of hovered window (compared by id) repaints in window mode; display and
        // area modes always repaint.
        if (found && hoveredWindow && hoveredWindow->id == found->id) return;
        if (!found && !hoveredWindow) return;
        if (found)
            hoveredWindow = *found;
        else
            hoveredWindow.reset();
    }
    update();
}

void OverlayView::mouseMoveEvent(QMouseEvent* event) {
    const Point p = viewPoint(event->position());
    // A move with no button held is a hover; with a button held, only area mode does anything.
    if (event->buttons() == Qt::NoButton) {
        pointerMoved(p);
        return;
    }
    if (mode_ != CaptureMode::area) return;
    // `dragged` returns none when no drag is in progress, for example after a press with another
    // button.
    if (const std::optional<Rect> next = overlay::dragged(drag_, p, viewBounds())) {
        area = next;
        update();
    }
}

void OverlayView::mousePressEvent(QMouseEvent* event) {
    if (mode_ != CaptureMode::area || event->button() != Qt::LeftButton) return;
    // beginDrag may replace `area` with a zero-size rectangle at the press.
    drag_ = overlay::beginDrag(area, viewPoint(event->position()));
    update();
}

void OverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const Point p = viewPoint(event->position());
    switch (mode_) {
    case CaptureMode::display:
        // A left release anywhere on a display overlay picks that display.
        pick_(CaptureTarget{CaptureTarget::Kind::display(displayID_), screenName_});
        break;
    case CaptureMode::window:
        // A release over no window picks nothing.
        if (const SelectableWindow* window = windowAt(p))
            pick_(CaptureTarget{CaptureTarget::Kind::window(window->id), window->name});
        break;
    case CaptureMode::area: {
        // The drag ends on every left release, picked or not.
        drag_ = Drag{};
        if (area && overlay::isPickableArea(*area)) {
            const Rect global = overlay::viewToGlobal(*area, displayBounds_);
            // The area goes back to global points; its name comes from the size, such as "640 ×
            // 400 area".
            pick_(CaptureTarget{CaptureTarget::Kind::area(displayID_, global), overlay::areaTargetName(area->size)});
        } else {
            // A too-small area is discarded instead of picked.
            area.reset();
            update();
        }
        break;
    }
    }
}

namespace {

// The screen number of $DISPLAY (":0.1" → 1).
int defaultScreenNumber() {
    // An unset DISPLAY gives screen 0.
    const char* display = std::getenv("DISPLAY");
    if (!display) return 0;
    const std::string name(display);
    const std::size_t colon = name.rfind(':');
    // The dot is looked for only after the last colon, so dots in a host name are skipped.
    // Example: "a.b:0.2" → 2, "host:1" → 0; atoi gives 0 for text that is not a number.
    const std::size_t dot = name.find('.', colon == std::string::npos ? 0 : colon);
    return dot == std::string::npos ? 0 : std::atoi(name.c_str() + dot + 1);
}

}  // namespace

bool OverlayWindow::isCompositing() {
    try {
        const x11::Connection connection;
        // Under the EWMH convention a compositing manager owns the _NET_WM_CM_Sn selection for
        // screen n; no atom or no owner means no compositing, and an XError is logged and reads as
        // none.
        const xcb_atom_t selection = connection.atom("_NET_WM_CM_S" + std::to_string(defaultScreenNumber()));
        if (selection == XCB_ATOM_NONE) return false;
        auto owner = x11::adopt(xcb_get_selection_owner_reply(
            connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    } catch (const x11::XError& error) {
        qCWarning(lcSelection, "Whether the screen is composited is unknown: %s", error.what());
        return false;
    }
}

OverlayWindow::OverlayWindow(const SelectionDisplay& display, bool translucent) : scale_(display.scale) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                   Qt::NoDropShadowWindowHint);
    setObjectName(QStringLiteral("TamsoTargetOverlay"));
    // Both attributes follow `translucent`, so an opaque overlay keeps a system background behind
    // the picture it paints.
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(int(display.frame.minX()), int(display.frame.minY()), int(display.frame.width()),
                int(display.frame.height()));
    // With zero margins, the view added later fills the whole window.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Close requests are ignored, so the overlay stays until it is hidden in code.
void OverlayWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

bool OverlayWindow::event(QEvent* event) {
    // The base handling runs first; after a show, move or resize the window's real placement is
    // read again, since it can differ from the requested geometry.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize)
        updatePlacement();
    return handled;
}

// The focus proxy sends the window's focus to the view. The placement is read at once so that the
// view's origin is right when the window is already shown.
void OverlayWindow::setView(OverlayView* view) {
    view_ = view;
    view->setParent(this);
    layout()->addWidget(view);
    setFocusProxy(view);
    updatePlacement();
}

void OverlayWindow::updatePlacement() {
    xcb_connection_t* connection = x11::applicationConnection();
    // Needs both the application's X connection and a native window; before the window exists
    // there is nothing to read.
    if (!connection || !internalWinId()) return;
    placement_ = x11::rootGeometry(connection, static_cast<xcb_window_t>(internalWinId()));
    if (!placement_) return;
    if (view_) {
        const Rect pixels(placement_->x(), placement_->y(), placement_->width(), placement_->height());
        const Rect points = scale_.toPoints(pixels);
        // The window's root pixels are converted to points, so the view's conversions match where
        // it really sits.
        view_->setOrigin(Point{points.minX(), points.minY()});
    }
    // The shape is relative to the window's position, so it is rebuilt after each move.
    if (!leftOut_.isEmpty()) updateShape();
}

void OverlayWindow::leaveOut(const QRegion& area) {
    // An identical region skips the X request.
    if (area == leftOut_) return;
    leftOut_ = area;
    updateShape();
}

void OverlayWindow::updateShape() {
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection || !placement_) return;
    // `leftOut_` lies in the same root coordinates as `placement_`, so it is moved into window
    // coordinates before it is subtracted. Example: window at (1920,0), left-out (2000,100,50,50)
    // → (80,100,50,50) is cut out.
    const QRegion kept = QRegion(QRect(QPoint(), placement_->size())) - leftOut_.translated(-placement_->topLeft());
    x11::setShape(connection, static_cast<xcb_window_t>(internalWinId()), kept);
}

void OverlayWindow::takeKeyboard() {
    raise();
    // With an X connection and a native window, the focus is set directly on the server; otherwise
    // Qt's activation is used.
    if (xcb_connection_t* connection = x11::applicationConnection(); connection && internalWinId())
        x11::giveKeyboardFocus(connection, static_cast<xcb_window_t>(internalWinId()));
    else
        activateWindow();
    // Focus goes to the view, which handles the keys and mouse.
    if (view_) view_->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace tamso
