#pragma once

#include <QLocale>
#include <QSlider>
#include <QString>

namespace tamso {

// `quality` (0…1) as a whole percentage in `locale`, the way assistive technology reads the
// quality slider: "50%" in English.
QString qualityPercentText(double quality, const QLocale& locale = QLocale());

// A horizontal slider over the export quality, 0…1 in fine steps. Assistive technology reads
// its value as a whole percentage in the user's locale.
class QualitySlider : public QSlider {
    Q_OBJECT

public:
    explicit QualitySlider(QWidget* parent = nullptr);

    double quality() const;
    // Shows `quality` (limited to 0…1) without emitting `qualityChanged`.
    void setQuality(double quality);

signals:
    // The user moved the slider (also while dragging).
    void qualityChanged(double quality);

private:
    static constexpr int steps = 1000;
};

}  // namespace tamso
