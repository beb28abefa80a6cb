/*
 * Draws the capture panel's controls with QPainter: text that wraps, elides or rolls its changed
 * characters, a separator, a spinner, text buttons, mode buttons, the record dot, the close and
 * options buttons, and an anchor that pops up a menu. The drawn widgets paint themselves from
 * Palette colours, most buttons through paintButtonFace. Animated ones hold an AnimatedValue whose
 * callback calls update(), so each step of the animation repaints. A focus ring shows only after
 * noteFocusReason has marked the focus as coming from Tab or Backtab. Accessibility settings are
 * read at paint time, so contrast and reduced motion follow the current desktop setting.
 */
#include "Tamso/RecordingWindow/CapturePanelControls.h"

#include "Tamso/RecordingWindow/CapturePanelModel.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/Palette.h"
#include "Tamso/Shell/ButtonFace.h"
#include "Tamso/Shell/Symbols.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamso {
namespace {

// A string_view need not end in a null, so its size is passed explicitly.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Both settings are read on every call rather than cached, so a change on the desktop shows at the
// next paint.
bool reduceMotion() { return DesktopAccessibility::shared().reduceMotion(); }
bool increasedContrast() { return DesktopAccessibility::shared().increasedContrast(); }

// A rounded rectangle whose corners run smoothly into its sides.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Where a keyboard user is: the colour of the accent ring around the focused control. Only
// focus reached with the keyboard shows; a window handing its first control the focus does not.
std::optional<QColor> keyboardFocusRing(const QWidget& widget) {
    if (!widget.hasFocus() || !widget.property(keyboardFocusProperty).toBool()) return std::nullopt;
    return Palette::accent(widget.palette());
}

}  // namespace

