/*
 * Provides the building blocks of the settings forms. `SettingsForm` stacks `SettingsSection`s
 * vertically. Each section has an optional bold header, a rounded `SectionBox` holding its rows,
 * and an optional footer. Rows come from `makeRow`, holding either a label with a trailing control
 * or one content widget. `setCompact` tightens only the sections and rows that exist when it is
 * called, so it belongs after the form is built. `SettingsSwitch` is a checkable button with an
 * animated knob, announced to assistive technology as a check box through a factory installed once
 * per process.
 */
#include "Tamso/Shell/Settings/SettingsForm.h"

#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEasingCurve>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace tamso {
namespace {

constexpr int formMargin = 20;
constexpr int sectionSpacing = 18;
constexpr int headerSpacing = 6;
constexpr int textInset = 10;     // header and footer texts line up with the row labels
constexpr qreal boxRadius = 7;
constexpr int rowHorizontalPadding = 10;
constexpr int rowVerticalPadding = 7;
constexpr int rowMinimumHeight = 36;
// The compact form's: its sides line up with a popover's 16-point title margin.
constexpr QMargins compactFormMargins(16, 4, 16, 12);
constexpr int compactSectionSpacing = 12;
constexpr int compactRowVerticalPadding = 4;
constexpr int compactRowMinimumHeight = 32;

// The window colour's lightness runs 0…255, so anything below the midpoint counts as a dark
// appearance.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Half a device pixel in points: a hairline drawn through a point offset by this lies on one
// row of device pixels.
qreal halfPixel(const QWidget& widget) { return 0.5 / widget.devicePixelRatioF(); }

// Rounds `value` (points) to the nearest device pixel boundary.
qreal snapped(const QWidget& widget, qreal value) {
    // For example, at ratio 2 a value of 10.3 points becomes 20.6 device pixels, rounds to 21, and
    // yields 10.5 points.
    const qreal ratio = widget.devicePixelRatioF();
    return std::round(value * ratio) / ratio;
}

// The rounded box behind a section's rows, with hairlines between the visible rows.
class SectionBox final : public QWidget {
public:
    explicit SectionBox(QWidget* parent) : QWidget(parent) {}

protected:
    // A translucent white fill suits both appearances. The border and separators take alpha from
    // the window text colour, stronger when increased contrast is on.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        const QColor fill = isDark(colors) ? QColor(255, 255, 255, 13) : QColor(255, 255, 255, 170);
        const bool contrast = DesktopAccessibility::shared().increasedContrast();
        const QColor edge =
            withAlpha(colors.color(QPalette::WindowText), contrast ? 0.45 : (isDark(colors) ? 0.16 : 0.11));
        const qreal inset = halfPixel(*this);
        // Insetting by half a device pixel centres the one-pixel cosmetic border on device pixels
        // inside the widget.
        const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setBrush(fill);
        painter.setPen(QPen(edge, 0));  // cosmetic: one device pixel wide
        painter.drawRoundedRect(frame, boxRadius, boxRadius);

        const QColor separator =
            withAlpha(colors.color(QPalette::WindowText), contrast ? 0.3 : (isDark(colors) ? 0.12 : 0.08));
        // Antialiasing is off for the separators, so each stays a single crisp row of device
        // pixels.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(separator, 0));
        const QWidget* previous = nullptr;
        // A line is drawn above each visible row except the first. Hidden rows are skipped, so
        // hiding a row never leaves a doubled or dangling line. `layout()` is the `rows_` layout
        // that `SettingsSection` installs.
        for (int index = 0; index < layout()->count(); ++index) {
            const QWidget* row = layout()->itemAt(index)->widget();
            if (!row || row->isHidden()) continue;
            if (previous) {
                // The row top is snapped to a device pixel, and the half-pixel inset then puts the
                // line on one pixel row.
                const qreal y = snapped(*this, row->geometry().top()) + inset;
                painter.drawLine(QPointF(rowHorizontalPadding, y), QPointF(width() - rowHorizontalPadding, y));
            }
            previous = row;
        }
    }
};

// The padding and minimum height set here are the values that `SettingsSection::setCompact` later
// shrinks.
QWidget* makeRow(QWidget* box) {
    auto* row = new QWidget(box);
    row->setMinimumHeight(rowMinimumHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowHorizontalPadding, rowVerticalPadding, rowHorizontalPadding, rowVerticalPadding);
    layout->setSpacing(12);
    return row;
}

