/*
 * Paints named symbols through a transparent offscreen layer. paintSymbol fills a pixmap 1.6 times
 * the bounds' height wide, using either a theme icon recoloured with SourceIn or drawSymbol's
 * vector shapes. It then copies the layer onto the painter on whole device pixels. drawSymbol and
 * drawWindow scale every shape from the box height, and a name drawSymbol does not know leaves the
 * layer empty.
 */
#include "Tamso/RecordingWindow/Symbols.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace tamso {
namespace {

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A window: a rounded frame whose title bar is filled.
void drawWindow(QPainter& painter, const QRectF& frame, const QColor& color, double weight) {
    // The radius is 16% of the shorter side, and the title bar is at least 1.6 stroke widths tall
    // so that a small window still shows a solid bar.
    const double radius = std::min(frame.height(), frame.width()) * 0.16;
    painter.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(frame, radius));
    const double bar = std::max(weight * 1.6, frame.height() * 0.24);
    painter.save();
    // Clipping to the rounded frame makes the bar's top corners follow the rounding; save and
    // restore keep that clip from reaching later drawing.
    painter.setClipPath(roundedRect(frame, radius));
    painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), bar), color);
    painter.restore();
}

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color, double weight) {
    const double h = box.height();
    const QPointF c = box.center();
    // Strokes centred on the half pixel of a one-point grid stay crisp.
    const auto inset = [&](const QRectF& r) { return r.adjusted(weight / 2, weight / 2, -weight / 2, -weight / 2); };
    if (name == "xmark") {
        const double arm = h * 0.36;
        painter.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
        painter.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
    } else if (name == "macwindow") {
        // 1.24 by 0.92 of the height around the centre, then shrunk by half a stroke on each side
        // so the stroke's outer edge stays inside it.
        const QRectF frame(c.x() - h * 0.62, c.y() - h * 0.46, h * 1.24, h * 0.92);
        drawWindow(painter, inset(frame), color, weight);
    } else if (name == "rectangle.dashed") {
        const QRectF frame = inset(QRectF(c.x() - h * 0.62, c.y() - h * 0.46, h * 1.24, h * 0.92));
        QPen pen(color, weight, Qt::CustomDashLine, Qt::FlatCap, Qt::RoundJoin);
        // Qt reads dash patterns in pen widths, so at weight 1.5 the dashes are 3.3 points long
        // with 2.4-point gaps; flat caps keep them that length.
        pen.setDashPattern({2.2, 1.6});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRect(frame, h * 0.12));
    } else if (name == "macwindow.on.rectangle") {
        // A display behind, a window in front of its lower left.
        const QRectF display = inset(QRectF(c.x() - h * 0.45, c.y() - h * 0.5, h * 1.15, h * 0.8));
        const QRectF window = inset(QRectF(c.x() - h * 0.70, c.y() - h * 0.08, h * 0.86, h * 0.58));
        painter.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.save();
        QPainterPath outside;
        outside.addRect(box.adjusted(-h, -h, h, h));
        // The clip is everything except the window grown by 1.4 stroke widths, so the display's
        // outline stops short of the window and leaves a gap. The window is drawn after the
        // restore, unclipped.
        outside -= roundedRect(window.adjusted(-weight * 1.4, -weight * 1.4, weight * 1.4, weight * 1.4), h * 0.16);
        painter.setClipPath(outside);
        painter.drawPath(roundedRect(display, h * 0.12));
        painter.restore();
        drawWindow(painter, window, color, weight);
    } else if (name == "exclamationmark.triangle.fill") {
        const double side = h * 1.08;
        QPainterPath triangle;
        triangle.moveTo(c.x(), c.y() - side * 0.48);
        triangle.lineTo(c.x() + side * 0.54, c.y() + side * 0.44);
        triangle.lineTo(c.x() - side * 0.54, c.y() + side * 0.44);
        triangle.closeSubpath();
        painter.setPen(QPen(color, weight * 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(triangle);
        // The mark is cut out of the fill.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Only alpha counts under DestinationOut, so black simply clears the layer where the bar
        // and the dot fall; painted straight onto the target, this would erase what lay beneath.
        painter.setPen(QPen(Qt::black, weight * 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c.x(), c.y() - side * 0.16), QPointF(c.x(), c.y() + side * 0.12));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(c.x(), c.y() + side * 0.27), weight * 0.75, weight * 0.75);
    }
}

}  // namespace

void paintSymbol(QPainter& painter, std::string_view name, const QRectF& bounds, const QColor& color, double weight) {
    const QString iconName = QString::fromUtf8(name.data(), qsizetype(name.size()));
    const double ratio = painter.device()->devicePixelRatioF();
    // Drawn into a layer of its own so cut-outs never reach what lies below.
    const QRectF box(bounds.center().x() - bounds.height() * 0.8, bounds.top(), bounds.height() * 1.6, bounds.height());
    // The box in device pixels plus two pixels of margin: bounds 20 high at ratio 2 give a 32 × 20
    // box and a 66 × 42 pixmap.
    QPixmap layer((box.size() * ratio).toSize() + QSize(2, 2));
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // This painter ends with the scope, before the layer is copied.
        QPainter symbol(&layer);
        symbol.setRenderHint(QPainter::Antialiasing);
        const QRectF local(QPointF(0, 0), box.size());
        if (QIcon::hasThemeIcon(iconName)) {
            const QIcon icon = QIcon::fromTheme(iconName);
            const QSize size(int(std::lround(local.height())), int(std::lround(local.height())));
            // A square as tall as the box, asked for at the device ratio and centred in the layer.
            symbol.drawPixmap(QRectF(local.center() - QPointF(size.width() / 2.0, size.height() / 2.0), size),
                              icon.pixmap(size, ratio), QRectF());
            // Icons take the symbol's colour, as symbolic icons are meant to.
            symbol.setCompositionMode(QPainter::CompositionMode_SourceIn);
            symbol.fillRect(local, color);
        } else {
            drawSymbol(symbol, name, local, color, weight);
        }
    }
    // On whole device pixels, so the layer is copied without resampling.
    const QPointF origin(std::round(box.left() * ratio) / ratio, std::round(box.top() * ratio) / ratio);
    painter.drawPixmap(origin, layer);
}

}  // namespace tamso