void noteFocusReason(QWidget& widget, Qt::FocusReason reason) {
    // Any other reason, such as a mouse click or a window activating, clears the mark, so the ring
    // disappears once focus moves by other means.
    widget.setProperty(keyboardFocusProperty, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
}

QFont panelFont(int points, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Sizes are given in points, which equal device-independent pixels, so the value is set as a
    // pixel size.
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

WrappedText wrapText(const QString& text, const QFont& font, int width, int maximumLines) {
    // A zero or negative width is raised to 1, so the layout and the character cut below never get
    // a nonpositive width.
    width = std::max(width, 1);
    // No line holds more characters than it is pixels wide: only this much of the text can show.
    QString laidOut = text.left(qsizetype(maximumLines) * width + 1);
    // Turning newlines into line separators makes QTextLayout break there while keeping the
    // string's length, so indexes into laidOut still match indexes into text.
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    qsizetype lastStart = 0;
    qsizetype end = 0;
    layout.beginLayout();
    // Lines stop at maximumLines even if text remains; lastStart and end record where the last
    // kept line starts and ends.
    while (lines.size() < maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lastStart = line.textStart();
        end = line.textStart() + line.textLength();
        QString lineText = laidOut.mid(lastStart, line.textLength());
        // A line's text includes the space or separator it broke at, so those are trimmed off
        // before the line is shown.
        while (!lineText.isEmpty() && (lineText.back().isSpace() || lineText.back() == QChar::LineSeparator))
            lineText.chop(1);
        lines << lineText;
    }
    layout.endLayout();

    WrappedText wrapped;
    // Whatever follows the last kept line decides the ellipsis; only whitespace left over does not
    // count as cut.
    wrapped.elided = !text.mid(end).trimmed().isEmpty();
    if (wrapped.elided && !lines.isEmpty()) {
        // The last line runs on into the rest of the text, which ends where it no longer fits.
        QString rest = laidOut.mid(lastStart, width + 1);
        rest.replace(QChar::LineSeparator, u' ');
        const QFontMetrics metrics(font);
        lines.back() = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
    }
    wrapped.lines = lines.join(u'\n');
    return wrapped;
}

// --- PanelText

PanelText::PanelText(QString text, QFont font, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), rolling_(Motion::panel(), 1, [this] { update(); }, this) {
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelText::setText(const QString& text) {
    // Setting the same text does nothing, so previous_ keeps the text that differs and a running
    // roll is not restarted.
    if (text == text_) return;
    previous_ = text_;
    text_ = text;
    wrap();
    // The roll restarts from 0 towards 1 for each new text; with no roll the animation is left
    // alone.
    if (roll_ != Roll::none) {
        rolling_.jumpTo(0);
        rolling_.setTarget(1);
    }
    updateGeometry();
    update();
}

void PanelText::setMinimumTextWidth(int width) {
    minimumWidth_ = width;
    updateGeometry();
}

void PanelText::setWrapWidth(int width, int maximumLines) {
    wrapWidth_ = width;
    maximumLines_ = maximumLines;
    wrap();
    updateGeometry();
}

void PanelText::wrap() {
    // Without a wrap width the text shows on one line, so there is nothing to wrap and wrapped_ is
    // not used.
    if (wrapWidth_ <= 0) return;
    const WrappedText wrapped = wrapText(text_, font(), wrapWidth_, maximumLines_);
    wrapped_ = wrapped.lines;
    // A text cut short shows whole in its tooltip, which needs the pointer's hovering.
    setToolTip(wrapped.elided ? text_ : QString());
    // The widget lets the mouse through except while elided, because the tooltip needs hover
    // events to appear.
    setAttribute(Qt::WA_TransparentForMouseEvents, !wrapped.elided);
}

void PanelText::changeEvent(QEvent* event) {
    // New font metrics change where lines break, so the text is wrapped again and the size hint is
    // refreshed.
    if (event->type() == QEvent::FontChange) {
        wrap();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void PanelText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QSize PanelText::sizeHint() const {
    const QFontMetrics metrics(font());
    QSize size;
    // The tall rectangle only keeps the bounding box from clipping the wrapped lines' height.
    if (wrapWidth_ > 0)
        size = metrics.boundingRect(QRect(0, 0, wrapWidth_, 100000), Qt::TextWordWrap, wrapped_).size();
    else
        size = QSize(metrics.horizontalAdvance(text_), metrics.height());
    // The width never falls below setMinimumTextWidth, which keeps a changing text from resizing
    // its row.
    return {std::max(size.width(), minimumWidth_), size.height()};
}

void PanelText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(Palette::primary(palette()));
    // Wrapped text never rolls; it is drawn as whole lines.
    if (wrapWidth_ > 0) {
        painter.drawText(rect(), int(alignment_ | Qt::TextWordWrap), wrapped_);
        return;
    }
    const double progress = rolling_.isRunning() ? rolling_.value() : 1.0;
    // The roll runs only between texts of equal length, so each index pairs an old character with
    // its new one; otherwise the new text is drawn at once.
    if (roll_ == Roll::none || progress >= 1.0 || previous_.size() != text_.size()) {
        painter.drawText(rect(), int(alignment_ | Qt::AlignVCenter), text_);
        return;
    }
    // Characters that changed roll out and in; the rest stand still.
    const QFontMetricsF metrics(font());
    const double width = metrics.horizontalAdvance(text_);
    // Characters are drawn one by one, so the starting x is worked out by hand. Left alignment
    // starts at 0, right alignment at the remaining space, and anything else centres the line.
    double x = alignment_ & Qt::AlignLeft ? 0 : alignment_ & Qt::AlignRight ? this->width() - width
                                                                            : (this->width() - width) / 2;
    // This centres the line box vertically and moves down by the ascent to reach the baseline.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    // When counting down, travel is positive, so the old digit falls while the new one drops in
    // from above; when counting up it is negative and they rise. At a line height of 20 the travel
    // is 14 pixels.
    const double travel = metrics.height() * 0.7 * (roll_ == Roll::countsDown ? 1 : -1);
    const double p = std::clamp(progress, 0.0, 1.0);
    for (qsizetype i = 0; i < text_.size(); ++i) {
        const QString now(text_[i]), before(previous_[i]);
        if (now == before) {
            painter.setOpacity(1);
            painter.drawText(QPointF(x, baseline), now);
        } else {
            painter.setOpacity(1 - p);
            // At p = 0 the old character is at rest and opaque; by p = 1 it has moved a full
            // travel and vanished, while the new one lands on the baseline.
            painter.drawText(QPointF(x, baseline + travel * p), before);
            painter.setOpacity(p);
            painter.drawText(QPointF(x, baseline - travel * (1 - p)), now);
        }
        // Advancing by each new character keeps the columns where the plain text would put them.
        x += metrics.horizontalAdvance(now);
    }
}

// --- PanelSeparator

PanelSeparator::PanelSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(1, 26); }

void PanelSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Increased contrast asks Palette for the stronger tint, 0.35 instead of 0.16.
    painter.fillRect(rect(), Palette::primary(palette(), increasedContrast() ? 0.35 : 0.16));
}

// --- ActivitySpinner

ActivitySpinner::ActivitySpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    // Eight steps of 80 ms make one full turn every 640 ms.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 8;
        update();
    });
}

