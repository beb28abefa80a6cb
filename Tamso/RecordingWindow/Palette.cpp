/*
 * Colours are darkened perceptually by decoding sRGB to linear light, converting it to OKLab,
 * scaling toward black and converting back. Colours that depend on the appearance read a QPalette
 * each time they are called: a palette counts as dark when its window is less light than its text.
 * Fixed colours and the rim stops are function-local statics returned by reference, while derived
 * colours are built anew and returned by value.
 */
#include "Tamso/RecordingWindow/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tamso::Palette {
namespace {

using Vector = std::array<double, 3>;

// The sRGB decoding curve: a linear segment up to 0.04045, and a 2.4 power above it.
double linearFromSRGB(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// The inverse of linearFromSRGB, so a round trip returns the input.
double sRGBFromLinear(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

// Björn Ottosson's OKLab, from and to linear sRGB.
Vector oklabFromLinear(const Vector& rgb) {
    // OKLab's forward transform: a matrix to cone-like responses, a cube root, then a second
    // matrix to L, a and b.
    const double l = std::cbrt(0.4122214708 * rgb[0] + 0.5363325363 * rgb[1] + 0.0514459929 * rgb[2]);
    const double m = std::cbrt(0.2119034982 * rgb[0] + 0.6806995451 * rgb[1] + 0.1073969566 * rgb[2]);
    const double s = std::cbrt(0.0883024619 * rgb[0] + 0.2817188376 * rgb[1] + 0.6299787005 * rgb[2]);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Vector linearFromOklab(const Vector& lab) {
    // The inverse transform: the second matrix's inverse, a cube instead of the cube root, then
    // the first matrix's inverse.
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

// This replaces the alpha rather than multiplying it, so a half-transparent colour asked for
// opacity 0.14 ends at 0.14.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace

QColor mixedWithBlack(const QColor& color, double fraction) {
    // toRgb makes redF, greenF and blueF valid sRGB components even for a colour specified as HSV
    // or HSL.
    const QColor rgb = color.toRgb();
    const Vector lab = oklabFromLinear(
        {linearFromSRGB(rgb.redF()), linearFromSRGB(rgb.greenF()), linearFromSRGB(rgb.blueF())});
    // Black is the origin of OKLab, so moving toward it scales every coordinate.
    const double keep = 1.0 - std::clamp(fraction, 0.0, 1.0);
    const Vector linear = linearFromOklab({lab[0] * keep, lab[1] * keep, lab[2] * keep});
    // Clamping keeps rounding from carrying a channel just outside 0…1.
    const auto channel = [](double c) { return static_cast<float>(std::clamp(sRGBFromLinear(c), 0.0, 1.0)); };
    return QColor::fromRgbF(channel(linear[0]), channel(linear[1]), channel(linear[2]), rgb.alphaF());
}

bool isDark(const QPalette& palette) {
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

QColor systemGreen(const QPalette& palette) {
    return isDark(palette) ? QColor::fromRgbF(0.19f, 0.82f, 0.35f) : QColor::fromRgbF(0.20f, 0.78f, 0.35f);
}

QColor systemRed(const QPalette& palette) {
    return isDark(palette) ? QColor::fromRgbF(1.0f, 0.27f, 0.23f) : QColor::fromRgbF(1.0f, 0.23f, 0.19f);
}

QColor systemOrange(const QPalette& palette) {
    return isDark(palette) ? QColor::fromRgbF(1.0f, 0.62f, 0.04f) : QColor::fromRgbF(1.0f, 0.58f, 0.0f);
}

const QColor& glassTint() {
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.10f);
    return color;
}

const QGradientStops& rimGradientStops() {
    // The stops must rise from 0 to 1. White fades, a dark band sits at 0.65, and white returns at
    // the end.
    static const QGradientStops stops{
        {0.0, QColor::fromRgbF(1, 1, 1, 0.40f)},
        {0.38, QColor::fromRgbF(1, 1, 1, 0.10f)},
        {0.65, QColor::fromRgbF(0, 0, 0, 0.16f)},
        {1.0, QColor::fromRgbF(1, 1, 1, 0.24f)},
    };
    return stops;
}

QLinearGradient rimGradient(const QRectF& bounds, Qt::LayoutDirection direction) {
    // Any direction but RightToLeft, including LayoutDirectionAuto, runs top-left to bottom-right.
    // RightToLeft mirrors the diagonal to run top-right to bottom-left.
    const bool leftToRight = direction != Qt::RightToLeft;
    QLinearGradient gradient(leftToRight ? bounds.topLeft() : bounds.topRight(),
                             leftToRight ? bounds.bottomRight() : bounds.bottomLeft());
    gradient.setStops(rimGradientStops());
    return gradient;
}

const QColor& rimFlat() {
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.20f);
    return color;
}

const QColor& recordDotLight() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.42f, 0.29f);
    return color;
}

const QColor& recordDotDeep() {
    static const QColor color = QColor::fromRgbF(0.94f, 0.26f, 0.22f);
    return color;
}

const QColor& badgeBackground() {
    static const QColor color = QColor::fromRgbF(0, 0, 0, 0.65f);
    return color;
}

QColor primary(const QPalette& palette, double opacity) {
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

// The text colour at 55% opacity when dark and 50% when light, whatever alpha it had.
QColor secondary(const QPalette& palette) { return primary(palette, isDark(palette) ? 0.55 : 0.5); }

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor closeButtonFill(const QPalette& palette) { return primary(palette, 0.12); }

// The window colour 30% toward black, which scales its linear light by 0.343.
QColor previewBackground(const QPalette& palette) { return mixedWithBlack(palette.color(QPalette::Window), 0.3); }

// Each status tint moves its base colour half way to black, which leaves an eighth of its linear
// light.
QColor readyTint(const QPalette& palette) { return mixedWithBlack(systemGreen(palette), 0.5); }

QColor activeTint(const QPalette& palette) { return mixedWithBlack(accent(palette), 0.5); }

QColor failedTint(const QPalette& palette) { return mixedWithBlack(systemRed(palette), 0.5); }

QColor pillHover(const QPalette& palette) { return primary(palette, 0.14); }

// The accent's own alpha is replaced by 0.24.
QColor pillSelected(const QPalette& palette) { return withOpacity(accent(palette), 0.24); }

}  // namespace tamso::Palette
