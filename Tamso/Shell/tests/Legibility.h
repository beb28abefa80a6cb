#pragma once

// How well a symbol reads on the panel behind it, measured on the pixels a person sees.
#include <QColor>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace tamso::testing {

// WCAG contrast ratio of two colours, 1 to 21.
inline double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The panel's colour in a picture of the item on it: the commonest colour along its border.
inline QColor panelColour(const QImage& picture) {
    QHash<QRgb, int> counts;
    for (int x = 0; x < picture.width(); ++x) {
        ++counts[picture.pixel(x, 0)];
        ++counts[picture.pixel(x, picture.height() - 1)];
    }
    for (int y = 0; y < picture.height(); ++y) {
        ++counts[picture.pixel(0, y)];
        ++counts[picture.pixel(picture.width() - 1, y)];
    }
    auto commonest = counts.cbegin();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > commonest.value()) commonest = it;
    return QColor::fromRgb(commonest.key());
}

// The share of a picture's pixels that stand out from `panel` by `ratio` at least: 4.5:1 as text
// does, 3:1 for a coloured shape. A symbol a person makes out at a glance in a tray slot covers a
// tenth of its slot or more that way.
inline double standingOut(const QImage& picture, const QColor& panel, double ratio = 4.5) {
    int strong = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (contrastRatio(QColor::fromRgb(picture.pixel(x, y)), panel) >= ratio) ++strong;
    return double(strong) / (picture.width() * picture.height());
}

}  // namespace tamso::testing