// The timer runs only while the spinner is shown, so a hidden spinner does not keep repainting.
void ActivitySpinner::showEvent(QShowEvent*) { timer_.start(); }
void ActivitySpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    QColor color = Palette::primary(palette());
    for (int spoke = 0; spoke < 8; ++spoke) {
        // The leading spoke is darkest; the ones behind it fade.
        const int age = (phase_ - spoke + 8) % 8;
        color.setAlphaF(float(0.85 - age * 0.09));
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(spoke * 45.0);
        // Each spoke runs from 3.6 to 6.8 pixels out from the centre, inside the 8-pixel
        // half-width.
        painter.drawLine(QPointF(0, -3.6), QPointF(0, -6.8));
        painter.restore();
    }
}

// --- PanelButton

PanelButton::PanelButton(const QString& title, Size size, QWidget* parent) : QAbstractButton(parent), size_(size) {
    setText(title);
    setFont(panelFont(size == Size::small ? 11 : 13, size == Size::small ? QFont::Medium : QFont::Normal));
    // With TabFocus, a click does not take focus; only Tab does, which is also the only way the
    // ring shows.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

QSize PanelButton::sizeHint() const {
    // A small button is 22 tall with 10 of padding each side; a regular one is 26 tall with 13.
    const int padding = size_ == Size::small ? 10 : 13;
    const int height = size_ == Size::small ? 22 : 26;
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * padding, height};
}

void PanelButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void PanelButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    // Insetting by half a pixel keeps the thin border inside the widget, and a radius of half the
    // height gives a capsule.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool contrast = increasedContrast();
    paintButtonFace(painter, {.bounds = bounds,
                              .radius = bounds.height() / 2,
                              .fills = {Palette::primary(colors, 0.10), Palette::primary(colors, 0.15),
                                        Palette::primary(colors, 0.22)},
                              .hover = hovered_ && isEnabled() ? 1.0 : 0.0,
                              .pressed = isDown(),
                              .border = QPen(Palette::primary(colors, contrast ? 0.45 : 0.08), contrast ? 1.0 : 0.5),
                              .focusRing = keyboardFocusRing(*this),
                              .ringOutset = -0.5});
    painter.setFont(font());
    painter.setPen(isEnabled() ? Palette::primary(colors) : Palette::secondary(colors));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- ModeButton

ModeButton::ModeButton(CaptureMode mode, QWidget* parent)
    : QAbstractButton(parent), mode_(mode), highlight_(Motion::panel(), 0, [this] { update(); }, this) {
    setFixedSize(56, 40);
    // Clicking does not toggle the check, because nextCheckState is empty; only setState changes
    // it.
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setText(fromView(mode.title()));
    setAccessibleName(text());
    setAccessibleDescription(QString::fromUtf8(CapturePanelModel::pickingHint));
    setToolTip(CapturePanelModel::modeButtonHelp(mode, false));
}

void ModeButton::setState(bool isSelected, bool isPicking) {
    isSelected_ = isSelected;
    isPicking_ = isPicking;
    const bool highlighted = isSelected || isPicking;
    setChecked(highlighted);  // the selected trait
    setToolTip(CapturePanelModel::modeButtonHelp(mode_, isPicking));
    // A button not yet on screen starts in its state; one on screen glides into it.
    if (isVisible())
        highlight_.setTarget(highlighted ? 1 : 0);
    else
        highlight_.jumpTo(highlighted ? 1 : 0);
    update();
}

void ModeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QRectF bounds(rect());
    // The highlight marks the selected mode; it glides in and out like a hover.
    paintButtonFace(painter, {.bounds = bounds,
                              .radius = 11,
                              .fills = {.hovered = Palette::primary(colors, increasedContrast() ? 0.25 : 0.12)},
                              .hover = std::clamp(highlight_.value(), 0.0, 1.0),
                              .focusRing = keyboardFocusRing(*this),
                              .ringOutset = -1});

    const QColor color =
        isSelected_ || isPicking_ || isDown() ? Palette::primary(colors) : Palette::secondary(colors);
    const QFont title = panelFont(10, QFont::Medium);
    const QFontMetricsF metrics(title);
    const double symbolHeight = 17, gap = 3;
    const double stack = symbolHeight + gap + metrics.height();
    // The symbol, gap and title are centred together and rounded to a whole pixel. With a height
    // of 40 and a title 13 high, the stack is 33 and top is round(3.5) = 4.
    const double top = std::round((bounds.height() - stack) / 2);
    // A 15-point regular symbol draws its lines about 1.3 points wide.
    paintSymbol(painter, mode_.systemImage(), QRectF(0, top, bounds.width(), symbolHeight).adjusted(0, 1.5, 0, -1.5),
                color, 1.3);
    painter.setFont(title);
    painter.setPen(color);
    painter.drawText(QRectF(0, top + symbolHeight + gap, bounds.width(), metrics.height()), Qt::AlignCenter, text());
}

// --- RecordDot

RecordDot::RecordDot(bool isRecording, int size, QWidget* parent)
    : QAbstractButton(parent),
      isRecording_(isRecording),
      size_(size),
      scale_(Motion::press(), 1, [this] { update(); }, this) {
    // The frame is 8 larger than the dot, leaving room for the ring around it.
    setFixedSize(size + 8, size + 8);
    setFocusPolicy(Qt::TabFocus);
    // isRecording_ is set only here, so the label chosen now stays for the widget's life.
    describe();
}

void RecordDot::describe() {
    const QString label = isRecording_ ? QStringLiteral("Stop recording") : QStringLiteral("Start recording");
    setAccessibleName(label);
    setToolTip(label);
}

void RecordDot::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    // With reduced motion the target stays 1, so a press never shrinks the dot.
    scale_.setTarget(pressed && !reduceMotion() ? 0.92 : 1.0);
}

bool RecordDot::hitButton(const QPoint& position) const {
    const QPointF offset = QPointF(position) - QRectF(rect()).center();
    // Only points inside the circle inscribed in the frame press the button, not the square's
    // corners.
    return std::hypot(offset.x(), offset.y()) <= width() / 2.0;
}

void RecordDot::mousePressEvent(QMouseEvent* event) {
    // The base class runs first to handle the press; the sink starts only for a left click inside
    // the circle on an enabled button.
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled() && hitButton(event->position().toPoint())) {
        pressedAt_ = event->position();
        setPressed(true);
    }
}

void RecordDot::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    // Held means held in place: a drag of more than 10 points lets go.
    const QPointF moved = event->position() - pressedAt_;
    // Moving away only ends the sink; the base class still decides whether the release clicks.
    if (pressed_ && std::hypot(moved.x(), moved.y()) > 10) setPressed(false);
}

void RecordDot::mouseReleaseEvent(QMouseEvent* event) {
    // The sink ends before the base class handles the release and can emit clicked.
    setPressed(false);
    QAbstractButton::mouseReleaseEvent(event);
}

void RecordDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.38);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    const double scale = reduceMotion() ? 1.0 : scale_.value();
    painter.scale(scale, scale);

    // The ring: a circle of the frame's size stroked inside.
    const double ring = (size_ + 8) / 2.0 - 1;
    painter.setPen(QPen(Palette::primary(palette(), 0.25), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), ring, ring);

    // The core: a full circle, or a small rounded square while recording.
    const double t = isRecording_ ? 1 : 0;
    const double side = size_ + (0.46 * size_ - size_) * t;
    // max keeps a size below 8 from giving the recording square a negative radius.
    const double radius = std::max(0.0, size_ / 2.0 + (4 - size_ / 2.0) * t);
    const double c = std::clamp(t, 0.0, 1.0);
    const QColor& from = Palette::recordDotLight();
    const QColor& to = Palette::recordDotDeep();
    // The fill mixes each channel from recordDotLight towards recordDotDeep by c, which here is
    // fully one colour or the other.
    const QColor fill = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * c),
                                         float(from.greenF() + (to.greenF() - from.greenF()) * c),
                                         float(from.blueF() + (to.blueF() - from.blueF()) * c));
    const QRectF core(-side / 2, -side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(continuousRoundedRect(core, std::min(radius, side / 2)));
    // A soft light on the upper half gives the dot some depth.
    QLinearGradient gloss(core.topLeft(), core.bottomLeft());
    gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.22f));
    gloss.setColorAt(0.55, QColor::fromRgbF(1, 1, 1, 0.0f));
    painter.setBrush(gloss);
    painter.drawPath(continuousRoundedRect(core, std::min(radius, side / 2)));
    // The focus ring is drawn after the transform is cleared, so it stays full size while the dot
    // is held.
    painter.resetTransform();
    if (const auto ring = keyboardFocusRing(*this))
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), width() / 2.0 - 1, *ring);
}

// --- CloseButton

CloseButton::CloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(34, 34);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Hide Tamso's panel"));
    setAccessibleName(QStringLiteral("Hide capture panel"));
}

bool CloseButton::hitButton(const QPoint& position) const {
    const QPointF offset = QPointF(position) - QRectF(rect()).center();
    // 17 is half the 34 frame, so the target is larger than the 26 face drawn below.
    return std::hypot(offset.x(), offset.y()) <= 17;
}

void CloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const QColor fill = Palette::closeButtonFill(palette());
    paintButtonFace(painter, {.bounds = QRectF(centre - QPointF(13, 13), QSizeF(26, 26)),
                              .radius = 13,
                              .fills = {.rest = fill, .pressed = Palette::primary(palette(), fill.alphaF() * 1.8)},
                              .pressed = isDown(),
                              .focusRing = keyboardFocusRing(*this),
                              .ringOutset = 1});
    // An 11-point semibold mark.
    paintSymbol(painter, "xmark", QRectF(centre.x() - 6, centre.y() - 4.5, 12, 9),
                isDown() ? Palette::primary(palette()) : Palette::secondary(palette()), 1.6);
}

// --- MenuAnchor

MenuAnchor::MenuAnchor(MenuFactory makeMenu, std::function<void()> clearRequest, QWidget* parent)
    : QWidget(parent), makeMenu_(std::move(makeMenu)), clearRequest_(std::move(clearRequest)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MenuAnchor::requestUpdated(bool isPresented) {
    // Only a request to show acts; the report of it being cleared does nothing.
    if (!isPresented) return;
    // Queuing the work lets the asking call return before the request is cleared and the menu
    // opens.
    QMetaObject::invokeMethod(
        this,
        [this] {
            clearRequest_();
            // A missing factory, or one that returns null, shows nothing, but the request is still
            // cleared.
            QMenu* menu = makeMenu_ ? makeMenu_() : nullptr;
            if (!menu) return;
            // Each menu is built for one showing.
            connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
            // The menu opens 6 points above the anchor's top-left corner, in screen coordinates.
            menu->popup(mapToGlobal(QPoint(0, -6)));
            emit menuShown(menu);
        },
        Qt::QueuedConnection);
}

// --- OptionsButton

OptionsButton::OptionsButton(QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral("Options"));
    setFont(panelFont(13, QFont::Medium));
    setToolTip(QStringLiteral("Timer, save location, and settings"));
    setFocusPolicy(Qt::TabFocus);
}

// The text gets 4 points of padding each side, and the button is 28 tall.
QSize OptionsButton::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text()) + 8, 28}; }

void OptionsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring is drawn first, so the title lies on top of it.
    if (const auto ring = keyboardFocusRing(*this)) paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 7, *ring);
    painter.setFont(font());
    painter.setPen(isDown() ? Palette::primary(palette()) : Palette::secondary(palette()));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace tamso
