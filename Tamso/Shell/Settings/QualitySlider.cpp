/*
 * Maps the slider's integer positions 0…`steps` (1000) onto a quality of 0…1. `setQuality` shows a
 * value without signals; user moves reach `qualityChanged` through `valueChanged`. The first
 * slider constructed installs an accessibility factory for the process. Assistive technology then
 * sees a value interface in quality units, with the value text given as a locale percentage by
 * `qualityPercentText`.
 */
#include "Tamso/Shell/Settings/QualitySlider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace tamso {
namespace {

// Reads the slider's value as the quality, and its text as a percentage.
class QualitySliderAccessibility final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit QualitySliderAccessibility(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {
        // Names the slider's `valueChanged(int)` signal as a controlling signal of this interface.
        addControllingSignal(QStringLiteral("valueChanged(int)"));
    }

    // Offers the value interface; any other interface type is left to the base class.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return qualityPercentText(slider()->quality(), widget()->locale());
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return slider()->quality(); }
    // `setQuality` is silent, so the change is announced explicitly. It passes the clamped,
    // rounded value read back from the slider: 0.5004 becomes step 500, which is emitted as 0.5.
    void setCurrentValue(const QVariant& value) override {
        const double quality = value.toDouble();
        slider()->setQuality(quality);
        emit slider()->qualityChanged(slider()->quality());
    }
    // These bounds match the range `setQuality` clamps to; the 0.01 step is one percent.
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.01; }

private:
    QualitySlider* slider() const { return static_cast<QualitySlider*>(widget()); }
};

QAccessibleInterface* qualitySliderAccessibility(const QString& className, QObject* object) {
    // The class name is the full meta-object name, including the namespace. Returning null for
    // every other object leaves those objects to other factories.
    if (className == QLatin1String("tamso::QualitySlider") && object->isWidgetType())
        return new QualitySliderAccessibility(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

QString qualityPercentText(double quality, const QLocale& locale) {
    // Non-finite input shows as 0. Finite input is clamped, then rounded to a whole percent: 0.456
    // becomes 45.6, which `lround` makes 46, giving "46%" in English.
    const double limited = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.0;
    return locale.toString(static_cast<int>(std::lround(limited * 100))) + locale.percent();
}

QualitySlider::QualitySlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // A function-local static initializer, so the factory is installed once per process however
    // many sliders are made.
    static const bool installed = [] {
        QAccessible::installFactory(qualitySliderAccessibility);
        return true;
    }();
    (void)installed;
    // With 1000 steps, an arrow key moves 10 steps (1%) and a page key 100 steps (10%).
    setRange(0, steps);
    setSingleStep(steps / 100);
    setPageStep(steps / 10);
    setAccessibleName(QStringLiteral("Quality"));
    // Emits on every value change. `setQuality` blocks signals, so only user and keyboard moves
    // get through.
    connect(this, &QSlider::valueChanged, this, [this](int) { emit qualityChanged(quality()); });
}

// For example, position 250 gives a quality of 0.25.
double QualitySlider::quality() const { return static_cast<double>(value()) / steps; }

void QualitySlider::setQuality(double quality) {
    const double limited = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.0;
    // Blocking the slider's signals also silences `valueChanged`, so no `qualityChanged` follows.
    // Example: 0.3337 becomes step 334.
    const QSignalBlocker quiet(this);
    setValue(static_cast<int>(std::lround(limited * steps)));
}

}  // namespace tamso
