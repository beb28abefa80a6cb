// What an overlay shows and picks, painted offscreen over a white picture of its display: a hole
// in the dimming is white, the dimmed rest grey.
#include "Tamso/Capture/Selection/OverlayView.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tamso {

void PrintTo(const CaptureTarget& target, std::ostream* os);

namespace {

// A display to the right of the main one, so that every conversion shows. Unscaled: the windows'
// points are their pixels.
const SelectionDisplay display{7, "Studio", Rect(1000, 0, 400, 300)};
const SelectableWindow front{1, Rect(1050, 50, 100, 100), "Front", Rect(1050, 50, 100, 100)};
const SelectableWindow back{2, Rect(1100, 100, 200, 150), "Back", Rect(1100, 100, 200, 150)};
const SelectableWindow elsewhere{3, Rect(0, 0, 300, 300), "Elsewhere", Rect(0, 0, 300, 300)};

struct Overlay {
    std::vector<std::optional<CaptureTarget>> picks;
    OverlayView view;

    explicit Overlay(CaptureMode mode)
        : view(display, mode, {front, back, elsewhere}, std::nullopt,
               [this](const std::optional<CaptureTarget>& target) { picks.push_back(target); }) {
        QImage white(400, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        view.setBackground(white);
        view.show();
    }

    // The brightness of the white desktop at the global point: 255 undimmed.
    int level(Point global) {
        const QImage image = view.grab().toImage();
        return qRed(image.pixel(int(global.x - display.frame.minX()), int(global.y)));
    }
    // Whether the global point shows the desktop undimmed.
    bool isClear(Point global) { return level(global) == 255; }
    // A global point as the view's Qt position.
    static QPoint at(Point global) { return QPoint(int(global.x - display.frame.minX()), int(global.y)); }
};

TEST(OverlayView, KeepsTheWindowsOnItsDisplayAndDescribesItself) {
    Overlay overlay(CaptureMode::window);
    ASSERT_EQ(overlay.view.windows().size(), 2u);
    EXPECT_EQ(overlay.view.accessibleName(), "Choose a window on Studio");
    EXPECT_EQ(overlay.view.accessibleDescription(), "Press Tab for selection controls, or Escape to cancel.");
    EXPECT_EQ(overlay.view.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Overlay(CaptureMode::area).view.cursor().shape(), Qt::CrossCursor);
}

TEST(OverlayView, TheDimmingIsDarkerOverAnAreaThanOverWindowsOrADisplay) {
    // White under 35% black for an area, 28% otherwise.
    EXPECT_NEAR(Overlay(CaptureMode::area).level({1200, 150}), 166, 2);
    EXPECT_NEAR(Overlay(CaptureMode::window).level({1350, 20}), 184, 2);
    EXPECT_NEAR(Overlay(CaptureMode::display).level({1200, 150}), 184, 2);
}

TEST(OverlayView, TheHoveredWindowWinsOverThePanelsChoiceUntilThePointerLeaves) {
    Overlay overlay(CaptureMode::window);
    overlay.view.keyboardTarget = CaptureTarget{CaptureTarget::Kind::window(back.id), back.name};
    EXPECT_TRUE(overlay.isClear({1250, 200}));

    // Where the two overlap the front-most one is highlighted, and a click picks it.
    QTest::mouseMove(&overlay.view, Overlay::at({1120, 120}));
    EXPECT_EQ(overlay.view.hoveredWindow, front);
    EXPECT_TRUE(overlay.isClear({1060, 60}));
    EXPECT_FALSE(overlay.isClear({1250, 200}));
    QTest::mouseClick(&overlay.view, Qt::LeftButton, {}, Overlay::at({1120, 120}));
    ASSERT_EQ(overlay.picks.size(), 1u);
    EXPECT_EQ(overlay.picks.front(), (CaptureTarget{CaptureTarget::Kind::window(front.id), "Front"}));

    // Off the windows a click picks nothing; leaving the view shows the panel's choice again.
    QTest::mouseClick(&overlay.view, Qt::LeftButton, {}, Overlay::at({1350, 20}));
    EXPECT_EQ(overlay.picks.size(), 1u);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&overlay.view, &leave);
    EXPECT_EQ(overlay.view.hoveredWindow, std::nullopt);
    EXPECT_TRUE(overlay.isClear({1250, 200}));
}

// Two monitors of a desktop scaled by 2, 960 root pixels wide each: in points the left one is
// (0, 0) 480 × 540 and the right one (960, 0) 480 × 540, each corner where the root has it. A
// window over the root pixels 700 to 1300 shows on both; its frame, converted by the right display
// that holds its centre, lies in the gap between the two in points. Each overlay highlights and
// picks the part on its own display, where that display shows it.
TEST(OverlayView, AWindowAcrossScaledDisplaysIsHighlightedAndPickedOnEach) {
    const SelectionDisplay left{1, "left", Rect(0, 0, 480, 540), {Rect(0, 0, 960, 1080), 2}};
    const SelectionDisplay right{2, "right", Rect(960, 0, 480, 540), {Rect(960, 0, 960, 1080), 2}};
    const SelectableWindow across{9, Rect(830, 100, 300, 150), "Across", Rect(700, 200, 600, 300)};
    struct Case {
        const SelectionDisplay& display;
        Rect shown;   // the window's frame as this display shows it, global points
        Point inside;  // a global point of the window on this display (root pixel 800 or 1000, 300)
    };
    for (const Case& c : {Case{left, Rect(350, 100, 300, 150), {400, 150}}, Case{right, Rect(830, 100, 300, 150), {980, 150}}}) {
        std::vector<std::optional<CaptureTarget>> picks;
        OverlayView view(c.display, CaptureMode::window, {across}, std::nullopt,
                         [&](const std::optional<CaptureTarget>& target) { picks.push_back(target); });
        QImage white(480, 540, QImage::Format_RGB32);
        white.fill(Qt::white);
        view.setBackground(white);
        view.show();
        ASSERT_EQ(view.windows().size(), 1u) << c.display.name;
        EXPECT_EQ(view.windows().front().frame, c.shown) << c.display.name;

        const QPoint at(int(c.inside.x - c.display.frame.minX()), int(c.inside.y));
        QTest::mouseMove(&view, at);
        ASSERT_TRUE(view.hoveredWindow) << c.display.name;
        EXPECT_EQ(qRed(view.grab().toImage().pixel(at)), 255) << c.display.name << ": not highlighted";
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
        ASSERT_EQ(picks.size(), 1u) << c.display.name;
        EXPECT_EQ(picks.front(), (CaptureTarget{CaptureTarget::Kind::window(9), "Across"}));
    }
}

TEST(OverlayView, ADisplayIsHighlightedUnderThePointerOrWhenThePanelChoseIt) {
    Overlay overlay(CaptureMode::display);
    EXPECT_FALSE(overlay.isClear({1200, 150}));
    overlay.view.keyboardTarget = CaptureTarget{CaptureTarget::Kind::display(7), "Studio"};
    EXPECT_TRUE(overlay.isClear({1200, 150}));
    overlay.view.keyboardTarget.reset();
    overlay.view.isPointerInside = true;
    EXPECT_TRUE(overlay.isClear({1200, 150}));
    QTest::mouseClick(&overlay.view, Qt::LeftButton, {}, Overlay::at({1200, 150}));
    ASSERT_EQ(overlay.picks.size(), 1u);
    EXPECT_EQ(overlay.picks.front(), (CaptureTarget{CaptureTarget::Kind::display(7), "Studio"}));
}

TEST(OverlayView, AnAreaIsDrawnMovedAndPickedInGlobalPoints) {
    Overlay overlay(CaptureMode::area);
    QTest::mousePress(&overlay.view, Qt::LeftButton, {}, Overlay::at({1100, 50}));
    QTest::mouseMove(&overlay.view, Overlay::at({1300, 150}));
    EXPECT_EQ(overlay.view.area, Rect(100, 150, 200, 100));  // view points, y up
    EXPECT_TRUE(overlay.isClear({1200, 100}));
    EXPECT_FALSE(overlay.isClear({1050, 200}));
    QTest::mouseRelease(&overlay.view, Qt::LeftButton, {}, Overlay::at({1300, 150}));
    ASSERT_EQ(overlay.picks.size(), 1u);
    EXPECT_EQ(overlay.picks.back(), (CaptureTarget{CaptureTarget::Kind::area(7, Rect(1100, 50, 200, 100)), "200 \u00D7 100 area"}));

    // Moved from inside against the right edge, it stops there; a click inside picks it unchanged.
    QTest::mousePress(&overlay.view, Qt::LeftButton, {}, Overlay::at({1200, 100}));
    QTest::mouseMove(&overlay.view, Overlay::at({1390, 100}));
    QTest::mouseRelease(&overlay.view, Qt::LeftButton, {}, Overlay::at({1390, 100}));
    EXPECT_EQ(overlay.picks.back()->kind, CaptureTarget::Kind::area(7, Rect(1200, 50, 200, 100)));

    // A click outside clears the area and picks nothing.
    QTest::mouseClick(&overlay.view, Qt::LeftButton, {}, Overlay::at({1010, 250}));
    EXPECT_EQ(overlay.picks.size(), 2u);
    EXPECT_EQ(overlay.view.area, std::nullopt);
}

}  // namespace
}  // namespace tamso
