// The look the windows share: the symbols they draw and the faces of their small buttons.
#include "Tamso/Shell/ButtonFace.h"
#include "Tamso/Shell/Symbols.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tamso {
namespace {

QImage clearImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QRect inkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    return box;
}

// The colour of the most opaque pixel, unpremultiplied.
QColor inkColour(const QImage& image) {
    QRgb strongest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(strongest)) strongest = image.pixel(x, y);
    return QColor::fromRgba(qUnpremultiply(strongest));
}

// Every symbol the windows name is drawn, in the colour asked for, as tall as its box and centred
// on it (wide symbols reach sideways at most as far as the layer paintSymbol gives them); a name
// the table does not know draws nothing.
TEST(Symbols, EveryNamedSymbolDrawsInItsBoxInItsColour) {
    const QColor red(220, 20, 30);
    const QRectF box(32, 32, 32, 32);
    const double weight = 3;
    const QRectF reach = QRectF(box.center().x() - box.height() * 0.8, box.top(), box.height() * 1.6, box.height())
                             .adjusted(-weight, -weight, weight, weight);
    for (const char* name : {"xmark", "macwindow", "rectangle.dashed", "macwindow.on.rectangle",
                             "exclamationmark.triangle.fill", "play.fill", "pause.fill", "stop.fill",
                             "square.and.arrow.down", "doc.on.doc", "checkmark", "folder", "slider.horizontal.3",
                             "gearshape", "square.and.arrow.up", "exclamationmark.triangle", "record.circle",
                             "viewfinder", "timer", "stop.circle.fill", "hourglass", "square.and.arrow.up.circle"}) {
        SCOPED_TRACE(name);
        QImage image = clearImage(96);
        {
            QPainter painter(&image);
            drawSymbol(painter, name, box, red, weight);
        }
        const QRect ink = inkBox(image);
        ASSERT_TRUE(ink.isValid());
        EXPECT_GE(ink.height(), box.height() * 0.5);
        EXPECT_TRUE(reach.contains(QRectF(ink))) << ink.x() << "," << ink.y() << " " << ink.width() << "×" << ink.height();
        EXPECT_NEAR(ink.center().x(), box.center().x(), 3);
        EXPECT_EQ(inkColour(image).rgb(), red.rgb());
    }
    QImage image = clearImage(96);
    {
        QPainter painter(&image);
        drawSymbol(painter, "no.such.symbol", box, red, weight);
    }
    EXPECT_FALSE(inkBox(image).isValid());
}

// The warning's mark is cut out of its triangle; painted through its own layer, the cut shows
// what lies below instead of clearing it.
TEST(Symbols, CutOutsNeverReachWhatLiesBelow) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 255));
    {
        QPainter painter(&image);
        paintSymbol(painter, "exclamationmark.triangle.fill", QRectF(16, 16, 32, 32), QColor(255, 0, 0), 2);
    }
    int blueInside = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << "," << y;
            if (x > 28 && x < 36 && y > 20 && y < 44 && image.pixel(x, y) == qRgb(0, 0, 255)) ++blueInside;
        }
    EXPECT_GT(blueInside, 0) << "the mark shows the blue below";
    EXPECT_EQ(qRed(image.pixel(24, 44)), 255) << "the triangle is red";
}

// A symbol's icon takes the checked colour in its On state (a selected tab) and fades when
// disabled, sharp at the device's pixel ratio.
TEST(Symbols, IconsFollowTheirStateAndPixelRatio) {
    const QColor ink(40, 40, 40), checked(20, 120, 230);
    const QIcon icon = symbolIcon("gearshape", ink, checked);
    const QImage normal = icon.pixmap(QSize(24, 24), 1, QIcon::Normal, QIcon::Off).toImage();
    const QImage on = icon.pixmap(QSize(24, 24), 1, QIcon::Normal, QIcon::On).toImage();
    const QImage disabled = icon.pixmap(QSize(24, 24), 1, QIcon::Disabled, QIcon::Off).toImage();
    EXPECT_EQ(inkColour(normal).rgb(), ink.rgb());
    EXPECT_EQ(inkColour(on).rgb(), checked.rgb());
    EXPECT_LE(qAlpha(inkColour(disabled).rgba()), 0.35 * 255 + 1);
    EXPECT_EQ(icon.pixmap(QSize(24, 24), 2).size(), QSize(48, 48));
}

// Pressed (or selected) wins; the hover fill fades in over nothing at rest; at rest the rest fill.
TEST(ButtonFace, TheFillShowsTheState) {
    const ButtonFills fills{QColor(0, 0, 0, 20), QColor(0, 0, 0, 100), QColor(0, 0, 255, 200)};
    const struct {
        double hover;
        bool pressed;
        QColor expected;
    } cases[] = {
        {0, false, fills.rest},
        {1, false, fills.hovered},
        {0.5, false, QColor(0, 0, 0, 50)},
        {1, true, fills.pressed},
        {0, true, fills.pressed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buttonFill({.bounds = {}, .radius = 0, .fills = fills, .hover = c.hover, .pressed = c.pressed}).rgba(), c.expected.rgba())
            << c.hover << " " << c.pressed;
}

// A square face of half its side's radius is a circle; the focus ring lies where its outset puts
// it, outside the fill or inside it.
TEST(ButtonFace, CirclesAndTheirFocusRings) {
    const QRectF bounds(10, 10, 26, 26);
    const auto paint = [&](double outset) {
        QImage image = clearImage(46);
        QPainter painter(&image);
        paintButtonFace(painter, {.bounds = bounds,
                                  .radius = 13,
                                  .fills = {.rest = QColor(0, 0, 0, 255)},
                                  .focusRing = QColor(0, 0, 255),
                                  .ringOutset = outset});
        painter.end();
        return image;
    };
    const QImage outside = paint(1), inside = paint(-1);
    // The fill's corner is round: nothing in the bounds' corner.
    EXPECT_EQ(qAlpha(outside.pixel(11, 11)), 0);
    EXPECT_EQ(qAlpha(outside.pixel(23, 23)), 255);
    // Outside: the ring passes beyond the fill, one point out; inside: within it, one point in.
    EXPECT_GT(qBlue(outside.pixel(23, 9)), 200);
    EXPECT_EQ(qAlpha(inside.pixel(23, 9)), 0);
    EXPECT_GT(qBlue(inside.pixel(23, 11)), 200);
}

}  // namespace
}  // namespace tamso