// A switch is announced as a check box that can be toggled.
class SwitchAccessibility final : public QAccessibleWidget {
public:
    explicit SwitchAccessibility(QWidget* widget) : QAccessibleWidget(widget, QAccessible::CheckBox) {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    // Reports the switch as checkable, with its checked state read from the button each time it is
    // queried.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        auto* button = static_cast<QAbstractButton*>(widget());
        state.checkable = true;
        state.checked = button->isChecked();
        return state;
    }

    QStringList actionNames() const override { return {toggleAction()}; }

    void doAction(const QString& name) override {
        // Disabled switches ignore the action. `click` goes through the same toggle and `toggled`
        // path as a mouse click.
        if (name == toggleAction() && widget()->isEnabled()) static_cast<QAbstractButton*>(widget())->click();
    }

    // No key bindings are reported for the toggle action.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* switchAccessibility(const QString& className, QObject* object) {
    if (className == QLatin1String("tamso::SettingsSwitch") && object->isWidgetType())
        return new SwitchAccessibility(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(formMargin, formMargin, formMargin, formMargin);
    layout->setSpacing(sectionSpacing);
}

// Sections are appended in call order. An empty header produces a section without a title.
SettingsSection* SettingsForm::addSection(const QString& header) {
    auto* section = new SettingsSection(header, this);
    static_cast<QVBoxLayout*>(layout())->addWidget(section);
    return section;
}

void SettingsForm::setCompact() {
    layout()->setContentsMargins(compactFormMargins);
    layout()->setSpacing(compactSectionSpacing);
    // Only direct child sections are compacted, and each only for the rows it holds at this
    // moment.
    for (SettingsSection* section : findChildren<SettingsSection*>(QString(), Qt::FindDirectChildrenOnly))
        section->setCompact();
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(headerSpacing);
    // Without a header, the section starts directly with its box.
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, this);
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        title->setContentsMargins(textInset, 0, textInset, 0);
        // The header's text is also set as the label's accessible name.
        title->setAccessibleName(header);
        layout->addWidget(title);
    }
    box_ = new SectionBox(this);
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    layout->addWidget(box_);
}

// The label becomes the control's buddy, and the control moves into the row. The stretch between
// them pushes the control to the row's trailing edge.
QWidget* SettingsSection::addRow(const QString& label, QWidget* control) {
    QWidget* row = makeRow(box_);
    auto* title = new QLabel(label, row);
    title->setBuddy(control);
    control->setParent(row);
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    rows_->addWidget(row);
    return row;
}

// A content row gives the whole padded row to one widget, such as a checkbox or a wrapped message.
QWidget* SettingsSection::addRow(QWidget* content) {
    QWidget* row = makeRow(box_);
    content->setParent(row);
    row->layout()->addWidget(content);
    rows_->addWidget(row);
    return row;
}

void SettingsSection::setCompact() {
    // Keeps the horizontal padding and reduces only the vertical padding and minimum height.
    // Layout items that are not widgets are skipped.
    for (int index = 0; index < rows_->count(); ++index) {
        QWidget* row = rows_->itemAt(index)->widget();
        if (!row) continue;
        row->setMinimumHeight(compactRowMinimumHeight);
        row->layout()->setContentsMargins(rowHorizontalPadding, compactRowVerticalPadding, rowHorizontalPadding,
                                          compactRowVerticalPadding);
    }
}

void SettingsSection::setFooter(const QString& text) {
    // The footer is created on the first call, below the box; later calls only replace its text.
    // Rows added later still go into the box, so they stay above the footer.
    if (!footer_) {
        footer_ = new QLabel(this);
        footer_->setWordWrap(true);
        footer_->setFont(settingsStyle::captionFont(*this));
        footer_->setContentsMargins(textInset, 0, textInset, 0);
        settingsStyle::makeSecondary(*footer_);
        layout()->addWidget(footer_);
    }
    footer_->setText(text);
}

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    // A function-local static initializer, so the accessibility factory is installed once per
    // process.
    static const bool installed = [] {
        QAccessible::installFactory(switchAccessibility);
        return true;
    }();
    (void)installed;
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The knob's position runs from 0 (off) to 1 (on) over 140 ms, starting at rest at the off
    // end.
    knob_.setDuration(140);
    knob_.setEasingCurve(QEasingCurve::OutCubic);
    knob_.setStartValue(0.0);
    knob_.setEndValue(0.0);
    // Each animation frame repaints the switch.
    connect(&knob_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize SettingsSwitch::sizeHint() const { return {36, 24}; }

// Covers programmatic changes such as `setCheckedQuietly`; `nextCheckState` below covers clicks.
void SettingsSwitch::checkStateSet() { slideKnob(); }

void SettingsSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    slideKnob();
}

