/*
 * Makes tinted icons for a few named settings symbols through an icon engine that renders each
 * request afresh at the asked size and pixel ratio. Each render takes the desktop theme's symbolic
 * icon for the name when there is one and repaints its shape in the chosen colour, else draws the
 * symbol from vector paths on a 24-unit grid. The colour follows the icon's state and mode.
 */
#include "Tamso/Shell/Settings/SettingsSymbols.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <string>

namespace tamso {
namespace {

// The symbolic icon an icon theme names for each symbol.
QString themeName(std::string_view symbol) {
    if (symbol == "gearshape") return "preferences-system-symbolic";
    if (symbol == "square.and.arrow.up") return "document-send-symbolic";
    if (symbol == "exclamationmark.triangle") return "dialog-warning-symbolic";
    // Unknown symbols get an empty name, and drawSymbol has no path for them either.
    return {};
}

// The symbols drawn on a 24-unit grid, filled or stroked in `color`.
void drawSymbol(QPainter& painter, std::string_view symbol, const QColor& color) {
    QPen pen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (symbol == "gearshape") {
        QPainterPath gear;
        gear.addEllipse(QPointF(12, 12), 7.2, 7.2);
        constexpr int teeth = 8;
        for (int tooth = 0; tooth < teeth; ++tooth) {
            QPainterPath bar;
            // Each tooth is a bar 3.8 wide reaching from 10.6 to 5.6 units above the centre, so
            // its inner end lies inside the 7.2-radius disc and the union joins them; turns of 45°
            // plus 22.5° space the eight teeth evenly.
            bar.addRoundedRect(QRectF(-1.9, -10.6, 3.8, 5), 1.1, 1.1);
            QTransform turn;
            turn.translate(12, 12);
            turn.rotate(360.0 * tooth / teeth + 22.5);
            gear = gear.united(turn.map(bar));
        }
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 12), 3.1, 3.1);
        painter.fillPath(gear.subtracted(hole), color);
    } else if (symbol == "square.and.arrow.up") {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The tray is open at the top between x 8.6 and 15.4, leaving room for the arrow shaft at
        // x 12.
        const QPointF tray[] = {{8.6, 9.4}, {5.6, 9.4}, {5.6, 21}, {18.4, 21}, {18.4, 9.4}, {15.4, 9.4}};
        painter.drawPolyline(tray, 6);
        painter.drawLine(QPointF(12, 2.8), QPointF(12, 15));
        const QPointF head[] = {{8.4, 6.3}, {12, 2.8}, {15.6, 6.3}};
        painter.drawPolyline(head, 3);
    } else if (symbol == "exclamationmark.triangle") {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF triangle[] = {{12, 3.2}, {21.8, 20.2}, {2.2, 20.2}};
        painter.drawPolygon(triangle, 3);
        // The exclamation bar is stroked a little thicker than the triangle, and its dot is filled
        // with no pen.
        pen.setWidthF(2.2);
        painter.setPen(pen);
        painter.drawLine(QPointF(12, 9.2), QPointF(12, 13.8));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 17), 1.25, 1.25);
    }
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(std::string symbol, QColor color, std::optional<QColor> checkedColor)
        : symbol_(std::move(symbol)), color_(color), checkedColor_(checkedColor) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Renders at the target device's pixel ratio so the image is sharp on high-density
        // screens.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        painter->drawImage(rect, render(rect.size(), mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return QPixmap::fromImage(render(size, mode, state, scale));
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(symbol_, color_, checkedColor_); }

private:
    QColor colorFor(QIcon::Mode mode, QIcon::State state) const {
        // For example, a colour at alpha 0.7 drawn disabled ends at alpha 0.245.
        QColor color = state == QIcon::On && checkedColor_ ? *checkedColor_ : color_;
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.35);
        return color;
    }

    // The symbol at `size` points, `scale` pixels per point.
    QImage render(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) const {
        // The image holds size times scale pixels, e.g. 40 by 40 for a 20-point icon at scale 2,
        // while its device pixel ratio lets painting go on in points.
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(scale);
        const QColor color = colorFor(mode, state);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QIcon themed = QIcon::fromTheme(themeName(symbol_));
        if (!themed.isNull()) {
            // A symbolic theme icon is a shape in one colour: keep its shape, use our colour.
            painter.drawPixmap(QRect(QPoint(), size), themed.pixmap(size, scale));
            // SourceIn keeps the theme icon's coverage and replaces its colour with ours.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRect(QPoint(), size), color);
        } else {
            // The symbol fills the largest centred square: a 30 by 20 icon is drawn in a 20-point
            // square shifted 5 points right, scaled by 20/24.
            const qreal side = std::min(size.width(), size.height());
            painter.translate((size.width() - side) / 2, (size.height() - side) / 2);
            painter.scale(side / 24, side / 24);
            drawSymbol(painter, symbol_, color);
        }
        return image;
    }

    std::string symbol_;
    QColor color_;
    std::optional<QColor> checkedColor_;
};

}  // namespace

QIcon settingsSymbolIcon(std::string_view symbol, const QColor& color, std::optional<QColor> checkedColor) {
    return QIcon(new SymbolIconEngine(std::string(symbol), color, checkedColor));
}

}  // namespace tamso
