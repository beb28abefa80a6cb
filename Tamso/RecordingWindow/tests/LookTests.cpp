#include "Tamso/RecordingWindow/Glass.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/Palette.h"
#include "Tamso/RecordingWindow/WindowMorph.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamso {
namespace {

TEST(MotionTest, PanelSpringHasTheMorphsStiffnessAndDamping) {
    const Spring& spring = Motion::panelSpring();
    EXPECT_DOUBLE_EQ(spring.stiffness(), std::pow(2 * std::numbers::pi / 0.5, 2));
    EXPECT_DOUBLE_EQ(spring.damping(), 4 * std::numbers::pi * 0.84 / 0.5);
    // Long enough to land softly, short enough to feel immediate.
    EXPECT_GT(spring.settlingDuration(), 0.5);
    EXPECT_LT(spring.settlingDuration(), 1.0);
}

// Every damping regime: starts where it is released at the speed it was given, its velocity is
// the derivative of its position, and it stays at the target once settled.
TEST(MotionTest, SpringsInClosedFormAreConsistentInEveryDampingRegime) {
    const struct {
        const char* name;
        Spring spring;
    } cases[] = {
        {"panel", Motion::panelSpring()},
        {"record toggle", Spring::physical(0.32, 0.82)},
        {"press", Spring::physical(0.22, 0.7)},
        {"critical", Spring::physical(0.4, 1.0)},
        {"overdamped", Spring::perceptual(0.4, -0.5)},
    };
    for (const auto& [name, spring] : cases) {
        SCOPED_TRACE(name);
        const double source = 120, target = 820, velocity = -900;
        EXPECT_NEAR(spring.value(source, target, velocity, 0), source, 1e-9);
        EXPECT_NEAR(spring.velocity(source, target, velocity, 0), velocity, 1e-9);
        for (double t = 0.01; t < 1.0; t += 0.07) {
            const double h = 1e-6;
            const double slope = (spring.value(source, target, velocity, t + h) -
                                  spring.value(source, target, velocity, t - h)) / (2 * h);
            EXPECT_NEAR(spring.velocity(source, target, velocity, t), slope, 1e-3 * std::max(1.0, std::abs(slope)));
        }
        for (double t = spring.settlingDuration(); t < 4; t += 0.05)
            EXPECT_NEAR(spring.value(0, 1, 0, t), 1.0, 1e-4) << "t = " << t;
    }
}

TEST(MotionTest, AnimationsRunFromZeroToOne) {
    for (const Animation* animation : {&Motion::panel(), &Motion::press(),
                                       &Motion::toolbarFade(), &Motion::pillHover()}) {
        EXPECT_NEAR(animation->progress(0), 0.0, 1e-9);
        EXPECT_EQ(animation->progress(animation->duration()), 1.0);
        EXPECT_TRUE(animation->isFinished(animation->duration()));
    }
    EXPECT_DOUBLE_EQ(Motion::toolbarFade().duration(), 0.2);
    EXPECT_NEAR(Motion::toolbarFade().progress(0.1), 0.5, 1e-3);  // ease in and out is symmetric
    EXPECT_DOUBLE_EQ(Motion::pillHover().duration(), 0.12);
    EXPECT_GT(Motion::pillHover().progress(0.06), 0.6);  // ease out: most of the way by half time
    // The bounce of the panel spring overshoots a little.
    double peak = 0;
    for (double t = 0; t < 1; t += 0.005) peak = std::max(peak, Motion::panel().progress(t));
    EXPECT_GT(peak, 1.001);
    EXPECT_LT(peak, 1.05);
}

TEST(PaletteTest, MixingWithBlackIsPerceptual) {
    EXPECT_EQ(Palette::mixedWithBlack(Qt::white, 0).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(Palette::mixedWithBlack(QColor(200, 30, 90), 1).rgb(), QColor(Qt::black).rgb());
    // Half way to black in lightness is far darker than half the sRGB value.
    EXPECT_NEAR(Palette::mixedWithBlack(Qt::white, 0.5).red(), 99, 1);
    // The hue stays; the opacity too.
    const QColor green = Palette::mixedWithBlack(QColor::fromRgbF(0.2f, 0.78f, 0.35f, 0.5f), 0.5);
    EXPECT_NEAR(green.hslHueF(), QColor::fromRgbF(0.2f, 0.78f, 0.35f).hslHueF(), 0.02);
    EXPECT_NEAR(green.alphaF(), 0.5, 1e-4);
}

TEST(PaletteTest, DerivedColoursFollowTheAppearanceAndFixedOnesDoNot) {
    QPalette light;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Highlight, QColor(0, 122, 255));
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));

    EXPECT_FALSE(Palette::isDark(light));
    EXPECT_TRUE(Palette::isDark(dark));
    EXPECT_NE(Palette::previewBackground(light), Palette::previewBackground(dark));
    EXPECT_NE(Palette::closeButtonFill(light), Palette::closeButtonFill(dark));
    EXPECT_NE(Palette::activeTint(light), Palette::activeTint(dark));
    EXPECT_NE(Palette::readyTint(light), Palette::readyTint(dark));
    EXPECT_NE(Palette::failedTint(light), Palette::failedTint(dark));
    EXPECT_NEAR(Palette::pillSelected(dark).alphaF(), 0.24, 1e-4);
    EXPECT_NEAR(Palette::pillHover(dark).alphaF(), 0.14, 1e-4);
    EXPECT_EQ(Palette::recordDotLight(), QColor::fromRgbF(1.0f, 0.42f, 0.29f));
    EXPECT_EQ(Palette::recordDotDeep(), QColor::fromRgbF(0.94f, 0.26f, 0.22f));

    // The rim runs from the top-leading to the bottom-trailing corner through its four stops.
    const QLinearGradient rim = Palette::rimGradient(QRectF(0, 0, 200, 50));
    EXPECT_EQ(rim.start(), QPointF(0, 0));
    EXPECT_EQ(rim.finalStop(), QPointF(200, 50));
    ASSERT_EQ(rim.stops().size(), 4);
    EXPECT_DOUBLE_EQ(rim.stops()[2].first, 0.65);
    EXPECT_EQ(Palette::rimGradient(QRectF(0, 0, 200, 50), Qt::RightToLeft).start(), QPointF(200, 0));
}

