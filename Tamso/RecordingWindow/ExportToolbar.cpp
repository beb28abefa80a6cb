/*
 * Provides the export window's floating toolbar: a translucent widget that paints a glass capsule
 * with thin dividers and lays out round icon buttons in one row. setButtons takes the full list of
 * buttons, dividers included, keeps it as the model, and creates, reuses or retires one
 * PreviewPillButton per non-divider entry. sizeHint and layoutItems walk that model in the same
 * way, so the widget's size and the button positions agree. Each pill eases a highlight level
 * between 0 and 1 on hover and press. A click on a pill is re-emitted as the toolbar's triggered
 * signal, carrying the pill's command.
 */
#include "Tamso/RecordingWindow/ExportToolbar.h"

#include "Tamso/RecordingWindow/Glass.h"
#include "Tamso/RecordingWindow/Palette.h"
#include "Tamso/Shell/ButtonFace.h"
#include "Tamso/Shell/Symbols.h"

#include <QEnterEvent>
#include <QPainter>

#include <cmath>

namespace tamso {

namespace {

// Toolbar geometry, in points.
constexpr int buttonSize = 30;
constexpr int spacing = 2;
constexpr int paddingX = 8;
constexpr int paddingY = 4;
constexpr int dividerHeight = 16;
constexpr int dividerPadding = 4;
// A divider slot is 9 points wide: a 1-point line with 4 points of space on each side.
constexpr int dividerWidth = 1 + 2 * dividerPadding;

// A line of `width` device pixels snapped so that it covers whole pixels.
qreal snapped(qreal value, qreal devicePixelRatio) { return std::round(value * devicePixelRatio) / devicePixelRatio; }

}  // namespace

PreviewPillButton::PreviewPillButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFixedSize(buttonSize, buttonSize);
    highlight_.setDuration(120);
    highlight_.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the eased level and repaints, so paintEvent always reads the
    // latest value.
    connect(&highlight_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlightLevel_ = value.toReal();
        update();
    });
    // Both pressing and releasing recompute the target level, because isDown() counts toward the
    // highlight just as hovering does.
    connect(this, &QAbstractButton::pressed, this, &PreviewPillButton::animateHighlight);
    connect(this, &QAbstractButton::released, this, &PreviewPillButton::animateHighlight);
}

void PreviewPillButton::setButton(const ToolbarButton& button) {
    // The comparison is made before the assignment. Without a real change, the Qt-side properties
    // and the repaint are skipped.
    const bool changed = !(button == button_);
    button_ = button;
    if (!changed) return;
    setText(button.title);
    setToolTip(button.help);
    setAccessibleName(button.title);
    setAccessibleDescription(button.help);
    setEnabled(button.enabled);
    update();
}

void PreviewPillButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    animateHighlight();
    QAbstractButton::enterEvent(event);
}

void PreviewPillButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    animateHighlight();
    QAbstractButton::leaveEvent(event);
}

bool PreviewPillButton::hitButton(const QPoint& position) const {
    const QPointF offset = QPointF(position) - QRectF(rect()).center();
    // The clickable area is the inscribed circle, not the square. For example, a click at (0, 0)
    // on the 30×30 button is √(15² + 15²) ≈ 21.2 from the centre, which is more than 15, so it
    // misses.
    return std::hypot(offset.x(), offset.y()) <= buttonSize / 2.0;
}

void PreviewPillButton::animateHighlight() {
    // The target is 1 while the pointer is over the button or it is held down, and 0 otherwise.
    const qreal target = (hovered_ || isDown()) ? 1 : 0;
    // The animation is stopped first so that a new run starts from the current level, even halfway
    // through a fade.
    highlight_.stop();
    // With animation off, or while the button is hidden, the level jumps straight to the target
    // instead of easing.
    if (!animated_ || !isVisible()) {
        highlightLevel_ = target;
        update();
        return;
    }
    highlight_.setStartValue(highlightLevel_);
    highlight_.setEndValue(target);
    highlight_.start();
}

void PreviewPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const bool enabled = isEnabled();
    // The accent colour appears only on an enabled button, and only while it is pressed or its
    // model marks it as selected.
    const bool accented = enabled && (isDown() || button_.selected);
    painter.setOpacity(enabled ? 1.0 : 0.35);

    // The circle is inset by half a point so its antialiased edge stays inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The focus ring (the pill takes focus from the keyboard alone) lies just inside the circle.
    paintButtonFace(painter, {.bounds = circle,
                              .radius = circle.height() / 2,
                              .fills = {.hovered = Palette::pillHover(colors), .pressed = Palette::pillSelected(colors)},
                              .hover = enabled ? highlightLevel_ : 0.0,
                              .pressed = accented,
                              .focusRing = hasFocus() ? std::optional(Palette::accent(colors)) : std::nullopt,
                              .ringOutset = -1});
    const QColor ink = accented ? Palette::accent(colors) : Palette::primary(colors);
    // The symbol at the size of a 13-point bold glyph, centred, its lines as heavy as the glyph's.
    const qreal glyph = 13;
    QRectF box(0, 0, glyph, glyph);
    box.moveCenter(circle.center());
    // The stroke width scales with the glyph size: 13 × 0.14 = 1.82.
    drawSymbol(painter, button_.symbol.toStdString(), box, ink, glyph * 0.14);
}

