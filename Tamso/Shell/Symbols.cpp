/*
 * Draws named symbols into a painter, either as an icon from the current icon theme or by hand.
 * Each entry of the `symbols` table pairs a name with up to three theme icon names and a drawing
 * function. `drawSymbol` finds the entry, tries its theme names in order and tints the first icon
 * found to one colour; otherwise it calls the entry's function with a Frame built from the box.
 * `paintSymbol` draws through an offscreen layer aligned to device pixels, and `symbolIcon` wraps
 * the same drawing in an icon engine that renders at whatever size, mode and state is asked for.
 */
#include "Tamso/Shell/Symbols.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

#include <array>
#include <cmath>
#include <string>

namespace tamso {
namespace {

// Where and how one symbol is drawn: about `centre`, `size` tall, lines `weight` wide.
struct Frame {
    // In the painter's coordinates. `size` is the height of the box passed to drawSymbol, and
    // `weight` is in the same units.
    QPointF centre;
    double size;
    QColor color;
    double weight;

    // A point of the unit square centred on the symbol: (-0.5, -0.5) top left, (0.5, 0.5) bottom right.
    QPointF at(double x, double y) const { return {centre.x() + x * size, centre.y() + y * size}; }
};

// Puts the painter on a 24-unit grid over the symbol's square, its pen as wide as the symbol's
// lines; returns their width in units.
double onGrid(QPainter& painter, const Frame& frame) {
    // Translating before scaling puts the grid's origin at the square's top left in outer units.
    // Only then does the scale make 24 units span `size`.
    painter.translate(frame.centre.x() - frame.size / 2, frame.centre.y() - frame.size / 2);
    painter.scale(frame.size / 24, frame.size / 24);
    // The pen is scaled along with the grid, so the width is converted into units. For example,
    // size 48 and weight 4 give 4 × 24 / 48 = 2 units, which still draw 4 pixels wide.
    const double weight = frame.weight * 24 / frame.size;
    painter.setPen(QPen(frame.color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    return weight;
}

// Returned as a path so the same shape can serve both as a stroke and as a clip.
QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A window: a rounded frame whose title bar is filled.
void drawWindow(QPainter& painter, const QRectF& frame, const QColor& color, double weight) {
    // For example, a 20 × 15 frame gets a radius of 15 × 0.16 = 2.4.
    const double radius = std::min(frame.height(), frame.width()) * 0.16;
    painter.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(frame, radius));
    // The bar is at least 1.6 line widths tall, so it reads as a filled band even on a short
    // frame. For example, weight 2 and height 15 give max(3.2, 3.6) = 3.6.
    const double bar = std::max(weight * 1.6, frame.height() * 0.24);
    painter.save();
    // The clip rounds the bar's top corners to match the outline. save/restore keeps the clip from
    // reaching later drawing.
    painter.setClipPath(roundedRect(frame, radius));
    painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), bar), color);
    painter.restore();
}

// A display-shaped frame about the centre, inset by half a line so its strokes stay inside.
QRectF displayFrame(const Frame& f) {
    // The frame is wider than `size` (1.24 × size), so it spills sideways past a square box. For
    // example, size 20 and weight 2 give 24.8 × 18.4, which the inset reduces to 22.8 × 16.4.
    const double h = f.size, inset = f.weight / 2;
    return QRectF(f.centre.x() - h * 0.62, f.centre.y() - h * 0.46, h * 1.24, h * 0.92)
        .adjusted(inset, inset, -inset, -inset);
}

// One entry of the table, matched by exact name.
struct Symbol {
    std::string_view name;
    // Icon-theme names tried for the symbol, most fitting first; none: always drawn, so that a
    // row of such symbols matches whatever the theme.
    std::array<const char*, 3> themeNames;
    // drawSymbol calls this with a pen already set in the frame's colour and weight and no brush.
    // It may change any painter state, because drawSymbol restores it afterwards.
    void (*draw)(QPainter& painter, const Frame& frame);
};

