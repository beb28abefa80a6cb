#include "Tamso/RecordingWindow/Glass.h"

#include "Tamso/RecordingWindow/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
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

// The alpha (0…255) of the edge of a silhouette after three passes of a box blur of `radius`
// device pixels, beyond which (`reach`: three radii and a pixel) the blur leaves full alpha
// inside and none outside. Across a straight edge it is a table, one entry per pixel centre
// (entry i lies `reach` − i − 0.5 pixels inside the edge), worked out with the truncating
// division of an eight-bit blur. Across a round edge it sums the blur's kernel over the disc.
struct EdgeProfile {
    int radius = 0;
    int reach = 0;
    std::vector<double> alpha;       // straight edge, truncating passes
    std::vector<double> exactAlpha;  // straight edge, exact passes
    std::vector<double> kernel;      // three boxes, 6 radii + 1 wide, summing to 1
    std::vector<double> cumulative;  // entry j: the kernel's first j weights

    explicit EdgeProfile(int radius) : radius(radius), reach(3 * radius + 1) {
        alpha = straightEdge(true);
        exactAlpha = straightEdge(false);
        kernel = {1.0};
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<double> wider(kernel.size() + std::size_t(2 * radius), 0.0);
            for (std::size_t i = 0; i < kernel.size(); ++i)
                for (int k = 0; k <= 2 * radius; ++k) wider[i + std::size_t(k)] += kernel[i] / (2 * radius + 1);
            kernel.swap(wider);
        }
        cumulative.assign(1, 0.0);
        for (double weight : kernel) cumulative.push_back(cumulative.back() + weight);
    }

    // The alpha `inside` device pixels inside a straight edge (negative outside).
    double at(double inside) const { return lookUp(alpha, inside); }

    // The alpha at (`x`, `y`) device pixels from the centre of the left end of a capsule whose
    // ends have `capRadius` and lie `length` apart: the kernel's rows over the capsule's span
    // in each row.
    double nearCapsule(double capRadius, double length, double x, double y) const {
        const int half = 3 * radius;
        double sum = 0;
        for (int dy = -half; dy <= half; ++dy) {
            // The row's span, averaged over two heights within the pixel as the antialiased
            // silhouette covers it.
            double covered = 0;
            for (const double within : {-0.25, 0.25}) {
                const double row = y + dy + within;
                if (std::abs(row) >= capRadius) continue;
                const double span = std::sqrt(capRadius * capRadius - row * row);
                covered += coveredLeftOf(length + span - x) - coveredLeftOf(-span - x);
            }
            sum += kernel[std::size_t(dy + half)] * covered / 2;
        }
        const double inside = capRadius - std::hypot(x, y);
        // The straight edge's loss to truncation, at the same depth.
        return 255 * sum + lookUp(alpha, inside) - lookUp(exactAlpha, inside);
    }

private:
    std::vector<double> straightEdge(bool truncating) const {
        const int length = 2 * reach;
        std::vector<double> line(static_cast<std::size_t>(length), 0.0), next(line.size());
        for (int i = 0; i < reach; ++i) line[std::size_t(i)] = 255;
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < length; ++i) {
                double sum = 0;
                for (int k = i - radius; k <= i + radius; ++k) sum += line[std::size_t(std::clamp(k, 0, length - 1))];
                next[std::size_t(i)] = truncating ? std::floor(sum / (2 * radius + 1)) : sum / (2 * radius + 1);
            }
            line.swap(next);
        }
        return line;
    }

    // The kernel's weight on the pixels left of `u` (pixel offsets, centre 0), each by the part
    // of it left of `u`.
    double coveredLeftOf(double u) const {
        const double index = std::clamp(u + 0.5 + 3 * radius, 0.0, double(kernel.size()));
        const auto low = std::min(std::size_t(index), kernel.size() - 1);
        return cumulative[low] + (index - double(low)) * kernel[low];
    }

    double lookUp(const std::vector<double>& table, double inside) const {
        const double index = reach - 0.5 - inside;
        if (index <= 0) return table.front();
        if (index >= double(table.size() - 1)) return table.back();
        const auto low = std::size_t(index);
        const double fraction = index - double(low);
        return table[low] * (1 - fraction) + table[low + 1] * fraction;
    }
};

const EdgeProfile& edgeProfile(int radius) {
    static std::map<int, EdgeProfile> profiles;
    auto found = profiles.find(radius);
    if (found == profiles.end()) found = profiles.emplace(radius, EdgeProfile(radius)).first;
    return found->second;
}