ExportToolbar::ExportToolbar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ExportToolbar::setRegularGlass(bool regular) {
    if (regular == regularGlass_) return;
    regularGlass_ = regular;
    update();
}

void ExportToolbar::setAnimated(bool animated) {
    animated_ = animated;
    // The new setting is pushed to every existing pill. setButtons applies it to pills created
    // later.
    for (PreviewPillButton* pill : pills_) pill->setAnimated(animated);
}

PreviewPillButton* ExportToolbar::button(ToolbarCommand command) const {
    for (PreviewPillButton* pill : pills_)
        if (pill->button().command == command) return pill;
    return nullptr;
}

void ExportToolbar::setButtons(const std::vector<ToolbarButton>& buttons) {
    // An identical list changes nothing, so the pills, focus and layout stay as they are.
    if (buttons == model_) return;
    // Buttons are reused by position when their command stays, so focus and hover survive a
    // change of title (Play and Pause, Copy and Copied).
    std::vector<ToolbarButton> actions;
    for (const ToolbarButton& button : buttons)
        if (button.command != ToolbarCommand::divider) actions.push_back(button);
    std::vector<PreviewPillButton*> kept;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        PreviewPillButton* pill = nullptr;
        // Matching is by command. Each matched slot is nulled so that one old pill serves at most
        // one new entry, and a repeated command gets a pill of its own.
        for (PreviewPillButton*& candidate : pills_)
            if (candidate && candidate->button().command == actions[i].command) {
                pill = candidate;
                candidate = nullptr;
                break;
            }
        if (!pill) {
            // A new pill's clicked signal is bound once to the command it was created for. That
            // stays correct because a pill is only ever reused for the same command.
            pill = new PreviewPillButton(this);
            pill->setAnimated(animated_);
            const ToolbarCommand command = actions[i].command;
            connect(pill, &QAbstractButton::clicked, this, [this, command] { emit triggered(command); });
            pill->show();
        }
        pill->setButton(actions[i]);
        kept.push_back(pill);
    }
    for (PreviewPillButton* unused : pills_)
        if (unused) {
            unused->hide();
            unused->deleteLater();
        }
    pills_ = std::move(kept);
    model_ = buttons;
    // Tab order follows the toolbar's order.
    for (std::size_t i = 1; i < pills_.size(); ++i) setTabOrder(pills_[i - 1], pills_[i]);
    // updateGeometry tells the parent that sizeHint has changed, since the hint depends on model_.
    updateGeometry();
    layoutItems();
    update();
}

QSize ExportToolbar::sizeHint() const {
    int width = 2 * paddingX;
    int count = 0;
    for (const ToolbarButton& button : model_) {
        if (count++ > 0) width += spacing;
        // For example, [play, divider, copy] gives 16 + 30 + 2 + 9 + 2 + 30 = 89 points wide and
        // 30 + 8 = 38 points tall.
        width += button.command == ToolbarCommand::divider ? dividerWidth : buttonSize;
    }
    return {width, buttonSize + 2 * paddingY};
}

void ExportToolbar::resizeEvent(QResizeEvent*) { layoutItems(); }

void ExportToolbar::layoutItems() {
    dividers_.clear();
    qreal x = paddingX;
    std::size_t pill = 0;
    bool first = true;
    // The pill index counts only non-divider entries, matching the order in which setButtons built
    // pills_.
    for (const ToolbarButton& button : model_) {
        if (!first) x += spacing;
        first = false;
        if (button.command == ToolbarCommand::divider) {
            // For [play, divider, copy]: play is placed at x = 8, the divider line at 40 + 4 = 44,
            // and copy at 51.
            dividers_.push_back(QRectF(x + dividerPadding, (height() - dividerHeight) / 2.0, 1, dividerHeight));
            x += dividerWidth;
        } else {
            if (pill < pills_.size()) pills_[pill++]->move(static_cast<int>(x), (height() - buttonSize) / 2);
            x += buttonSize;
        }
    }
}

void ExportToolbar::enterEvent(QEnterEvent* event) {
    emit hoveredChanged(true);
    QWidget::enterEvent(event);
}

void ExportToolbar::leaveEvent(QEvent* event) {
    emit hoveredChanged(false);
    QWidget::leaveEvent(event);
}

void ExportToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The device pixel ratio is read per paint, so the divider snapping follows moves between
    // screens.
    const qreal dpr = devicePixelRatioF();
    const QRectF bounds = QRectF(rect());
    paintGlassCapsule(painter, bounds,
                      {.material = regularGlass_ ? GlassStyle::Material::regular : GlassStyle::Material::clear,
                       .interactive = false,
                       .tone = GlassStyle::Tone::dark},
                      palette());

    // Dividers: one crisp device pixel wide.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Antialiasing is off here and the coordinates are snapped, so each divider fills whole device
    // pixels instead of blurring across two.
    for (const QRectF& divider : dividers_) {
        const QRectF line(snapped(divider.x(), dpr), snapped(divider.y(), dpr), 1 / dpr * std::max<qreal>(1, dpr),
                          snapped(divider.height(), dpr));
        painter.fillRect(line, QColor(255, 255, 255, 56));
    }
}

}  // namespace tamso