// Searched from the top, so the first entry with a given name wins.
const Symbol symbols[] = {
    // The capture panel's modes, its warning and the export toolbar's commands.
    {"xmark", {}, [](QPainter& painter, const Frame& f) {
         // Two diagonals spanning 0.72 of the size.
         painter.drawLine(f.at(-0.36, -0.36), f.at(0.36, 0.36));
         painter.drawLine(f.at(0.36, -0.36), f.at(-0.36, 0.36));
     }},
    {"macwindow", {}, [](QPainter& painter, const Frame& f) { drawWindow(painter, displayFrame(f), f.color, f.weight); }},
    {"rectangle.dashed", {}, [](QPainter& painter, const Frame& f) {
         QPen pen(f.color, f.weight, Qt::CustomDashLine, Qt::FlatCap, Qt::RoundJoin);
         pen.setDashPattern({2.2, 1.6});
         painter.setPen(pen);
         painter.drawPath(roundedRect(displayFrame(f), f.size * 0.12));
     }},
    {"macwindow.on.rectangle", {}, [](QPainter& painter, const Frame& f) {
         // A display behind, a window in front of its lower left.
         const double h = f.size, w = f.weight;
         // Both rects are inset by half a line so their strokes stay within the given extents.
         const QPointF c = f.centre;
         const QRectF display = QRectF(c.x() - h * 0.45, c.y() - h * 0.5, h * 1.15, h * 0.8).adjusted(w / 2, w / 2, -w / 2, -w / 2);
         const QRectF window = QRectF(c.x() - h * 0.70, c.y() - h * 0.08, h * 0.86, h * 0.58).adjusted(w / 2, w / 2, -w / 2, -w / 2);
         painter.save();
         QPainterPath outside;
         // A square four times the size minus the window grown by 1.4 line widths. Clipping to it
         // stops the display's outline short of the window, leaving a gap around it.
         outside.addRect(QRectF(c.x() - 2 * h, c.y() - 2 * h, 4 * h, 4 * h));
         outside -= roundedRect(window.adjusted(-w * 1.4, -w * 1.4, w * 1.4, w * 1.4), h * 0.16);
         painter.setClipPath(outside);
         painter.drawPath(roundedRect(display, h * 0.12));
         painter.restore();
         // Drawn after restore, so the window itself is not clipped.
         drawWindow(painter, window, f.color, w);
     }},
    {"exclamationmark.triangle.fill", {}, [](QPainter& painter, const Frame& f) {
         const QPointF c = f.centre;
         // The triangle is drawn 8% larger than the frame.
         const double side = f.size * 1.08;
         QPainterPath triangle;
         triangle.moveTo(c.x(), c.y() - side * 0.48);
         triangle.lineTo(c.x() + side * 0.54, c.y() + side * 0.44);
         triangle.lineTo(c.x() - side * 0.54, c.y() + side * 0.44);
         triangle.closeSubpath();
         // A thick pen with round joins rounds the filled triangle's corners.
         painter.setPen(QPen(f.color, f.weight * 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         painter.setBrush(f.color);
         painter.drawPath(triangle);
         // The mark is cut out of the fill.
         painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
         // Under DestinationOut only the pen's alpha counts, so black just gives full erasure.
         // This mode erases whatever the painter already holds under the mark, not only the
         // triangle's fill.
         painter.setPen(QPen(Qt::black, f.weight * 1.2, Qt::SolidLine, Qt::RoundCap));
         painter.drawLine(QPointF(c.x(), c.y() - side * 0.16), QPointF(c.x(), c.y() + side * 0.12));
         painter.setPen(Qt::NoPen);
         painter.setBrush(Qt::black);
         painter.drawEllipse(QPointF(c.x(), c.y() + side * 0.27), f.weight * 0.75, f.weight * 0.75);
     }},
    {"play.fill", {}, [](QPainter& painter, const Frame& f) {
         QPainterPath triangle;
         triangle.moveTo(f.at(-0.3, -0.42));
         triangle.lineTo(f.at(0.42, 0));
         triangle.lineTo(f.at(-0.3, 0.42));
         triangle.closeSubpath();
         // 0.1 / 0.14 ≈ 0.71 of the weight, just enough to round the corners.
         painter.setPen(QPen(f.color, f.weight * 0.1 / 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         painter.setBrush(f.color);
         painter.drawPath(triangle);
     }},
    {"pause.fill", {}, [](QPainter& painter, const Frame& f) {
         painter.setPen(Qt::NoPen);
         painter.setBrush(f.color);
         // Two bars, each 0.26 of the size wide, with a gap of 0.16 between them.
         painter.drawRoundedRect(QRectF(f.at(-0.34, -0.42), f.at(-0.08, 0.42)), f.size * 0.06, f.size * 0.06);
         painter.drawRoundedRect(QRectF(f.at(0.08, -0.42), f.at(0.34, 0.42)), f.size * 0.06, f.size * 0.06);
     }},
    {"stop.fill", {}, [](QPainter& painter, const Frame& f) {
         painter.setPen(Qt::NoPen);
         painter.setBrush(f.color);
         painter.drawRoundedRect(QRectF(f.at(-0.36, -0.36), f.at(0.36, 0.36)), f.size * 0.1, f.size * 0.1);
     }},
    {"square.and.arrow.down", {}, [](QPainter& painter, const Frame& f) {
         QPainterPath tray;
         // The tray is open along its top between x = -0.2 and 0.2, which leaves room for the
         // arrow's shaft.
         tray.moveTo(f.at(-0.2, -0.12));
         tray.lineTo(f.at(-0.4, -0.12));
         tray.lineTo(f.at(-0.4, 0.46));
         tray.lineTo(f.at(0.4, 0.46));
         tray.lineTo(f.at(0.4, -0.12));
         tray.lineTo(f.at(0.2, -0.12));
         painter.drawPath(tray);
         painter.drawLine(f.at(0, -0.5), f.at(0, 0.2));
         QPainterPath head;
         head.moveTo(f.at(-0.17, 0.04));
         // The head's tip (0.21) reaches just past the shaft's end (0.2).
         head.lineTo(f.at(0, 0.21));
         head.lineTo(f.at(0.17, 0.04));
         painter.drawPath(head);
     }},
    {"doc.on.doc", {}, [](QPainter& painter, const Frame& f) {
         painter.setPen(QPen(f.color, f.weight * 0.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         // The sheet behind shows only where the front one does not cover it.
         QPainterPath back;
         // The back sheet starts 0.06 above the front sheet's top (-0.24) and ends 0.08 right of
         // its right edge (0.14). The gaps keep the two outlines from touching.
         back.moveTo(f.at(-0.14, -0.3));
         back.lineTo(f.at(-0.14, -0.46));
         back.lineTo(f.at(0.4, -0.46));
         back.lineTo(f.at(0.4, 0.2));
         back.lineTo(f.at(0.22, 0.2));
         painter.drawPath(back);
         painter.drawRoundedRect(QRectF(f.at(-0.4, -0.24), f.at(0.14, 0.46)), f.size * 0.07, f.size * 0.07);
     }},
    {"checkmark", {}, [](QPainter& painter, const Frame& f) {
         QPainterPath tick;
         tick.moveTo(f.at(-0.38, 0.02));
         tick.lineTo(f.at(-0.12, 0.3));
         tick.lineTo(f.at(0.4, -0.34));
         painter.setPen(QPen(f.color, f.weight * 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         painter.drawPath(tick);
     }},
    {"folder", {}, [](QPainter& painter, const Frame& f) {
         painter.setPen(QPen(f.color, f.weight * 0.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         QPainterPath folder;
         folder.moveTo(f.at(-0.46, 0.36));
         folder.lineTo(f.at(-0.46, -0.34));
         folder.lineTo(f.at(-0.12, -0.34));
         folder.lineTo(f.at(-0.02, -0.22));
         folder.lineTo(f.at(0.46, -0.22));
         folder.lineTo(f.at(0.46, 0.36));
         folder.closeSubpath();
         painter.drawPath(folder);
         // The line across marks off the folder's front flap.
         painter.drawLine(f.at(-0.46, -0.08), f.at(0.46, -0.08));
     }},
    {"slider.horizontal.3", {}, [](QPainter& painter, const Frame& f) {
         painter.setPen(QPen(f.color, f.weight * 0.8, Qt::SolidLine, Qt::RoundCap));
         const double rows[] = {-0.32, 0, 0.32};
         // Knob positions by row, matched to `rows` by index.
         const double knobs[] = {0.16, -0.18, 0.06};
         for (const double row : rows) painter.drawLine(f.at(-0.44, row), f.at(0.44, row));
         painter.setBrush(f.color);
         painter.setPen(Qt::NoPen);
         for (int i = 0; i < 3; ++i) painter.drawEllipse(f.at(knobs[i], rows[i]), f.size * 0.11, f.size * 0.11);
     }},

    // The settings window's tabs and warning, on a 24-unit grid.
    {"gearshape", {"preferences-system-symbolic"}, [](QPainter& painter, const Frame& f) {
         onGrid(painter, f);
         QPainterPath gear;
         gear.addEllipse(QPointF(12, 12), 7.2, 7.2);
         constexpr int teeth = 8;
         for (int tooth = 0; tooth < teeth; ++tooth) {
             QPainterPath bar;
             // The bar spans radii 5.6 to 10.6 from the centre, overlapping the disc of radius
             // 7.2. Each union therefore grows the single outline rather than adding a separate
             // shape.
             bar.addRoundedRect(QRectF(-1.9, -10.6, 3.8, 5), 1.1, 1.1);
             QTransform turn;
             turn.translate(12, 12);
             // The 22.5° offset, half the 45° step, sets the teeth between the axes.
             turn.rotate(360.0 * tooth / teeth + 22.5);
             gear = gear.united(turn.map(bar));
         }
         QPainterPath hole;
         hole.addEllipse(QPointF(12, 12), 3.1, 3.1);
         // fillPath ignores the pen, so the gear has no stroked edge.
         painter.fillPath(gear.subtracted(hole), f.color);
     }},
    {"square.and.arrow.up", {"document-send-symbolic"}, [](QPainter& painter, const Frame& f) {
         onGrid(painter, f);
         // The polyline leaves a gap between x = 8.6 and 15.4 for the shaft at 12.
         const QPointF tray[] = {{8.6, 9.4}, {5.6, 9.4}, {5.6, 21}, {18.4, 21}, {18.4, 9.4}, {15.4, 9.4}};
         painter.drawPolyline(tray, 6);
         painter.drawLine(QPointF(12, 2.8), QPointF(12, 15));
         const QPointF head[] = {{8.4, 6.3}, {12, 2.8}, {15.6, 6.3}};
         painter.drawPolyline(head, 3);
     }},
    {"exclamationmark.triangle", {"dialog-warning-symbolic"}, [](QPainter& painter, const Frame& f) {
         const double weight = onGrid(painter, f);
         const QPointF triangle[] = {{12, 3.2}, {21.8, 20.2}, {2.2, 20.2}};
         painter.drawPolygon(triangle, 3);
         // 2.2 / 1.9 times the grid weight makes the mark heavier than the outline.
         painter.setPen(QPen(f.color, weight * 2.2 / 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         painter.drawLine(QPointF(12, 9.2), QPointF(12, 13.8));
         painter.setPen(Qt::NoPen);
         painter.setBrush(f.color);
         painter.drawEllipse(QPointF(12, 17), 1.25, 1.25);
     }},

    // The tray item's states, on a 24-unit grid.
    {"record.circle", {"media-record-symbolic", "media-record"}, [](QPainter& painter, const Frame& f) {
         onGrid(painter, f);
         // A ring of radius 9 drawn with the pen, around a filled dot of radius 5.
         painter.drawEllipse(QPointF(12, 12), 9, 9);
         painter.setPen(Qt::NoPen);
         painter.setBrush(f.color);
         painter.drawEllipse(QPointF(12, 12), 5, 5);
     }},
    {"viewfinder", {"zoom-select-symbolic", "zoom-select"}, [](QPainter& painter, const Frame& f) {
         onGrid(painter, f);
         QPainterPath corners;
         // `a` and `b` are the corners' coordinates on the 24-unit grid, and `arm` is each
         // corner's length.
         const double a = 3.5, b = 20.5, arm = 5;
         corners.moveTo(a, a + arm); corners.lineTo(a, a); corners.lineTo(a + arm, a);
         corners.moveTo(b - arm, a); corners.lineTo(b, a); corners.lineTo(b, a + arm);
         corners.moveTo(b, b - arm); corners.lineTo(b, b); corners.lineTo(b - arm, b);
         corners.moveTo(a + arm, b); corners.lineTo(a, b); corners.lineTo(a, b - arm);
         painter.drawPath(corners);
         painter.setPen(Qt::NoPen);
         painter.setBrush(f.color);
         painter.drawEllipse(QPointF(12, 12), 2, 2);
     }},
    {"timer", {"chronometer-symbolic", "chronometer", "alarm-symbolic"}, [](QPainter& painter, const Frame& f) {
         onGrid(painter, f);
         const QPointF dial(12, 13.5);
         painter.drawEllipse(dial, 8, 8);
         painter.drawLine(QPointF(10, 2.5), QPointF(14, 2.5));
         painter.drawLine(QPointF(12, 2.5), QPointF(12, 5.5));
         // The hand runs from the dial's centre toward its upper right.
         painter.drawLine(dial, QPointF(15.5, 10));
     }},
    {"stop.circle.fill", {"media-playback-stop-symbolic", "media-playback-stop"}, [](QPainter& painter, const Frame& f) {
         onGrid(painter, f);
         painter.setPen(Qt::NoPen);
         painter.setBrush(f.color);
         painter.drawEllipse(QPointF(12, 12), 10, 10);
         // The square is cut out of the disc, so the panel shows through it.
         painter.setCompositionMode(QPainter::CompositionMode_Clear);
         // Clear erases the square's pixels, so the panel shows through the disc rather than a
         // colour.
         painter.drawRoundedRect(QRectF(8.25, 8.25, 7.5, 7.5), 1.2, 1.2);
     }},
    {"hourglass", {"hourglass-symbolic", "content-loading-symbolic"}, [](QPainter& painter, const Frame& f) {
         onGrid(painter, f);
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
         painter.setBrush(f.color);
         QPainterPath sand;
         // The sand settles in the lower bulb, peaking at the neck's foot (y = 15).
         sand.moveTo(8.6, 19); sand.lineTo(15.4, 19); sand.cubicTo(15, 17, 12.5, 16, 12, 15);
         sand.cubicTo(11.5, 16, 9, 17, 8.6, 19);
         painter.drawPath(sand);
     }},
    {"square.and.arrow.up.circle", {"document-send-symbolic", "document-export-symbolic", "document-send"},
     [](QPainter& painter, const Frame& f) {
         // The width in grid units returned by onGrid, so the tray and arrow can be set slightly
         // lighter than the circle.
         const double weight = onGrid(painter, f);
         painter.drawEllipse(QPointF(12, 12), 10, 10);
         painter.setPen(QPen(f.color, weight * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         QPainterPath tray;
         tray.moveTo(9.5, 11); tray.lineTo(8, 11); tray.lineTo(8, 17); tray.lineTo(16, 17); tray.lineTo(16, 11);
         tray.lineTo(14.5, 11);
         painter.drawPath(tray);
         painter.drawLine(QPointF(12, 6.5), QPointF(12, 13.5));
         painter.drawLine(QPointF(9.8, 8.7), QPointF(12, 6.5));
         painter.drawLine(QPointF(14.2, 8.7), QPointF(12, 6.5));
     }},
};

// Linear search; returns null for any name not in the table.
const Symbol* findSymbol(std::string_view name) {
    for (const Symbol& symbol : symbols)
        if (symbol.name == name) return &symbol;
    return nullptr;
}

// The first icon of the theme the symbol maps to, or a null icon.
QIcon themeIcon(const Symbol& symbol) {
    // Slots left out of an entry's braces are null pointers, which the `name &&` test skips. An
    // entry with no names therefore always yields a null icon.
    for (const char* name : symbol.themeNames)
        if (name && QIcon::hasThemeIcon(QLatin1String(name))) return QIcon::fromTheme(QLatin1String(name));
    return {};
}

// A theme's symbolic icon is a shape in one colour: its shape, in `color`, a square as tall as
// `box` about its centre.
void drawThemeIcon(QPainter& painter, const QIcon& icon, const QRectF& box, const QColor& color) {
    // Asks for the pixmap at the device's resolution; without a device, one pixel per unit.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // The square's side is the box's rounded height, and the box's width is ignored.
    const int side = int(std::lround(box.height()));
    QPixmap shape = icon.pixmap(QSize(side, side), ratio);
    {
        // SourceIn keeps the icon's alpha and replaces its colours with `color`. The inner scope
        // ends this painter before the pixmap is drawn.
        QPainter tint(&shape);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRectF(QPointF(), shape.deviceIndependentSize()), color);
    }
    // An empty source rect draws the whole pixmap into the target square.
    painter.drawPixmap(QRectF(box.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)), shape, QRectF());
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(std::string symbol, QColor color, std::optional<QColor> checkedColor)
        : symbol_(std::move(symbol)), color_(color), checkedColor_(checkedColor) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        // The image is drawn into `rect`, at `ratio` pixels per unit.
        painter->drawImage(rect, render(rect.size(), mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The plain pixmap request renders at one pixel per point.
        return scaledPixmap(size, mode, state, 1);
    }

    // `size` is in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // Converts device pixels back to points for render, which multiplies by `scale` again. For
        // example, 64 × 64 at scale 2 gives 32 × 32 points, then a 64 × 64 image with ratio 2.
        return QPixmap::fromImage(render((QSizeF(size) / scale).toSize(), mode, state, scale));
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(symbol_, color_, checkedColor_); }

private:
    QColor colorFor(QIcon::Mode mode, QIcon::State state) const {
        // The checked colour is used only for the On state, and only when one was given. Disabled
        // scales the alpha, so an opaque colour (alpha 255) drops to about 89.
        QColor color = state == QIcon::On && checkedColor_ ? *checkedColor_ : color_;
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.35);
        return color;
    }

    // The symbol at `size` points, `scale` pixels per point.
    QImage render(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) const {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(scale);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The largest square centred in a size that may not be square.
        const double side = std::min(size.width(), size.height());
        const QRectF square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        // Lines as heavy as those of a regular text weight: 1.9 of 24 units.
        drawSymbol(painter, symbol_, square, colorFor(mode, state), side * 1.9 / 24);
        return image;
    }

    std::string symbol_;
    QColor color_;
    std::optional<QColor> checkedColor_;
};

}  // namespace

// Depends on the icon theme current at the time of the call. It is false for unknown names and for
// entries without theme names.
bool symbolHasThemeIcon(std::string_view name) {
    const Symbol* symbol = findSymbol(name);
    return symbol && !themeIcon(*symbol).isNull();
}

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color, double weight) {
    const Symbol* symbol = findSymbol(name);
    // An unknown name returns here, before any painter state is touched.
    if (!symbol) return;
    // save/restore undoes whatever state the drawing function leaves behind: the grid transform
    // from onGrid, pens, brushes, clips and composition modes.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (const QIcon icon = themeIcon(*symbol); !icon.isNull()) {
        drawThemeIcon(painter, icon, box, color);
    } else {
        // The default pen for hand-drawn symbols; a drawing function may replace it.
        painter.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        // The Frame's size is the box's height, so a symbol is centred in the box and may extend
        // past its sides.
        symbol->draw(painter, {box.center(), box.height(), color, weight});
    }
    painter.restore();
}

void paintSymbol(QPainter& painter, std::string_view name, const QRectF& bounds, const QColor& color, double weight) {
    const double ratio = painter.device()->devicePixelRatioF();
    // A box 1.6 times as wide as tall about the bounds' centre gives symbols wider than their
    // height room to draw. For example, bounds 20 tall give a 32 × 20 box.
    const QRectF box(bounds.center().x() - bounds.height() * 0.8, bounds.top(), bounds.height() * 1.6, bounds.height());
    // Sized in device pixels with 2 pixels to spare. For example, a 32 × 20 box at ratio 2 gives a
    // 66 × 42 layer.
    QPixmap layer((box.size() * ratio).toSize() + QSize(2, 2));
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter symbol(&layer);
        drawSymbol(symbol, name, QRectF(QPointF(0, 0), box.size()), color, weight);
    }
    // Snaps the layer's corner to the device pixel grid so its pixels land one to one on the
    // device. For example, left 10.3 at ratio 2 rounds 20.6 to 21, giving 10.5.
    const QPointF origin(std::round(box.left() * ratio) / ratio, std::round(box.top() * ratio) / ratio);
    painter.drawPixmap(origin, layer);
}

QIcon symbolIcon(std::string_view name, const QColor& color, std::optional<QColor> checkedColor) {
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(std::string(name), color, checkedColor));
}

}  // namespace tamso