QColor shadowColor(double alpha) { return QColor::fromRgbF(0, 0, 0, float(std::clamp(alpha, 0.0, 255.0) / 255)); }

// The nearest point on the device's pixel grid to `point`, for a painter whose transform keeps
// axes parallel.
QPointF snapped(const QTransform& device, QPointF point) {
    const QPointF mapped = device.map(point);
    return device.inverted().map(QPointF(std::round(mapped.x()), std::round(mapped.y())));
}

// Paints the blurred silhouette of a capsule of `bounds` that is at least as wide as it is high,
// `profile` across its edge at `ratio` device pixels per point. The straight part is a vertical
// gradient across the capsule and each round end a radial gradient about its centre, each in
// rectangles on the device's pixel grid, so no seam shows and the time spent does not depend on
// the capsule's size beyond the pixels it covers.
void paintWideCapsuleShadow(QPainter& painter, const QRectF& bounds, const EdgeProfile& profile, double ratio) {
    const double radius = bounds.height() / 2, reach = profile.reach / ratio;
    const QTransform device = painter.deviceTransform();
    const QPointF outerTopLeft = snapped(device, bounds.topLeft() - QPointF(reach + 1, reach + 1));
    const QPointF outerBottomRight = snapped(device, bounds.bottomRight() + QPointF(reach + 1, reach + 1));
    const double leftEnd = snapped(device, QPointF(bounds.left() + radius, bounds.top())).x();
    const double rightEnd = std::max(leftEnd, snapped(device, QPointF(bounds.right() - radius, bounds.top())).x());
    const double top = outerTopLeft.y(), bottom = outerBottomRight.y();

    // The straight part: a gradient across each long edge, full shadow between them.
    const double outer = radius + reach + 1;
    if (rightEnd > leftEnd) {
        const double innerTop = snapped(device, QPointF(leftEnd, bounds.top() + std::min(reach + 1, radius))).y();
        const double innerBottom =
            std::max(innerTop, snapped(device, QPointF(leftEnd, bounds.bottom() - std::min(reach + 1, radius))).y());
        const auto band = [&](double from, double to) {
            if (to <= from) return;
            QLinearGradient across(0, from, 0, to);
            const int samples = std::max(2, int(std::ceil((to - from) * ratio)));
            for (int i = 0; i <= samples; ++i) {
                const double y = from + (to - from) * i / samples;
                const double alpha =
                    profile.at((y - bounds.top()) * ratio) + profile.at((bounds.bottom() - y) * ratio) - 255;
                across.setColorAt(double(i) / samples, shadowColor(alpha));
            }
            painter.fillRect(QRectF(leftEnd, from, rightEnd - leftEnd, to - from), across);
        };
        band(top, innerTop);
        if (innerBottom > innerTop)
            painter.fillRect(QRectF(leftEnd, innerTop, rightEnd - leftEnd, innerBottom - innerTop), shadowColor(255));
        band(innerBottom, bottom);
    }

    // The round ends: near the rim, in bands of rows, a radial gradient with the profile found
    // along the band's direction from the centre (the box blur is not quite the same in every
    // direction); full shadow inside.
    const double deep = radius - reach - 1;  // inside this the shadow is full
    const double first = std::max(0.0, deep);
    const int steps = std::max(2, int(std::ceil((outer - first) * ratio)));
    const double length = (bounds.width() - bounds.height()) * ratio;
    // Bands of an eighth of the radius (at least 4 pixels) follow the direction closely enough.
    const double band = std::max(4 / ratio, radius / 8);
    const auto end = [&](QPointF centre, double from, double to, bool left) {
        if (to <= from) return;
        for (double y = top, next = top; y < bottom; y = next) {
            // Band edges on the pixel grid too, so that bands meet without a seam.
            next = std::min(bottom, snapped(device, QPointF(from, y + band)).y());
            const double middle = (y + next) / 2 - centre.y();
            // The direction of the band's middle row where it crosses the rim.
            const double sine = std::clamp(middle / std::max(radius, 1e-6), -1.0, 1.0);
            const double cosine = std::sqrt(1 - sine * sine);
            QRadialGradient around(centre, outer);
            if (first > 0) around.setColorAt(0, shadowColor(255));
            for (int i = 0; i <= steps; ++i) {
                const double distance = first + (outer - first) * i / steps;
                const double x = -cosine * distance * ratio, v = sine * distance * ratio;
                around.setColorAt(distance / outer, shadowColor(profile.nearCapsule(radius * ratio, length, x, v)));
            }
            const double dy = std::max(std::abs(y - centre.y()), std::abs(next - centre.y()));
            double solidFrom = left ? to : from, solidTo = solidFrom;
            if (dy < deep) {
                const double half = std::sqrt(deep * deep - dy * dy);
                solidFrom = std::clamp(snapped(device, QPointF(centre.x() - half, y)).x(), from, to);
                solidTo = std::clamp(snapped(device, QPointF(centre.x() + half, y)).x(), from, to);
                if (solidTo < solidFrom) solidTo = solidFrom;
            }
            if (solidFrom > from) painter.fillRect(QRectF(from, y, solidFrom - from, next - y), around);
            if (solidTo > solidFrom) painter.fillRect(QRectF(solidFrom, y, solidTo - solidFrom, next - y), shadowColor(255));
            if (to > solidTo) painter.fillRect(QRectF(solidTo, y, to - solidTo, next - y), around);
        }
    };
    end(QPointF(bounds.left() + radius, bounds.center().y()), outerTopLeft.x(), leftEnd, true);
    end(QPointF(bounds.right() - radius, bounds.center().y()), rightEnd, outerBottomRight.x(), false);
}