void SettingsSwitch::slideKnob() {
    const double target = isChecked() ? 1.0 : 0.0;
    // When the animation already rests at the target, only a repaint is needed.
    if (knob_.endValue().toDouble() == target && knob_.state() != QAbstractAnimation::Running) {
        update();
        return;
    }
    // The knob starts from wherever it is now, so reversing mid-slide does not jump. With no
    // current value yet, it starts from the opposite end.
    const double from = knob_.currentValue().isValid() ? knob_.currentValue().toDouble() : 1.0 - target;
    knob_.stop();
    knob_.setStartValue(from);
    knob_.setEndValue(target);
    // A hidden switch, or the reduce-motion setting, jumps straight to the end value instead of
    // animating.
    if (!isVisible() || DesktopAccessibility::shared().reduceMotion()) {
        knob_.setCurrentTime(knob_.duration());
        update();
        return;
    }
    knob_.start();
}

void SettingsSwitch::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsSwitch::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsSwitch::focusInEvent(QFocusEvent* event) {
    // Only Tab and Backtab focus count as keyboard focus, so the focus ring is drawn for keyboard
    // navigation but not for mouse clicks.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    // 0 is fully off and 1 fully on. With no animation value, the checked state decides.
    const qreal progress = knob_.currentValue().isValid() ? knob_.currentValue().toDouble() : (isChecked() ? 1 : 0);

    const QSizeF trackSize(32, 18);
    // At the trailing edge, where the form's other controls end; the margin holds the focus ring.
    const qreal trackLeft = isRightToLeft() ? 2 : width() - trackSize.width() - 2;
    // Centred vertically: (24 − 18) / 2 puts the top at 3.
    const QRectF track(QPointF(trackLeft, (height() - trackSize.height()) / 2), trackSize);
    const qreal radius = track.height() / 2;
    if (!isEnabled()) painter.setOpacity(0.4);

    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(withAlpha(colors.color(QPalette::Highlight), 0.5), 3));
        painter.setBrush(Qt::NoBrush);
        // The 3-point ring straddles an outline 1.5 points outside the track, so it sits around
        // the track rather than over it.
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }

    const QColor off = withAlpha(colors.color(QPalette::WindowText), isDark(colors) ? 0.28 : (hovered_ ? 0.22 : 0.16));
    const QColor on = colors.color(QPalette::Highlight);
    QColor fill;
    // A linear blend of the off and on colours, channel by channel including alpha. At a progress
    // of 0.5 the fill is halfway between them.
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * progress, off.greenF() + (on.greenF() - off.greenF()) * progress,
                 off.blueF() + (on.blueF() - off.blueF()) * progress,
                 off.alphaF() + (on.alphaF() - off.alphaF()) * progress);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobRadius = radius - 2;
    // With a radius of 9 on a 32-point track, the knob centre travels 14 points, from left + 9 to
    // left + 23.
    const QPointF centre(track.left() + radius + (track.width() - 2 * radius) * progress, track.center().y());
    painter.setBrush(QColor(0, 0, 0, 45));
    // The shadow is a slightly larger disc, offset half a point downward.
    painter.drawEllipse(centre + QPointF(0, 0.5), knobRadius + 0.5, knobRadius + 0.5);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, knobRadius, knobRadius);
}

// Blocking the signals keeps `toggled` from firing, while `checkStateSet` still moves the switch
// knob.
void setCheckedQuietly(QAbstractButton& button, bool checked) {
    const QSignalBlocker quiet(button);
    button.setChecked(checked);
}

void setCurrentIndexQuietly(QComboBox& picker, int index) {
    const QSignalBlocker quiet(picker);
    picker.setCurrentIndex(index);
}

namespace settingsStyle {

QColor secondaryText(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

QFont captionFont(const QWidget& widget) {
    QFont font = widget.font();
    // Captions are 85% of the widget's font size.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// Uses the placeholder text role, the same colour `secondaryText` returns.
void makeSecondary(QLabel& label) { label.setForegroundRole(QPalette::PlaceholderText); }

void setTextColor(QLabel& label, const QColor& color) {
    // Sets the label's own palette, replacing its window text colour with `color`.
    QPalette colors = label.palette();
    colors.setColor(QPalette::WindowText, color);
    label.setPalette(colors);
}

QColor warningOrange(const QWidget& widget) {
    // The warning and error colours each have a lighter and a darker variant, chosen by `isDark`
    // to suit the appearance.
    return isDark(widget.palette()) ? QColor(255, 159, 10) : QColor(222, 120, 0);
}

QColor errorRed(const QWidget& widget) {
    return isDark(widget.palette()) ? QColor(255, 69, 58) : QColor(215, 35, 35);
}

}  // namespace settingsStyle

}  // namespace tamso
