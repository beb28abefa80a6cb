// The overlays' geometry in view points (y up), with the numbers a user meets on screen.
#include "Tamso/Capture/Selection/OverlayGeometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tamso::overlay {

void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}

namespace {

const Rect view(0, 0, 1440, 900);

TEST(OverlayGeometry, ConvertsBetweenViewAndGlobalPoints) {
    // A secondary display to the right of the main one.
    const Rect bounds(1920, 0, 1440, 900);
    const Rect global(2020, 50, 400, 300);
    const Rect inView = globalToView(global, bounds);
    EXPECT_EQ(inView, Rect(100, 550, 400, 300));  // y up: 900 - (350 - 0)
    EXPECT_EQ(viewToGlobal(inView, bounds), global);
    EXPECT_EQ(viewToGlobal(Point{100, 550}, bounds), (Point{2020, 350}));
    EXPECT_EQ(viewToGlobal(Point{0, 900}, bounds), (Point{1920, 0}));  // the view's top-left corner
}

// The window's positions are taken from where it really is: one that lies 27 points lower than
// its display (below a panel) still turns the pointer's place into the same view point, and a
// view rectangle into the place on the window that shows over it.
TEST(OverlayGeometry, WindowPositionsCountFromWhereTheWindowReallyIs) {
    const Rect bounds(1920, 0, 1440, 900);
    struct Case {
        Point origin;          // the window's top-left corner, global points
        Point position;        // a position in the window (y down)
        Point viewPoint;       // the pointer's place in view points
        Rect windowRect;       // where Rect(100, 550, 400, 300) in view points lies in the window
    };
    const Case cases[] = {
        {{1920, 0}, {100, 100}, {100, 800}, Rect(100, 50, 400, 300)},
        {{1920, 27}, {100, 73}, {100, 800}, Rect(100, 23, 400, 300)},
        {{1900, -10}, {120, 110}, {100, 800}, Rect(120, 60, 400, 300)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowToView(c.position, c.origin, bounds), c.viewPoint) << c.origin.x << "," << c.origin.y;
        EXPECT_EQ(viewToWindow(Rect(100, 550, 400, 300), c.origin, bounds), c.windowRect) << c.origin.x << "," << c.origin.y;
    }
}

TEST(OverlayGeometry, ADragSpansTheAreaWhicheverWayItRuns) {
    std::optional<Rect> area;
    const Drag drag = beginDrag(area, {100, 100});
    EXPECT_EQ(drag, Drag::creating({100, 100}));
    EXPECT_EQ(area, Rect(100, 100, 0, 0));
    EXPECT_EQ(dragged(drag, {50, 300}, view), Rect(50, 100, 50, 200));
    // A new area is not held inside the view: the drag may run onto the next display.
    EXPECT_EQ(dragged(drag, {1600, -20}, view), Rect(100, -20, 1500, 120));
    EXPECT_EQ(dragged(Drag{}, {50, 300}, view), std::nullopt);
}

TEST(OverlayGeometry, AMouseDownResizesOnAHandleMovesInsideAndCreatesElsewhere) {
    const Rect existing(100, 100, 200, 100);
    struct Case {
        Point at;
        Drag::Case expected;
    };
    const Case cases[] = {
        {{107, 199}, Drag::Case::resizing},  // within 8 points of the top-left handle
        {{200, 150}, Drag::Case::moving},
        {{104, 130}, Drag::Case::creating},  // inside, but within 6 points of the edge and off handles
        {{400, 400}, Drag::Case::creating},
    };
    for (const Case& c : cases) {
        std::optional<Rect> area = existing;
        const Drag drag = beginDrag(area, c.at);
        EXPECT_EQ(drag.kind, c.expected) << c.at.x << ", " << c.at.y;
        EXPECT_EQ(area, c.expected == Drag::Case::creating ? Rect(c.at.x, c.at.y, 0, 0) : existing);
    }
    EXPECT_EQ(handleAt({108, 192}, existing), Handle::topLeft);
    EXPECT_EQ(handleAt({109, 200}, existing), std::nullopt);  // 9 points off
}

TEST(OverlayGeometry, HandlesSitOnTheCornersAndEdgeMiddles) {
    const Rect r(10, 20, 100, 60);
    const std::array<Point, 8> expected{Point{10, 80},  Point{60, 80}, Point{110, 80}, Point{110, 50},
                                        Point{110, 20}, Point{60, 20}, Point{10, 20},  Point{10, 50}};
    EXPECT_EQ(handlePoints(r), expected);
}

TEST(OverlayGeometry, ResizingMovesOnlyTheTouchedEdgesAndFlipsPastTheOppositeOne) {
    const Rect original(100, 100, 200, 100);  // x 100…300, y 100…200
    struct Case {
        Handle handle;
        Point to;
        Rect expected;
    };
    const Case cases[] = {
        {Handle::topLeft, {400, 250}, Rect(300, 100, 100, 150)},  // past the right edge: flipped
        {Handle::topLeft, {50, 220}, Rect(50, 100, 250, 120)},
        {Handle::top, {999, 260}, Rect(100, 100, 200, 160)},
        {Handle::topRight, {350, 50}, Rect(100, 50, 250, 50)},   // past the bottom edge: flipped
        {Handle::right, {360, 999}, Rect(100, 100, 260, 100)},   // only the width changes
        {Handle::bottomRight, {320, 80}, Rect(100, 80, 220, 120)},
        {Handle::bottom, {0, 150}, Rect(100, 150, 200, 50)},
        {Handle::bottomLeft, {120, 90}, Rect(120, 90, 180, 110)},
        {Handle::left, {350, 0}, Rect(300, 100, 50, 100)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resized(original, c.handle, c.to), c.expected) << static_cast<int>(c.handle);
}

TEST(OverlayGeometry, MovedAndResizedAreasStayInsideTheViewKeepingTheirSize) {
    const Rect original(100, 100, 200, 100);
    // Moving against the left and top edges stops there.
    const Drag move = Drag::moving({150, 150}, original);
    EXPECT_EQ(dragged(move, {0, 2000}, view), Rect(0, 800, 200, 100));
    EXPECT_EQ(dragged(move, {5000, -50}, view), Rect(1240, 0, 200, 100));
    // The left handle beyond the left edge: the new width stays, the area starts at the edge.
    const Drag resize = Drag::resizing(Handle::left, original);
    EXPECT_EQ(dragged(resize, {-50, 150}, view), Rect(0, 100, 350, 100));
}

TEST(OverlayGeometry, AreasNeedSixteenPointsEachWayAndAreCaptionedInWholePoints) {
    EXPECT_FALSE(isPickableArea(Rect(0, 0, 15, 200)));
    EXPECT_FALSE(isPickableArea(Rect(0, 0, 200, 15.9)));
    EXPECT_TRUE(isPickableArea(Rect(0, 0, 16, 16)));
    EXPECT_EQ(areaCaption({16, 16}), "16 \u00D7 16");
    EXPECT_EQ(areaTargetName({16, 16}), "16 \u00D7 16 area");
    // Halves away from zero.
    EXPECT_EQ(areaCaption({100.5, 99.5}), "101 \u00D7 100");
    EXPECT_EQ(areaTargetName({640.4, 399.6}), "640 \u00D7 400 area");
}

TEST(OverlayGeometry, TheCaptionPillSitsBelowOrInsideAndKeepsOffTheSides) {
    const Size text{60, 16};  // a pill of 80 × 28
    // Room below: centred, 8 points under the rectangle.
    EXPECT_EQ(captionPillRect(Rect(100, 200, 200, 100), text, view), Rect(160, 164, 80, 28));
    // Touching the bottom of the view: inside, 8 points above its lower edge.
    EXPECT_EQ(captionPillRect(Rect(100, 0, 200, 100), text, view), Rect(160, 8, 80, 28));
    // A display-sized rectangle: inside at the bottom, kept 8 points from the sides.
    EXPECT_EQ(captionPillRect(Rect(2, 2, 1436, 896), text, view), Rect(680, 10, 80, 28));
    EXPECT_EQ(captionPillRect(Rect(-300, 400, 310, 100), text, view).minX(), 8);
    EXPECT_EQ(captionPillRect(Rect(1420, 400, 300, 100), text, view).maxX(), 1432);
    // A rectangle reaching the top: never closer than 8 points to the view's top.
    EXPECT_EQ(captionPillRect(Rect(100, 0, 200, 900), text, Rect(0, 0, 1440, 30)).minY(), -6);
}

}  // namespace
}  // namespace tamso::overlay