// Clear glass unless the desktop asks for contrast (regular) or less transparency, or nothing
// composes translucent windows (solid); the light under the pointer only without reduced motion.
TEST(GlassTest, StyleFollowsTheAccessibilitySettings) {
    using Material = GlassStyle::Material;
    const struct {
        AccessibilitySettings settings;
        bool translucent;
        GlassStyle expected;
    } cases[] = {
        {{}, true, {Material::clear, false, true}},
        {{.increasedContrast = true}, true, {Material::regular, true, true}},
        {{.reduceTransparency = true}, true, {Material::solid, false, true}},
        {{.reduceTransparency = true, .increasedContrast = true}, true, {Material::solid, true, true}},
        {{}, false, {Material::solid, false, true}},
        {{.reduceMotion = true}, true, {Material::clear, false, false}},
    };
    for (const auto& [settings, translucent, expected] : cases) EXPECT_EQ(glassStyle(settings, translucent), expected);
}

// Over the export's dark preview the glass is dark, lighter at the top, and denser when regular;
// over the desktop it takes the palette's window colour. Either way its hairline edges it.
TEST(GlassTest, TheToneAndMaterialSetTheBody) {
    const auto glass = [](GlassStyle style) {
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(236, 236, 236));
        style.interactive = false;
        paintGlassCapsule(painter, QRectF(0, 0, 200, 40), style, palette);
        return image;
    };
    using Material = GlassStyle::Material;
    using Tone = GlassStyle::Tone;
    const QImage clear = glass({.material = Material::clear, .tone = Tone::dark});
    const QImage regular = glass({.material = Material::regular, .tone = Tone::dark});
    const QImage light = glass({.material = Material::clear, .tone = Tone::palette});
    const auto middle = [](const QImage& image, int y) { return QColor::fromRgba(qUnpremultiply(image.pixel(100, y))); };
    EXPECT_NEAR(middle(clear, 20).alpha(), 150, 8);
    EXPECT_NEAR(middle(regular, 20).alpha(), 235, 8);
    EXPECT_GT(middle(clear, 8).lightness(), middle(clear, 32).lightness()) << "lighter at the top";
    EXPECT_LT(middle(clear, 20).lightness(), 80);
    EXPECT_GT(middle(light, 20).lightness(), 180);
    for (const QImage* image : {&clear, &light}) EXPECT_GT(qAlpha(image->pixel(100, 0)), 0) << "the hairline";
    // Outside the capsule's round ends nothing is painted.
    EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 0);
}