// `top` composited over `bottom` (source over): painting the result once looks like painting
// `bottom` and then `top`.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF(), b = bottom.alphaF() * (1 - a), alpha = a + b;
    if (alpha <= 0) return QColor(0, 0, 0, 0);
    const auto mix = [&](double t, double u) { return float((t * a + u * b) / alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()), float(alpha));
}

// The palette's window colour at the material's opacity, under the glass tint.
QColor paletteBody(GlassStyle::Material material, const QPalette& palette) {
    QColor base = palette.color(QPalette::Window);
    base.setAlphaF(float(fillOpacity(material)));
    return over(Palette::glassTint(), base);
}

// A dark translucent body, lighter towards the top.
QLinearGradient darkBody(const QRectF& bounds, GlassStyle::Material material) {
    const int alpha = material == GlassStyle::Material::clear ? 150 : material == GlassStyle::Material::regular ? 235 : 255;
    QLinearGradient body(bounds.topLeft(), bounds.bottomLeft());
    body.setColorAt(0, QColor(58, 58, 62, alpha));
    body.setColorAt(1, QColor(28, 28, 31, alpha));
    return body;
}

// Light caught by the upper half of the glass (the lower half of the gradient is clear).
void paintSheen(QPainter& painter, const QRectF& bounds, const QPainterPath& capsule) {
    QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.10f));
    sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.0f));
    painter.save();
    painter.setClipRect(QRectF(bounds.topLeft(), QSizeF(bounds.width(), bounds.height() / 2)), Qt::IntersectClip);
    painter.fillPath(capsule, sheen);
    painter.restore();
}

