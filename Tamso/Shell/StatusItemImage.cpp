#include "Tamso/Shell/StatusItemImage.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tamso {
namespace {

// Icon-theme names tried for each symbol, most fitting first.
const QHash<QString, QStringList>& themeNames() {
    static const QHash<QString, QStringList> names{
        {QStringLiteral("record.circle"), {QStringLiteral("media-record-symbolic"), QStringLiteral("media-record")}},
        {QStringLiteral("viewfinder"), {QStringLiteral("zoom-select-symbolic"), QStringLiteral("zoom-select")}},
        {QStringLiteral("timer"), {QStringLiteral("chronometer-symbolic"), QStringLiteral("chronometer"),
                                   QStringLiteral("alarm-symbolic")}},
        {QStringLiteral("stop.circle.fill"),
         {QStringLiteral("media-playback-stop-symbolic"), QStringLiteral("media-playback-stop")}},
        {QStringLiteral("hourglass"), {QStringLiteral("hourglass-symbolic"), QStringLiteral("content-loading-symbolic")}},
        {QStringLiteral("square.and.arrow.up.circle"),
         {QStringLiteral("document-send-symbolic"), QStringLiteral("document-export-symbolic"),
          QStringLiteral("document-send")}},
    };
    return names;
}

QIcon themeIcon(const QString& symbol) {
    for (const QString& name : themeNames().value(symbol))
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return {};
}

// The drawn symbols, on a unit square scaled to the symbol's size; opaque where the symbol is.
void drawSymbol(QPainter& painter, const QString& symbol, qreal size) {
    painter.save();
    painter.scale(size / 24.0, size / 24.0);
    const QPointF centre(12, 12);
    QPen pen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (symbol == u"record.circle") {
        painter.drawEllipse(centre, 9, 9);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(centre, 5, 5);
    } else if (symbol == u"viewfinder") {
        QPainterPath corners;
        const qreal a = 3.5, b = 20.5, arm = 5;
        corners.moveTo(a, a + arm); corners.lineTo(a, a); corners.lineTo(a + arm, a);
        corners.moveTo(b - arm, a); corners.lineTo(b, a); corners.lineTo(b, a + arm);
        corners.moveTo(b, b - arm); corners.lineTo(b, b); corners.lineTo(b - arm, b);
        corners.moveTo(a + arm, b); corners.lineTo(a, b); corners.lineTo(a, b - arm);
        painter.drawPath(corners);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(centre, 2, 2);
    } else if (symbol == u"timer") {
        const QPointF dial(12, 13.5);
        painter.drawEllipse(dial, 8, 8);
        painter.drawLine(QPointF(10, 2.5), QPointF(14, 2.5));
        painter.drawLine(QPointF(12, 2.5), QPointF(12, 5.5));
        painter.drawLine(dial, QPointF(15.5, 10));
    } else if (symbol == u"stop.circle.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(centre, 10, 10);
        // The square is cut out of the disc, so the panel shows through it.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawRoundedRect(QRectF(8.25, 8.25, 7.5, 7.5), 1.2, 1.2);
    } else if (symbol == u"hourglass") {
        QPainterPath glass;
        glass.moveTo(7, 4); glass.lineTo(17, 4);
        glass.cubicTo(17, 9, 13, 10.5, 13, 12);
        glass.cubicTo(13, 13.5, 17, 15, 17, 20);
        glass.lineTo(7, 20);
        glass.cubicTo(7, 15, 11, 13.5, 11, 12);
        glass.cubicTo(11, 10.5, 7, 9, 7, 4);
        painter.drawPath(glass);
        painter.drawLine(QPointF(5, 3), QPointF(19, 3));
        painter.drawLine(QPointF(5, 21), QPointF(19, 21));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        QPainterPath sand;
        sand.moveTo(8.6, 19); sand.lineTo(15.4, 19); sand.cubicTo(15, 17, 12.5, 16, 12, 15);
        sand.cubicTo(11.5, 16, 9, 17, 8.6, 19);
        painter.drawPath(sand);
    } else if (symbol == u"square.and.arrow.up.circle") {
        painter.drawEllipse(centre, 10, 10);
        pen.setWidthF(1.8);
        painter.setPen(pen);
        QPainterPath tray;
        tray.moveTo(9.5, 11); tray.lineTo(8, 11); tray.lineTo(8, 17); tray.lineTo(16, 17); tray.lineTo(16, 11);
        tray.lineTo(14.5, 11);
        painter.drawPath(tray);
        painter.drawLine(QPointF(12, 6.5), QPointF(12, 13.5));
        painter.drawLine(QPointF(9.8, 8.7), QPointF(12, 6.5));
        painter.drawLine(QPointF(14.2, 8.7), QPointF(12, 6.5));
    }
    painter.restore();
}

// The symbol's shape alone (alpha only), `side` device pixels square.
QImage symbolMask(const QString& symbol, int side) {
    QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QIcon icon = themeIcon(symbol);
    if (!icon.isNull()) {
        const int inset = std::lround(side * 0.08);
        icon.paint(&painter, QRect(inset, inset, side - 2 * inset, side - 2 * inset));
    } else {
        // The drawn symbols keep a margin inside their 24-unit square; in a tray slot they fill it.
        constexpr double fill = 1.08;
        painter.translate(side / 2.0, side / 2.0);
        painter.scale(fill, fill);
        painter.translate(-side / 2.0, -side / 2.0);
        drawSymbol(painter, symbol, side);
    }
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
