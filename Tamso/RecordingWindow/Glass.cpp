#include "Tamso/RecordingWindow/Glass.h"

#include "Tamso/RecordingWindow/Palette.h"
#include "Tamso/Shell/SelectionOwnerWatch.h"

#include <QCache>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamso {
namespace {

// Opacity of the glass's own fill over what lies behind it.
double fillOpacity(GlassStyle::Material material) {
    switch (material) {
    // Nothing blurs what lies behind a window here, so even clear glass stays dense enough for
    // its content to read over a busy desktop.
    case GlassStyle::Material::clear: return 0.87;
    case GlassStyle::Material::regular: return 0.94;
    case GlassStyle::Material::solid: return 1.0;
    }
    return 1.0;
}

// One pass of a box blur of `radius` over the alpha of `image` (premultiplied ARGB32, black),
// along rows or columns.
void boxBlurAlpha(QImage& image, int radius, bool horizontal) {
    const int width = image.width(), height = image.height();
    const int lines = horizontal ? height : width, length = horizontal ? width : height;
    std::vector<int> alpha(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        const auto pixel = [&](int i) -> QRgb& {
            return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? line : i))[horizontal ? i : line];
        };
        for (int i = 0; i < length; ++i) alpha[std::size_t(i)] = qAlpha(pixel(i));
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += alpha[std::size_t(std::clamp(i, 0, length - 1))];
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(0, 0, 0, sum / (2 * radius + 1));
            sum += alpha[std::size_t(std::min(i + radius + 1, length - 1))] - alpha[std::size_t(std::max(i - radius, 0))];
        }
    }
}

// The blurred silhouette of a capsule of `size` points at `ratio` device pixels per point, with
// `spread` points of room on every side.
QImage blurredCapsule(QSizeF size, double ratio, double blur, double spread) {
    const QSize pixels((QSizeF(size.width() + 2 * spread, size.height() + 2 * spread) * ratio).toSize());
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.fillPath(capsulePath(QRectF(QPointF(spread, spread), size)), Qt::black);
    }
    // Three box passes come close to a Gaussian of the same reach.
    const int radius = std::max(1, int(std::lround(blur * ratio / 3)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(image, radius, true);
        boxBlurAlpha(image, radius, false);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

GlassStyle glassStyle(const AccessibilitySettings& settings, bool translucentWindows) {
    GlassStyle style;
    if (settings.reduceTransparency || !translucentWindows)
        style.material = GlassStyle::Material::solid;
    else if (settings.increasedContrast)
        style.material = GlassStyle::Material::regular;
    style.increasedContrast = settings.increasedContrast;
    style.interactive = !settings.reduceMotion;
    return style;
}

bool windowsCanBeTranslucent() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    return compositingManagerWatch().owner() != 0;
}

QPainterPath capsulePath(const QRectF& bounds) {
    QPainterPath path;
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

void paintCapsuleShadow(QPainter& painter, const QRectF& bounds) {
    if (bounds.isEmpty()) return;
    const double ratio = painter.device()->devicePixelRatioF();
    struct Layer {
        double blur, offset, opacity;
    };
    // A wide, soft ambient shadow and a tight one where the capsule meets the desktop.
    static constexpr Layer layers[] = {{12, 4, 0.30}, {2.5, 0.75, 0.16}};
    static QCache<QString, QImage> cache(24);
    for (const Layer& layer : layers) {
        const double spread = layer.blur * 1.2;
        const QString key = QStringLiteral("%1x%2@%3/%4")
                                .arg(bounds.width())
                                .arg(bounds.height())
                                .arg(ratio)
                                .arg(layer.blur);
        if (!cache.contains(key)) cache.insert(key, new QImage(blurredCapsule(bounds.size(), ratio, layer.blur, spread)));
        painter.save();
        painter.setOpacity(painter.opacity() * layer.opacity);
        painter.drawImage(bounds.topLeft() - QPointF(spread, spread - layer.offset), *cache.object(key));
        painter.restore();
    }
}

void paintGlassCapsule(QPainter& painter, const QRectF& bounds, const GlassStyle& style, const QPalette& palette,
                       std::optional<QPointF> pointer) {
    if (bounds.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = capsulePath(bounds);

    QColor base = palette.color(QPalette::Window);
    base.setAlphaF(float(fillOpacity(style.material)));
    painter.fillPath(capsule, base);
    painter.fillPath(capsule, Palette::glassTint());

    if (style.material != GlassStyle::Material::solid) {
        // Light caught by the upper half of the glass.
        QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
        sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.10f));
        sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.0f));
        painter.fillPath(capsule, sheen);
    }
    if (style.interactive && pointer && capsule.contains(*pointer)) {
        QRadialGradient light(*pointer, bounds.height() * 1.4);
        light.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.16f));
        light.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.0f));
        painter.fillPath(capsule, light);
    }

    // Strokes lie inside the edge: a stroke of width w follows the edge inset by w / 2.
    const auto strokeInside = [&](const QRectF& rect, const QBrush& brush, double width) {
        const double inset = width / 2;
        painter.strokePath(capsulePath(rect.adjusted(inset, inset, -inset, -inset)), QPen(brush, width));
    };
    const QRectF rim = bounds.adjusted(1, 1, -1, -1);
    strokeInside(rim, Palette::rimGradient(rim, painter.layoutDirection()), 2.5);
    strokeInside(bounds, Palette::rimFlat(), 0.5);
    if (style.increasedContrast) strokeInside(bounds, Palette::primary(palette, 0.4), 1);
    painter.restore();
}

}  // namespace tamso
