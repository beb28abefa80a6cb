#include "Tamso/Shell/StatusItemImage.h"

#include "Tamso/Shell/Symbols.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tamso {
namespace {

// The symbol's shape alone (alpha only), `side` device pixels square. A theme's icon keeps a
// margin; the drawn symbols keep one inside their square, which in a tray slot they fill.
QImage symbolMask(const QString& symbol, int side) {
    QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const std::string name = symbol.toStdString();
    const int inset = std::lround(side * 0.08);
    constexpr double fill = 1.08;
    const QRectF box = symbolHasThemeIcon(name)
                           ? QRectF(inset, inset, side - 2 * inset, side - 2 * inset)
                           : QRectF(side * (1 - fill) / 2, side * (1 - fill) / 2, side * fill, side * fill);
    // Lines 2 of the symbol's 24 units wide, bold enough for a small slot.
    drawSymbol(painter, name, box, Qt::black, box.height() * 2 / 24);
    return mask;
}

// `mask` filled with `colour` where it is opaque.
QImage tinted(const QImage& mask, const QColor& colour) {
    QImage image = mask;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

QColor contrasting(const QColor& colour) {
    return colour.lightnessF() > 0.5 ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 110);
}

// How a shape is inked: its colour, and an edge of `edgeWidth` device pixels around it, either a
// faint one along its four sides or a solid outline that goes round corners too.
struct Ink {
    QColor body;
    QColor edge;
    int edgeWidth = 1;
    bool outline = false;

    // What the shape keeps clear of the image's border so that its edge is not cut off.
    int margin() const { return outline ? edgeWidth : 0; }
};

// On a tray of known colour the body takes the colour chosen for it and a faint edge; on one of
// unknown colour a light body sits in a solid dark outline, thick enough to read once the host
// has shrunk the image into its slot.
Ink inkFor(const std::optional<QColor>& foreground, bool isRecording, int pixels) {
    if (foreground) {
        const QColor body = isRecording ? statusItemRecordingRed() : *foreground;
        return {body, contrasting(body), 1, false};
    }
    const QColor body = isRecording ? statusItemRecordingRed() : QColor(0xf2, 0xf2, 0xf4);
    return {body, QColor(0x16, 0x16, 0x18), std::max(1, static_cast<int>(std::lround(pixels / 20.0))), true};
}

// Draws `shape` inside its edge: the shape laid at every offset within the edge's width, then the
// shape itself.
void drawInked(QPainter& painter, const QPointF& at, const QImage& shape, const Ink& ink) {
    const QImage edge = tinted(shape, ink.edge);
    const int w = ink.edgeWidth;
    for (int dy = -w; dy <= w; ++dy)
        for (int dx = -w; dx <= w; ++dx) {
            const bool within = ink.outline ? dx * dx + dy * dy <= w * w + 1 : std::abs(dx) + std::abs(dy) <= w;
            if ((dx != 0 || dy != 0) && within) painter.drawImage(at + QPointF(dx, dy), edge);
        }
    painter.drawImage(at, tinted(shape, ink.body));
}

}  // namespace

QColor statusItemRecordingRed() { return QColor(0xff, 0x3b, 0x30); }

QImage renderStatusItemImage(const StatusItemLook& look, int side, qreal devicePixelRatio,
                             const std::optional<QColor>& foreground) {
    const int pixels = std::max(1, static_cast<int>(std::lround(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const Ink symbolInk = inkFor(foreground, look.isRecording, pixels);
    const Ink textInk = inkFor(foreground, false, pixels);
    const StatusItemLayout layout = statusItemLayout(look, side);

    if (layout.symbolSide > 0) {
        const int margin = symbolInk.margin();
        const int symbolPixels =
            std::max(1, static_cast<int>(std::lround(layout.symbolSide * devicePixelRatio)) - 2 * margin);
        drawInked(painter, QPointF((pixels - symbolPixels) / 2.0, margin), symbolMask(look.symbol, symbolPixels),
                  symbolInk);
    }
    if (layout.textHeight > 0) {
        // The text as large as its box allows, in bold so that its strokes survive small sizes.
        const int margin = textInk.margin();
        const QRectF box = QRectF(0, (side - layout.textHeight) * devicePixelRatio, pixels,
                                  layout.textHeight * devicePixelRatio)
                               .adjusted(margin, margin, -margin, -margin);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setBold(true);
        font.setPixelSize(100);
        const QFontMetricsF reference(font);
        const QRectF inked = reference.tightBoundingRect(look.title);
        const double scale = std::min(box.width() * 0.94 / std::max(1.0, inked.width()),
                                      box.height() * 0.92 / std::max(1.0, inked.height()));
        font.setPixelSize(std::max(1, static_cast<int>(std::floor(100 * scale))));
        const QFontMetricsF metrics(font);
        const QRectF ink = metrics.tightBoundingRect(look.title);

        QImage text(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        text.fill(Qt::transparent);
        QPainter textPainter(&text);
        textPainter.setRenderHint(QPainter::TextAntialiasing);
        textPainter.setRenderHint(QPainter::Antialiasing);
        textPainter.setFont(font);
        textPainter.setPen(Qt::black);
        const QPointF origin(box.center().x() - ink.center().x(), box.center().y() - ink.center().y());
        textPainter.drawText(QPointF(std::round(origin.x()), std::round(origin.y())), look.title);
        textPainter.end();
        drawInked(painter, QPointF(0, 0), text, textInk);
    }
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

StatusItemLayout statusItemLayout(const StatusItemLook& look, int side) {
    if (look.title.isEmpty()) return {side, 0};
    // A countdown number takes the symbol's place: one or two digits read at any tray size.
    if (!look.isRecording) return {0, side};
    // The running time needs room for four or five characters: below the symbol where the slot
    // is large enough to read them, else only in the tooltip.
    if (side < 32) return {side, 0};
    const int textHeight = static_cast<int>(std::lround(side * 0.36));
    return {side - textHeight, textHeight};
}

QIcon statusItemIcon(const StatusItemLook& look, const std::optional<QColor>& foreground) {
    QIcon icon;
    for (const int side : {16, 20, 22, 24, 28, 32, 40, 48, 64})
        icon.addPixmap(QPixmap::fromImage(renderStatusItemImage(look, side, 1.0, foreground)));
    return icon;
}

QColor statusItemForeground(const QColor& background, const std::optional<QColor>& published) {
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const auto contrast = [&](const QColor& a, const QColor& b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    if (published && contrast(*published, background) >= 3) return *published;
    // Whichever of the two stands out more against the background.
    const QColor dark(0x11, 0x11, 0x13), light(0xf2, 0xf2, 0xf4);
    return contrast(dark, background) > contrast(light, background) ? dark : light;
}

}  // namespace tamso
