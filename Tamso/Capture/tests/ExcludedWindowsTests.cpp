// Leaving the recording process's own windows out: which filters do, and where the excluded
// windows show given the stacking order. No X server needed.
#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Capture/X11/PixelArea.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>
#include <vector>

namespace tamso {
namespace {

// Display and area targets must leave out exactly the current process's windows: the comparison is
// with a list holding only this process ID, so any extra ID fails the test.
TEST(TargetResolution, DisplaysAndAreasLeaveThisProcesssWindowsOut) {
    x11::ShareableContent content;
    content.displays = {{101, "main", Rect(0, 0, 1920, 1080), true}};
    x11::ShareableWindow window;
    window.windowID = 7;
    window.frameWindow = 8;
    window.frame = Rect(200, 100, 640, 480);
    content.windows = {window};

    const std::vector<pid_t> own{::getpid()};
    EXPECT_EQ(ResolvedTarget::resolve({CaptureTarget::Kind::display(101), "main"}, content).filter.excludedProcessIDs, own);
    EXPECT_EQ(ResolvedTarget::resolve({CaptureTarget::Kind::area(101, Rect(10, 10, 300, 200)), "main"}, content)
                  .filter.excludedProcessIDs,
              own);
    // A window is recorded as it is, whoever it belongs to.
    EXPECT_TRUE(ResolvedTarget::resolve({CaptureTarget::Kind::window(7), "w"}, content).filter.excludedProcessIDs.empty());
}

using x11::PixelRect;
using x11::StackedWindow;

// A pixel counts as covered when the 1×1 rectangle at (x, y) meets some piece of the area.
bool covers(const std::vector<PixelRect>& area, int x, int y) {
    return x11::intersects(area, PixelRect{x, y, 1, 1});
}

// Sums each piece's width times height, widened to long long before multiplying; overlapping
// pieces would be counted twice, which is why each area is also checked with disjoint.
long long pixels(const std::vector<PixelRect>& area) {
    long long total = 0;
    for (const PixelRect& part : area) total += static_cast<long long>(part.width) * part.height;
    return total;
}

// No pixel counted twice.
bool disjoint(const std::vector<PixelRect>& area) {
    // Checks every unordered pair once: b starts after a, so no piece is compared with itself.
    for (std::size_t a = 0; a < area.size(); ++a)
        for (std::size_t b = a + 1; b < area.size(); ++b)
            if (x11::intersection(area[a], area[b])) return false;
    return true;
}

TEST(ExcludedArea, WhereExcludedWindowsShowInTheRegion) {
    const PixelRect region{100, 100, 800, 600};
    const PixelRect own{300, 300, 200, 100};
    // Each case gives the windows bottom to top, each flagged as excluded or not, the expected
    // covered pixel count, and points that must or must not fall in the excluded area.
    struct Case {
        const char* name;
        std::vector<StackedWindow> bottomToTop;
        long long pixels;
        std::vector<std::pair<int, int>> inside, outside;
    };
    // Worked example for the corner case: own spans 300–499 by 300–399, and the window above spans
    // 450–549 by 250–349, so they share 450–499 by 300–349, and 20000 − 2500 pixels stay excluded.
    // In the between case, the 100×100 plain window hides part of own, and the excluded 50×50
    // window above it shows again.
    const std::vector<Case> cases = {
        {"alone", {{own, true}}, 200 * 100, {{300, 300}, {499, 399}}, {{500, 300}, {299, 300}}},
        {"a window below changes nothing", {{{0, 0, 1920, 1080}, false}, {own, true}}, 200 * 100, {{400, 350}}, {}},
        {"cut at the region's edge", {{{50, 650, 200, 100}, true}}, 150 * 50, {{100, 650}, {249, 699}}, {{99, 650}, {100, 700}}},
        {"outside the region", {{{0, 0, 90, 90}, true}}, 0, {}, {{50, 50}}},
        {"a window above covers a corner",
         {{own, true}, {{450, 250, 100, 100}, false}},
         200 * 100 - 50 * 50,
         {{300, 300}, {449, 349}, {450, 350}},
         {{450, 300}, {499, 349}}},
        {"a window above covers it all", {{own, true}, {{0, 0, 1920, 1080}, false}}, 0, {}, {{400, 350}}},
        {"a window between two excluded ones",
         {{own, true}, {{300, 300, 100, 100}, false}, {{350, 350, 50, 50}, true}},
         200 * 100 - 100 * 100 + 50 * 50,
         {{350, 350}, {400, 300}},
         {{300, 300}, {349, 349}}},
        {"overlapping excluded windows count once", {{own, true}, {{400, 350, 200, 100}, true}}, 200 * 100 + 200 * 100 - 100 * 50,
         {{599, 449}, {300, 300}}, {{300, 399 + 1}}},
    };
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the case's name.
        SCOPED_TRACE(c.name);
        const std::vector<PixelRect> area = x11::excludedArea(c.bottomToTop, region);
        EXPECT_EQ(pixels(area), c.pixels);
        for (const auto& [x, y] : c.inside) EXPECT_TRUE(covers(area, x, y)) << x << "," << y;
        for (const auto& [x, y] : c.outside) EXPECT_FALSE(covers(area, x, y)) << x << "," << y;
        EXPECT_TRUE(disjoint(area));
    }
}

TEST(ExcludedArea, SubtractingLeavesTheRestAsDisjointPieces) {
    const std::vector<PixelRect> square{{0, 0, 10, 10}};
    // A hole in the middle leaves four pieces around it.
    const std::vector<PixelRect> ring = x11::subtract(square, PixelRect{3, 3, 4, 4});
    EXPECT_EQ(pixels(ring), 100 - 16);
    EXPECT_FALSE(covers(ring, 3, 3));
    EXPECT_TRUE(covers(ring, 2, 3));
    EXPECT_TRUE(covers(ring, 7, 6));
    // The rectangle starts at x 10, just past the square's last column at 9, so the square comes
    // back unchanged.
    EXPECT_EQ(x11::subtract(square, PixelRect{10, 0, 5, 5}), square);  // only touching
    EXPECT_TRUE(x11::subtract(square, PixelRect{-1, -1, 12, 12}).empty());
    // The two rectangles remove the left half and the top-right quarter, leaving the bottom-right
    // 5×5.
    EXPECT_EQ(pixels(x11::subtract(square, std::vector<PixelRect>{{0, 0, 5, 10}, {5, 0, 5, 5}})), 25);
}

TEST(ExcludedArea, UnitingCountsSharedPixelsOnce) {
    const std::vector<PixelRect> united = x11::unite({{0, 0, 10, 10}}, {{5, 5, 10, 10}, {20, 0, 5, 5}});
    // The first two squares share 5–9 by 5–9 (25 pixels), and the third lies apart; (14, 0) is
    // above the second square and left of the third.
    EXPECT_EQ(pixels(united), 100 + 100 - 25 + 25);
    EXPECT_TRUE(disjoint(united));
    EXPECT_TRUE(covers(united, 14, 14));
    EXPECT_FALSE(covers(united, 14, 0));
}

}  // namespace
}  // namespace tamso
