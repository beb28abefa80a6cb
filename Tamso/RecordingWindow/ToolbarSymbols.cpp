/*
 * Draws nine named toolbar glyphs as antialiased vector paths. They fill a square as large as the
 * box's shorter side, centred in the box, with coordinates from the at lambda and stroke widths
 * that scale with that side. The painter's state is saved before drawing and restored after, so
 * pens, brushes and the antialiasing hint never reach the caller. An unknown name only goes
 * through that save and restore.
 */
#include "Tamso/RecordingWindow/ToolbarSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace tamso {

void paintToolbarSymbol(QPainter& painter, QStringView name, const QRectF& box, const QColor& color) {
    // A 40 × 24 box gives a 24-point square centred in it, with strokes 3.36 points wide.
    const qreal s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // Points in a unit square centred on the box: (-0.5, -0.5) top left, (0.5, 0.5) bottom right.
    const auto at = [&](qreal x, qreal y) { return QPointF(c.x() + x * s, c.y() + y * s); };
    const qreal stroke = s * 0.14;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    if (name == u"xmark") {
        painter.drawLine(at(-0.36, -0.36), at(0.36, 0.36));
        painter.drawLine(at(0.36, -0.36), at(-0.36, 0.36));
    } else if (name == u"play.fill") {
        QPainterPath triangle;
        triangle.moveTo(at(-0.3, -0.42));
        triangle.lineTo(at(0.42, 0));
        triangle.lineTo(at(-0.3, 0.42));
        triangle.closeSubpath();
        // A thinner pen with round joins rounds the corners of the filled triangle.
        painter.setPen(QPen(color, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(triangle);
    } else if (name == u"pause.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Two bars, each 0.26 wide and 0.84 tall, with a 0.16 gap between them.
        painter.drawRoundedRect(QRectF(at(-0.34, -0.42), at(-0.08, 0.42)), s * 0.06, s * 0.06);
        painter.drawRoundedRect(QRectF(at(0.08, -0.42), at(0.34, 0.42)), s * 0.06, s * 0.06);
    } else if (name == u"stop.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(at(-0.36, -0.36), at(0.36, 0.36)), s * 0.1, s * 0.1);
    } else if (name == u"square.and.arrow.down") {
        QPainterPath tray;
        // The tray's open top leaves a gap from −0.2 to 0.2 for the arrow's shaft, and the head's
        // tip at 0.21 sits just past the shaft's end at 0.2.
        tray.moveTo(at(-0.2, -0.12));
        tray.lineTo(at(-0.4, -0.12));
        tray.lineTo(at(-0.4, 0.46));
        tray.lineTo(at(0.4, 0.46));
        tray.lineTo(at(0.4, -0.12));
        tray.lineTo(at(0.2, -0.12));
        painter.drawPath(tray);
        painter.drawLine(at(0, -0.5), at(0, 0.2));
        QPainterPath head;
        head.moveTo(at(-0.17, 0.04));
        head.lineTo(at(0, 0.21));
        head.lineTo(at(0.17, 0.04));
        painter.drawPath(head);
    } else if (name == u"doc.on.doc") {
        painter.setPen(QPen(color, stroke * 0.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The sheet behind shows only where the front one does not cover it.
        QPainterPath back;
        // It starts 0.06 above the front sheet's top and ends 0.08 right of its right edge, so a
        // gap separates the two outlines.
        back.moveTo(at(-0.14, -0.3));
        back.lineTo(at(-0.14, -0.46));
        back.lineTo(at(0.4, -0.46));
        back.lineTo(at(0.4, 0.2));
        back.lineTo(at(0.22, 0.2));
        painter.drawPath(back);
        painter.drawRoundedRect(QRectF(at(-0.4, -0.24), at(0.14, 0.46)), s * 0.07, s * 0.07);
    } else if (name == u"checkmark") {
        QPainterPath tick;
        tick.moveTo(at(-0.38, 0.02));
        tick.lineTo(at(-0.12, 0.3));
        tick.lineTo(at(0.4, -0.34));
        painter.setPen(QPen(color, stroke * 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
    } else if (name == u"folder") {
        painter.setPen(QPen(color, stroke * 0.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath folder;
        folder.moveTo(at(-0.46, 0.36));
        // The tab slopes from −0.12 to −0.02 along the top, and the line at −0.08 marks the front
        // flap.
        folder.lineTo(at(-0.46, -0.34));
        folder.lineTo(at(-0.12, -0.34));
        folder.lineTo(at(-0.02, -0.22));
        folder.lineTo(at(0.46, -0.22));
        folder.lineTo(at(0.46, 0.36));
        folder.closeSubpath();
        painter.drawPath(folder);
        painter.drawLine(at(-0.46, -0.08), at(0.46, -0.08));
    } else if (name == u"slider.horizontal.3") {
        painter.setPen(QPen(color, stroke * 0.8, Qt::SolidLine, Qt::RoundCap));
        const qreal rows[] = {-0.32, 0, 0.32};
        const qreal knobs[] = {0.16, -0.18, 0.06};
        for (int i = 0; i < 3; ++i) {
            painter.drawLine(at(-0.44, rows[i]), at(0.44, rows[i]));
        }
        // The knobs are filled without a pen after all three tracks are drawn, so each knob covers
        // its track; knob i sits at x knobs[i] on row i.
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) painter.drawEllipse(at(knobs[i], rows[i]), s * 0.11, s * 0.11);
    }
    painter.restore();
}

}  // namespace tamso