// Two soft highlights along the edge, masked to the capsule: one toward the bottom right, one
// toward the top left.
void paintEdgeHighlights(QPainter& painter, const QRectF& bounds, const QPainterPath& capsule) {
    painter.save();
    painter.setClipPath(capsule);
    painter.setBrush(Qt::NoBrush);
    const auto outline = [&](QPointF offset, double spread, double opacity) {
        for (int ring = 0; ring < 3; ++ring) {
            const double inset = 0.25 + ring * spread / 3;
            QColor white(255, 255, 255);
            white.setAlphaF(float(opacity / (ring + 1)));
            painter.setPen(QPen(white, 0.5 + spread / 3));
            const QRectF r = bounds.adjusted(inset, inset, -inset, -inset).translated(offset);
            painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
    };
    outline({1.75, 2.5}, 2, 0.10);
    outline({-1.75, -2.5}, 3, 0.10);
    painter.restore();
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

QPainterPath capsulePath(const QRectF& bounds) {
    QPainterPath path;
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

namespace {

// Paints both layers of the shadow of a capsule of `bounds` at `ratio` device pixels per point.
void paintShadowLayers(QPainter& painter, const QRectF& bounds, double ratio) {
    struct Layer {
        double blur, offset, opacity;
    };
    // A wide, soft ambient shadow and a tight one where the capsule meets the desktop.
    static constexpr Layer layers[] = {{12, 4, 0.30}, {2.5, 0.75, 0.16}};
    for (const Layer& layer : layers) {
        // Three box passes come close to a Gaussian of the same reach.
        const EdgeProfile& profile = edgeProfile(std::max(1, int(std::lround(layer.blur * ratio / 3))));
        painter.save();
        painter.setOpacity(painter.opacity() * layer.opacity);
        painter.setPen(Qt::NoPen);
        // The shadow sits where a picture of it drawn from its top-left corner, `spread` points
        // out, lands on the pixel grid.
        const double spread = layer.blur * 1.2;
        const QPointF corner = bounds.topLeft() - QPointF(spread, spread - layer.offset);
        const QRectF silhouette = bounds.translated(0, layer.offset).translated(snapped(painter.deviceTransform(), corner) - corner);
        if (silhouette.width() >= silhouette.height()) {
            paintWideCapsuleShadow(painter, silhouette, profile, ratio);
        } else {
            // A tall capsule is a wide one with the axes swapped.
            painter.setTransform(QTransform(0, 1, 1, 0, 0, 0), true);
            paintWideCapsuleShadow(
                painter, QRectF(silhouette.y(), silhouette.x(), silhouette.height(), silhouette.width()), profile, ratio);
        }
        painter.restore();
    }
}

}  // namespace

void paintCapsuleShadow(QPainter& painter, const QRectF& bounds) {
    if (bounds.isEmpty()) return;
    const double ratio = painter.device()->devicePixelRatioF();
    // A capsule that keeps its size (the panel at rest, repainted as the pointer moves) draws
    // a picture of its shadow made at the third paint of that size; one whose size changes at
    // every frame (a glide) paints its shadow directly and keeps no pictures. A glide may paint
    // one size twice (the window manager's answer asks for the window to be drawn again), and
    // making the picture costs about two paints.
    constexpr double margin = 24;  // points around the capsule: beyond the shadow's reach
    const QTransform device = painter.deviceTransform();
    const QPointF corner = device.map(bounds.topLeft());
    const QPointF whole(std::floor(corner.x()), std::floor(corner.y()));
    const bool aligned = device.type() <= QTransform::TxScale && device.m11() == ratio && device.m22() == ratio &&
                         margin * ratio == std::round(margin * ratio);
    struct Picture {
        QSizeF size;
        double ratio = 0;
        QPointF phase;  // the capsule's position within a device pixel
        int paints = 0;
        QImage image;
    };
    static Picture last;
    if (aligned && (last.size != bounds.size() || last.ratio != ratio || last.phase != corner - whole))
        last = {bounds.size(), ratio, corner - whole, 0, QImage()};
    if (!aligned || ++last.paints < 3) {
        paintShadowLayers(painter, bounds, ratio);
        return;
    }
    if (last.image.isNull()) {
        const QSizeF extent = bounds.size() + QSizeF(2 * margin, 2 * margin);
        QImage image((extent * ratio).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter picture(&image);
        picture.setRenderHint(QPainter::Antialiasing);
        paintShadowLayers(picture, QRectF(QPointF(margin, margin) + last.phase / ratio, bounds.size()), ratio);
        picture.end();
        last.image = std::move(image);
    }
    painter.drawImage(device.inverted().map(whole - QPointF(margin, margin) * ratio), last.image);
}

void paintGlassCapsule(QPainter& painter, const QRectF& bounds, const GlassStyle& style, const QPalette& palette,
                       std::optional<QPointF> pointer) {
    if (bounds.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = capsulePath(bounds);
    const bool dark = style.tone == GlassStyle::Tone::dark;

    // The body in one pass: a large capsule costs a frame's time per pass.
    painter.fillPath(capsule, dark ? QBrush(darkBody(bounds, style.material)) : QBrush(paletteBody(style.material, palette)));
    if (dark)
        paintEdgeHighlights(painter, bounds, capsule);
    else if (style.material != GlassStyle::Material::solid)
        paintSheen(painter, bounds, capsule);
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
    if (!dark) {
        const QRectF rim = bounds.adjusted(1, 1, -1, -1);
        strokeInside(rim, Palette::rimGradient(rim, painter.layoutDirection()), 2.5);
    }
    strokeInside(bounds, dark ? QColor(255, 255, 255, 128) : Palette::rimFlat(), 0.5);
    if (style.increasedContrast) strokeInside(bounds, Palette::primary(palette, 0.4), 1);
    painter.restore();
}

}  // namespace tamso
