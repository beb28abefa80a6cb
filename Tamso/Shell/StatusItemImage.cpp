#include "Tamso/Shell/StatusItemImage.h"

#include "Tamso/Shell/Symbols.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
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

// Draws `shape` with a one-device-pixel contrasting edge around it, then the shape itself.
void drawWithEdge(QPainter& painter, const QPointF& at, const QImage& shape, const QColor& colour) {
    const QImage edge = tinted(shape, contrasting(colour));
    for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawImage(at + offset, edge);
    painter.drawImage(at, tinted(shape, colour));
}

}  // namespace

QColor statusItemRecordingRed() { return QColor(0xff, 0x3b, 0x30); }

QImage renderStatusItemImage(const StatusItemLook& look, int side, qreal devicePixelRatio, const QColor& foreground) {
    const int pixels = std::max(1, static_cast<int>(std::lround(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor symbolColour = look.isRecording ? statusItemRecordingRed() : foreground;
    const StatusItemLayout layout = statusItemLayout(look, side);

    if (layout.symbolSide > 0) {
        const int symbolPixels = std::max(1, static_cast<int>(std::lround(layout.symbolSide * devicePixelRatio)));
        drawWithEdge(painter, QPointF((pixels - symbolPixels) / 2.0, 0), symbolMask(look.symbol, symbolPixels), symbolColour);
    }
    if (layout.textHeight > 0) {
        // The text as large as its box allows, in bold so that its strokes survive small sizes.
        const QRectF box(0, (side - layout.textHeight) * devicePixelRatio, pixels, layout.textHeight * devicePixelRatio);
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
        drawWithEdge(painter, QPointF(0, 0), text, foreground);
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

QIcon statusItemIcon(const StatusItemLook& look, const QColor& foreground) {
    QIcon icon;
    for (const int side : {16, 20, 22, 24, 28, 32, 40, 48, 64})
        icon.addPixmap(QPixmap::fromImage(renderStatusItemImage(look, side, 1.0, foreground)));
    return icon;
}

QColor statusItemForeground(const QColor& background) {
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    // Whichever of the two stands out more against the background.
    const QColor dark(0x11, 0x11, 0x13), light(0xf2, 0xf2, 0xf4);
    const double behind = luminance(background);
    const double onDark = (luminance(light) + 0.05) / (behind + 0.05);
    const double onLight = (behind + 0.05) / (luminance(dark) + 0.05);
    return onLight > onDark ? dark : light;
}

}  // namespace tamso