// The capsule's shadow, drawn from pieces laid side by side, reads as one soft shape: along the
// straight part every column is the same, nothing jumps where the round ends meet it, it is
// darkest inside and fades to nothing; a tall capsule's too; and painting the same capsule again
// gives the same shadow.
TEST(GlassTest, TheShadowIsOneSmoothShapeAtAnySize) {
    const auto shadowOf = [](QSizeF size, double ratio, QPointF at) {
        QImage image((QSizeF(size.width() + 60, size.height() + 60) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintCapsuleShadow(painter, QRectF(at, size));
        return image;
    };
    const struct {
        QSizeF size;
        double ratio;
        QPointF at;
    } cases[] = {{{357, 56}, 1, {20, 20}},      {{357, 56}, 2, {20.25, 20.5}}, {{1200, 660}, 1, {20.4, 20.7}},
                 {{90, 56}, 2, {20, 20}},       {{56, 200}, 1, {20.5, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 × %2 @%3").arg(c.size.width()).arg(c.size.height()).arg(c.ratio).toStdString());
        const QImage image = shadowOf(c.size, c.ratio, c.at);
        const auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
        // The straight part, well away from the round ends: one column (or row) repeated.
        const bool wide = c.size.width() >= c.size.height();
        const double along = wide ? c.at.x() : c.at.y(), length = std::max(c.size.width(), c.size.height()),
                     across = std::min(c.size.width(), c.size.height());
        const int from = int((along + across) * c.ratio), to = int((along + length - across) * c.ratio);
        const auto at = [&](int i, int j) { return wide ? alpha(i, j) : alpha(j, i); };
        const int breadth = wide ? image.height() : image.width();
        for (int i = from + 1; i < to; ++i)
            for (int j = 0; j < breadth; ++j) ASSERT_LE(std::abs(at(i, j) - at(from, j)), 1) << i << "," << j;
        // Nowhere much steeper than across the straight edge or the round ends' tips, where the
        // edge meets a pixel row or column square on: no seam between the pieces (the ends and
        // the straight part may differ by a few levels where they meet, at some sub-pixel places).
        int edgeStep = 0, largestStep = 0;
        for (int j = 1; j < breadth; ++j) edgeStep = std::max(edgeStep, std::abs(at(from, j) - at(from, j - 1)));
        const int middle = int(((wide ? c.at.y() : c.at.x()) + across / 2) * c.ratio);
        for (int dj = -2; dj <= 2; ++dj)
            for (int i = 1; i < (wide ? image.width() : image.height()); ++i)
                edgeStep = std::max(edgeStep, std::abs(at(i, middle + dj) - at(i - 1, middle + dj)));
        for (int y = 1; y < image.height(); ++y)
            for (int x = 1; x < image.width(); ++x)
                largestStep = std::max({largestStep, std::abs(alpha(x, y) - alpha(x - 1, y)), std::abs(alpha(x, y) - alpha(x, y - 1))});
        EXPECT_LE(largestStep, edgeStep + 4) << "a seam";
        // Both layers at full strength inside (0.30 and 0.16 of black), nothing at the edges.
        const QPoint centre = (QRectF(c.at, c.size).center() * c.ratio).toPoint();
        EXPECT_NEAR(alpha(centre.x(), centre.y()), 255 * (1 - 0.70 * 0.84), 2);
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(image.width() - 1, image.height() - 1), 0);

        // Painted again at the same size (as a panel at rest is), from a picture kept of it:
        // the same shadow.
        shadowOf(c.size, c.ratio, c.at);
        const QImage kept = shadowOf(c.size, c.ratio, c.at);
        int largestDifference = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                largestDifference = std::max(largestDifference, std::abs(qAlpha(kept.pixel(x, y)) - alpha(x, y)));
        EXPECT_LE(largestDifference, 1);

    }
}

TEST(MorphTest, FramesFollowTheSpringComponentByComponent) {
    const MorphFrame source{0, 0, 400, 96}, target{300, 500, 1200, 800}, still{};
    EXPECT_EQ(morphFrameAt(source, target, still, 0), source);
    const MorphFrame settled = morphFrameAt(source, target, still, Motion::panelSpring().settlingDuration());
    EXPECT_EQ(settled.rounded(), QRect(300, 500, 1200, 800));
    // With no initial velocity every component is the same fraction of its way at any moment.
    const MorphFrame middle = morphFrameAt(source, target, still, 0.12);
    const double fraction = middle.x / 300;
    EXPECT_GT(fraction, 0.2);
    EXPECT_LT(fraction, 0.95);
    EXPECT_NEAR(middle.y / 500, fraction, 1e-9);
    EXPECT_NEAR((middle.width - 400) / 800, fraction, 1e-9);
    EXPECT_NEAR((middle.height - 96) / 704, fraction, 1e-9);
    // Rounding the edges keeps a still edge still: a frame growing to the left keeps its right edge.
    EXPECT_EQ((MorphFrame{10.4, 0, 89.7, 10}).rounded().right(), QRect(10, 0, 90, 10).right());
}

}  // namespace
}  // namespace tamso
