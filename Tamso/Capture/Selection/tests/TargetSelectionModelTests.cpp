// The selection model the controls panel edits, and the list of windows a selection offers.
#include "Tamso/Capture/Selection/SelectableWindow.h"
#include "Tamso/Capture/Selection/TargetSelectionModel.h"

#include <gtest/gtest.h>

namespace tamso {

// Lets gtest print a target by its encoded form.
void PrintTo(const CaptureTarget& target, std::ostream* os) { *os << target.encoded(); }

namespace {

const SelectionDisplay wide{11, "Built-in", Rect(0, 0, 1440, 900)};
// Smaller than the 640 × 400 default, so its default area is the whole display.
const SelectionDisplay small{22, "Projector", Rect(1440, 0, 600, 300)};
// Absent from every model below; only its id 33 appears, in a starting target.
const SelectionDisplay gone{33, "Unplugged", Rect(-1920, 0, 1920, 1080)};
const std::vector<SelectableWindow> windows{{101, Rect(0, 0, 500, 400), "Editor \u2014 Report"},
                                           {102, Rect(50, 50, 500, 400), "Terminal"}};

// Field values relative to the selected display, compared member by member.
struct Area {
    int x, y, width, height;
    friend bool operator==(const Area&, const Area&) = default;
};

Area areaOf(const TargetSelectionModel& model) { return {model.x(), model.y(), model.width(), model.height()}; }

// Carries the fixed name "area"; the model rebuilds the name, so only the kind matters here.
CaptureTarget areaTarget(std::uint32_t display, Rect rect) { return {CaptureTarget::Kind::area(display, rect), "area"}; }

// With no starting target, the first display is selected. 640 × 400 fits, so the area is centred
// at (400, 250).
TEST(TargetSelectionModel, TheDefaultAreaIsCentredAndLimitedToTheDisplay) {
    TargetSelectionModel model(CaptureMode::area, {wide, small}, {}, std::nullopt);
    EXPECT_EQ(model.selectedID(), 11u);
    EXPECT_EQ(areaOf(model), (Area{400, 250, 640, 400}));
    EXPECT_EQ(model.target(),
              (CaptureTarget{CaptureTarget::Kind::area(11, Rect(400, 250, 640, 400)), "640 \u00D7 400 area on Built-in"}));

    // Another display in the picker replaces the typed area by that display's default: all of it.
    model.setWidth(100);
    // Switching to 22 drops the typed width. 600 × 300 cannot hold 640 × 400, so the area becomes
    // the whole display, which is root (1440, 0).
    model.setSelectedID(22);
    EXPECT_EQ(areaOf(model), (Area{0, 0, 600, 300}));
    EXPECT_EQ(model.target()->kind, CaptureTarget::Kind::area(22, Rect(1440, 0, 600, 300)));
}

TEST(TargetSelectionModel, StartsFromTheCurrentTargetWhenItStillApplies) {
    struct Case {
        const char* what;
        CaptureMode mode;
        std::optional<CaptureTarget> current;
        std::uint32_t selected;
        Area area;  // unused in window mode: the initial fields stay
    };
    // Traces: 1540 − 1440 = 100 gives Left 100. Fractions are truncated (10.9 → 10). An 800 × 600
    // area does not fit 600 × 300, so the display default applies. Display 33 is missing, so the
    // model falls back to display 11 and its default. A closed window, or a display target in
    // window mode, falls back to the first window, 101.
    const Case cases[] = {
        {"an area that fits", CaptureMode::area, areaTarget(22, Rect(1540, 100, 400, 150)), 22, {100, 100, 400, 150}},
        {"fractions dropped", CaptureMode::area, areaTarget(11, Rect(10.9, 20.5, 300.7, 200.2)), 11, {10, 20, 300, 200}},
        {"an area that no longer fits", CaptureMode::area, areaTarget(22, Rect(1540, 100, 800, 600)), 22, {0, 0, 600, 300}},
        {"an area on a display gone", CaptureMode::area, areaTarget(33, Rect(-1800, 100, 400, 300)), 11, {400, 250, 640, 400}},
        {"a display target in area mode", CaptureMode::area, CaptureTarget{CaptureTarget::Kind::display(22), "P"}, 22, {0, 0, 600, 300}},
        {"an area target in display mode", CaptureMode::display, areaTarget(22, Rect(1540, 100, 400, 150)), 22, {0, 0, 600, 300}},
        {"a window that has closed", CaptureMode::window, CaptureTarget{CaptureTarget::Kind::window(999), "W"}, 101, {0, 0, 640, 400}},
        {"a window still open", CaptureMode::window, CaptureTarget{CaptureTarget::Kind::window(102), "W"}, 102, {0, 0, 640, 400}},
        {"a display target in window mode", CaptureMode::window, CaptureTarget{CaptureTarget::Kind::display(22), "P"}, 101, {0, 0, 640, 400}},
    };
    for (const Case& c : cases) {
        // Windows are offered only in window mode.
        const TargetSelectionModel model(c.mode, {wide, small}, c.mode == CaptureMode::window ? windows : std::vector<SelectableWindow>{}, c.current);
        EXPECT_EQ(model.selectedID(), c.selected) << c.what;
        EXPECT_EQ(areaOf(model), c.area) << c.what;
    }
}

TEST(TargetSelectionModel, ACurrentAreaShowsInTheFieldsAndNamesItsDisplay) {
    const SelectionDisplay display{7, "Studio", Rect(1920, 0, 2560, 1440)};
    const TargetSelectionModel model(CaptureMode::area, {wide, display}, {}, areaTarget(7, Rect(2020, 100, 800, 600)));
    // Root (2020, 100) on a display at x 1920 gives fields (100, 100).
    EXPECT_EQ(areaOf(model), (Area{100, 100, 800, 600}));
    EXPECT_EQ(model.target(),
              (CaptureTarget{CaptureTarget::Kind::area(7, Rect(2020, 100, 800, 600)), "800 \u00D7 600 area on Studio"}));
}

TEST(TargetSelectionModel, AnAreaMustBeAtLeastSixteenPointsAndInsideItsDisplay) {
    TargetSelectionModel model(CaptureMode::area, {wide}, {}, std::nullopt);
    struct Case {
        Area area;
        bool valid;
    };
    // 1441 passes the right edge, and y 1 with height 900 passes the bottom. 15 is under the
    // minimum, and negatives lie outside the display. INT_MAX + INT_MAX must be rejected rather
    // than wrap to a value that seems inside.
    const Case cases[] = {
        {{0, 0, 1440, 900}, true},    {{0, 0, 1441, 900}, false}, {{0, 1, 1440, 900}, false},
        {{10, 10, 16, 16}, true},     {{10, 10, 15, 200}, false}, {{10, 10, 200, 15}, false},
        {{-1, 10, 100, 100}, false},  {{10, -1, 100, 100}, false},
        {{2147483647, 0, 2147483647, 100}, false},  // no overflow in the sums
    };
    // One model for every case; each case sets all four fields, so nothing carries over from the
    // previous case.
    for (const Case& c : cases) {
        model.setX(c.area.x);
        model.setY(c.area.y);
        model.setWidth(c.area.width);
        model.setHeight(c.area.height);
        EXPECT_EQ(model.target().has_value(), c.valid) << c.area.x << " " << c.area.y << " " << c.area.width << " " << c.area.height;
    }
}

TEST(TargetSelectionModel, NamesListTargetsAndHasNoneForUnknownSelections) {
    TargetSelectionModel windowModel(CaptureMode::window, {wide}, windows, std::nullopt);
    EXPECT_EQ(windowModel.target(), (CaptureTarget{CaptureTarget::Kind::window(101), "Editor \u2014 Report"}));
    // Id 5 names no listed window, so there is no target.
    windowModel.setSelectedID(5);
    EXPECT_EQ(windowModel.target(), std::nullopt);

    TargetSelectionModel displayModel(CaptureMode::display, {wide, small}, {}, std::nullopt);
    displayModel.setSelectedID(22);
    EXPECT_EQ(displayModel.target(), (CaptureTarget{CaptureTarget::Kind::display(22), "Projector"}));
    displayModel.setSelectedID(std::nullopt);
    EXPECT_EQ(displayModel.target(), std::nullopt);

    // No displays at all: nothing selected, no target.
    const TargetSelectionModel empty(CaptureMode::area, {}, {}, std::nullopt);
    // With no displays, no id can be selected.
    EXPECT_EQ(empty.selectedID(), std::nullopt);
    EXPECT_EQ(empty.target(), std::nullopt);
}

TEST(TargetSelectionModel, TellsObserversOfChangesOnly) {
    TargetSelectionModel model(CaptureMode::area, {wide, small}, {}, std::nullopt);
    int changes = 0;
    QObject::connect(&model, &TargetSelectionModel::changed, [&] { ++changes; });
    // 640 is already the width and 11 already the display, so neither call emits.
    model.setWidth(640);
    model.setSelectedID(11);
    EXPECT_EQ(changes, 0);
    model.setWidth(641);
    EXPECT_EQ(changes, 1);
    // At least two changes, since the display and its default area may each signal.
    model.setSelectedID(22);  // the display and its default area
    EXPECT_GE(changes, 2);
    EXPECT_EQ(areaOf(model), (Area{0, 0, 600, 300}));
}

TEST(SelectableWindows, AreNamedByApplicationAndTitle) {
    // Application and title are joined by an em dash. An empty part is dropped, and both empty
    // gives "Window".
    EXPECT_EQ(selectableWindowName("Editor", "Report"), "Editor \u2014 Report");
    EXPECT_EQ(selectableWindowName("Editor", ""), "Editor");
    EXPECT_EQ(selectableWindowName("", "Report"), "Report");
    EXPECT_EQ(selectableWindowName("", ""), "Window");
}

TEST(SelectableWindows, AreOtherProcessesApplicationWindowsLargerThanFortyPoints) {
    const pid_t own = 4242;
    const auto window = [](std::uint32_t id, Rect frame, std::optional<pid_t> pid) {
        x11::ShareableWindow w;
        w.windowID = id;
        w.frame = frame;
        w.applicationName = "App";
        w.title = std::to_string(id);
        w.processID = pid;
        return w;
    };
    // Window 1 (41 × 41) is kept, and windows 2 and 3 (a side of 40) are dropped. Window 4 belongs
    // to `own` and is dropped. Window 5, with no known process, is kept, and window 6 is dropped
    // as the desktop.
    std::vector<x11::ShareableWindow> onScreen{
        window(1, Rect(0, 0, 41, 41), 100),   window(2, Rect(0, 0, 40, 600), 100), window(3, Rect(0, 0, 600, 40), 100),
        window(4, Rect(0, 0, 800, 600), own), window(5, Rect(9, 9, 800, 600), std::nullopt),
        window(6, Rect(0, 0, 1920, 1080), 100),
    };
    onScreen.back().isDesktop = true;
    // The fourth member equals the frame for both kept windows.
    const std::vector<SelectableWindow> expected{{1, Rect(0, 0, 41, 41), "App \u2014 1", Rect(0, 0, 41, 41)},
                                                 {5, Rect(9, 9, 800, 600), "App \u2014 5", Rect(9, 9, 800, 600)}};
    EXPECT_EQ(selectableWindows(onScreen, own), expected);
}

}  // namespace
}  // namespace tamso
