// The recording window among the desktop's own things, on a real X server with its window
// manager: workspaces, and desktops without a compositing manager, where only the windows' shapes
// keep their rounded outlines; unscaled and on desktops that scale by 2 and 1.5.
#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/Platform/XConnection.h"
#include "Tamso/RecordingWindow/CapturePanelControls.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/QuickSettingsPopover.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/RecordingWindow/tests/RecordingWindowTest.h"
#include "Tamso/RecordingWindow/tests/X11Probe.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/TestSupport/DesktopScale.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <csignal>
#include <map>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/prctl.h>

namespace tamso {
namespace {

using tamso::testing::runEventLoopUntil;
using Case = AppWorkflow::Phase::Case;

bool run(const QString& program, const QStringList& arguments) { return QProcess::execute(program, arguments) == 0; }

// What the screen shows at the global point `point` (its root pixel), as 0xRRGGBB.
std::uint32_t screenPixel(const x11::Connection& x, QPoint globalPoint) {
    const QPoint point = testing::rootPixel(globalPoint);
    auto image = x11::adopt(xcb_get_image_reply(
        x.get(), xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(point.x()),
                               static_cast<std::int16_t>(point.y()), 1, 1, ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 4) return 0xFF000000;
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(image.get()), 4);
    return pixel & 0xFFFFFF;
}

std::vector<std::uint32_t> cardinals(const x11::Connection& x, xcb_window_t window, const char* name, xcb_atom_t type) {
    auto reply = x11::adopt(xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, x.atom(name), type, 0, 64), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// A short recording of the whole primary screen: its export window is the largest the glide makes.
Recording fullScreenRecording(const std::filesystem::path& url) {
    testing::FixtureOptions options;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    options.captureRect = {0, 0, double(screen.width()), double(screen.height())};
    options.frameTimes = testing::uniformFrameTimes(3, 10);
    return testing::makeRecording(url, options);
}

// Where the pointer reaches `window`, in window pixels.
QRegion pointerRegion(const x11::Connection& x, xcb_window_t window) {
    auto reply = x11::adopt(
        xcb_shape_get_rectangles_reply(x.get(), xcb_shape_get_rectangles(x.get(), window, XCB_SHAPE_SK_INPUT), nullptr));
    QRegion region;
    if (!reply) return region;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        region += QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    return region;
}

// Whether `window` is cut to an outline of its own, for drawing.
bool hasOutline(const x11::Connection& x, xcb_window_t window) {
    auto reply = x11::adopt(xcb_shape_query_extents_reply(x.get(), xcb_shape_query_extents(x.get(), window), nullptr));
    return reply && reply->bounding_shaped;
}

bool viewable(const x11::Connection& x, xcb_window_t window) {
    auto attributes = x11::adopt(xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// A compositing manager of its own that ends with the test, and with the test process should
// that die.
class CompositingManager {
public:
    CompositingManager() {
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QStringLiteral("xcompmgr"), {});
    }
    ~CompositingManager() { stop(); }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// The test display's window manager, made to answer late as it does on a busy machine: stopped
// for a while, it takes the requests that came meanwhile all at once when it goes on. It is the
// process of this user, named for the test's desktop, that runs on this display.
class LateWindowManager {
public:
    LateWindowManager() {
        const QByteArray desktop = qgetenv("TAMSO_TEST_DESKTOP");
        const std::map<QByteArray, std::string> names{{"openbox", "openbox"}, {"xfce", "xfwm4"},   {"kwin", "kwin_x11"},
                                                      {"mutter", "mutter"},   {"metacity", "metacity"}, {"i3", "i3"},
                                                      {"fluxbox", "fluxbox"}, {"icewm", "icewm"}};
        const auto name = names.find(desktop.isEmpty() ? QByteArray("openbox") : desktop);
        if (name == names.end()) return;
        const std::string display = "DISPLAY=" + qgetenv("DISPLAY").toStdString();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            struct stat owner{};
            if (pid.find_first_not_of("0123456789") != std::string::npos || stat(entry.path().c_str(), &owner) != 0 ||
                owner.st_uid != getuid())
                continue;
            std::string command;
            std::getline(std::ifstream(entry.path() / "comm"), command);
            if (command != name->second) continue;
            std::ifstream environment(entry.path() / "environ");
            for (std::string variable; std::getline(environment, variable, '\0');)
                if (variable == display) pid_ = std::stoi(pid);
        }
    }
    ~LateWindowManager() { hold(false); }
    bool found() const { return pid_ > 0; }
    void hold(bool held) {
        if (pid_ > 0 && held != held_) ::kill(pid_, held ? SIGSTOP : SIGCONT);
        held_ = held;
    }

private:
    pid_t pid_ = 0;
    bool held_ = false;
};

constexpr std::uint32_t rootColour = 0x3366AA;

class RecordingPanelDesktopTest : public testing::RecordingWindowTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
        ASSERT_TRUE(run("xsetroot", {"-solid", "#3366aa"}));
        makeWindow();
    }
    void TearDown() override {
        RecordingWindowTest::TearDown();
        run("xdotool", {"set_desktop", "0"});
        run("xsetroot", {"-solid", "black"});
    }

    RecordingPanel& panel() { return *controller->panel(); }
    xcb_window_t panelWindow() { return static_cast<xcb_window_t>(panel().winId()); }

    bool shownAndSettled() {
        return runEventLoopUntil([&] {
            return panel().isVisible() && panel().windowHandle()->isExposed() && !controller->morph().isRunning() &&
                   panel().geometry() == (controller->isPreview() ? panel().geometry() : controller->compactFrame());
        }, 15000);
    }
    // The panel shown and done gliding wherever the window manager put it (KWin may keep it from
    // the compact frame), and there on the server too.
    bool shownWherePlaced() {
        return runEventLoopUntil([&] {
            return panel().isVisible() && panel().windowHandle()->isExposed() && !controller->morph().isRunning() &&
                   testing::serverOrigin(panel()) == panel().pos();
        }, 15000);
    }
    // Whether the screen shows `colour` at `point` of the panel (window coordinates).
    bool showsAt(QPoint point, std::uint32_t colour) { return screenPixel(x, panel().mapToGlobal(point)) == colour; }

    x11::Connection x;
};

TEST_F(RecordingPanelDesktopTest, TheCompactPanelIsOnEveryWorkspaceOutOfTheTaskListAndTheExportOnTheCurrentOne) {
    ASSERT_TRUE(run("xdotool", {"set_num_desktops", "2"}));
    ASSERT_TRUE(runEventLoopUntil([&] {
        return cardinals(x, x.root(), "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL) == std::vector<std::uint32_t>{2};
    }));
    controller->show();
    ASSERT_TRUE(shownAndSettled());
    EXPECT_EQ(cardinals(x, panelWindow(), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<std::uint32_t>{0xFFFFFFFF});
    const std::vector<std::uint32_t> states = cardinals(x, panelWindow(), "_NET_WM_STATE", XCB_ATOM_ATOM);
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(states.begin(), states.end(), x.atom(state)), states.end()) << state;

    ASSERT_TRUE(run("xdotool", {"set_desktop", "1"}));
    ASSERT_TRUE(runEventLoopUntil([&] {
        return cardinals(x, x.root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL) == std::vector<std::uint32_t>{1};
    }));
    // The window manager hides windows of other workspaces by unmapping their frames.
    EXPECT_TRUE(runEventLoopUntil([&] { return viewable(x, panelWindow()); }, 2000)) << "the panel left with its workspace";

    // The export window opens where the user is, as an ordinary window of that workspace.
    testing::FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(3, 10);
    const Recording recording = testing::makeRecording(scratch / "Here.tamso", options);
    app->workflow()->openExport(recording.url);
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->isPreview() && !controller->morph().isRunning(); }));
    EXPECT_TRUE(runEventLoopUntil([&] {
        return cardinals(x, panelWindow(), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) == std::vector<std::uint32_t>{1};
    })) << "on the current workspace, not on all";
    EXPECT_TRUE(viewable(x, panelWindow()));
    app->workflow()->closeExport();
    EXPECT_TRUE(runEventLoopUntil([&] {
        return cardinals(x, panelWindow(), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) == std::vector<std::uint32_t>{0xFFFFFFFF};
    })) << "the capture panel joins every workspace again";
    run("xdotool", {"set_desktop", "0"});
    run("xdotool", {"set_num_desktops", "1"});
}

// While the content glides on a stage larger than itself, a compositing manager shows the window
// see-through around it, uncut, and the pointer passes there to the windows beneath; at rest the
// window takes the pointer everywhere again.
TEST_F(RecordingPanelDesktopTest, OnAStageThePointerPassesBesideTheContent) {
    CompositingManager compositor;
    ASSERT_TRUE(runEventLoopUntil([&] { return compositingManagerWatch().owner() != 0; }, 20000));
    controller->show();
    ASSERT_TRUE(shownWherePlaced());
    const QRect frame = panel().geometry();
    const QRect content = frame.adjusted(frame.width() / 4, 0, -frame.width() / 4, 0);
    panel().setContentFrame(content);
    const double ratio = panel().devicePixelRatioF();
    const QRect inside =
        QRectF(QPointF(content.topLeft() - frame.topLeft()) * ratio, QSizeF(content.size()) * ratio).toAlignedRect();
    EXPECT_TRUE(runEventLoopUntil([&] { return pointerRegion(x, panelWindow()) == QRegion(inside); }))
        << "the pointer reaches " << pointerRegion(x, panelWindow()).boundingRect().width() << " pixels across";
    EXPECT_FALSE(hasOutline(x, panelWindow()));
    // The compositing manager draws the desktop's own background: as it shows above the window.
    const QPoint beside(frame.width() / 8, frame.height() / 2), middle(frame.width() / 2, frame.height() / 2);
    const std::uint32_t desktop = screenPixel(x, panel().mapToGlobal(QPoint(beside.x(), -20)));
    EXPECT_TRUE(runEventLoopUntil([&] { return showsAt(beside, desktop) && !showsAt(middle, desktop); }))
        << std::hex << screenPixel(x, panel().mapToGlobal(beside)) << " beside the content, " << desktop << " above";

    panel().setContentFrame(std::nullopt);
    const QRect whole(QPoint(), (QSizeF(panel().size()) * ratio).toSize());
    EXPECT_TRUE(runEventLoopUntil([&] { return pointerRegion(x, panelWindow()) == QRegion(whole); }));
    EXPECT_FALSE(hasOutline(x, panelWindow()));
}

TEST_F(RecordingPanelDesktopTest, WithoutACompositingManagerTheWindowIsShapedToItsOutline) {
    ASSERT_EQ(compositingManagerWatch().owner(), 0u) << "the test display starts without a compositing manager";
    controller->show();
    ASSERT_TRUE(shownAndSettled());
    const QSize size = panel().size();
    const int margin = 16;
    // Outside the capsule: the window's corner, and just outside its round left end.
    const QPoint corner(1, 1), besideEnd(margin + 2, margin + 2);
    const QPoint inside(size.width() / 2, size.height() / 2);
    EXPECT_TRUE(runEventLoopUntil([&] { return showsAt(corner, rootColour) && showsAt(besideEnd, rootColour); }))
        << std::hex << screenPixel(x, panel().mapToGlobal(corner)) << " at the corner";
    EXPECT_NE(screenPixel(x, panel().mapToGlobal(inside)), rootColour);

    {
        // A compositing manager that starts now shows the translucent panel as it is: no shape.
        CompositingManager compositor;
        ASSERT_TRUE(runEventLoopUntil([&] { return compositingManagerWatch().owner() != 0; }, 20000));
        EXPECT_TRUE(runEventLoopUntil([&] { return panel().mask().isEmpty(); }));
        EXPECT_TRUE(runEventLoopUntil([&] { return screenPixel(x, panel().mapToGlobal(corner)) != 0; }))
            << "what lies beneath shows through, not black";
        compositor.stop();
        ASSERT_TRUE(runEventLoopUntil([&] { return compositingManagerWatch().owner() == 0; }, 20000));
    }
    EXPECT_TRUE(runEventLoopUntil([&] { return showsAt(corner, rootColour) && showsAt(besideEnd, rootColour); }))
        << "shaped again once the compositing manager has gone";

    // The export window keeps its rounded corners.
    testing::FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(3, 10);
    const Recording recording = testing::makeRecording(scratch / "Corners.tamso", options);
    app->workflow()->openExport(recording.url);
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->isPreview() && !controller->morph().isRunning(); }));
    ASSERT_TRUE(shownAndSettled());
    const QSize exportSize = panel().size();
    for (const QPoint point : {QPoint(1, 1), QPoint(exportSize.width() - 2, 1), QPoint(1, exportSize.height() - 2),
                               QPoint(exportSize.width() - 2, exportSize.height() - 2)})
        EXPECT_TRUE(runEventLoopUntil([&] { return showsAt(point, rootColour); }))
            << point.x() << "," << point.y() << " shows " << std::hex << screenPixel(x, panel().mapToGlobal(point));
    EXPECT_NE(screenPixel(x, panel().mapToGlobal(QPoint(exportSize.width() / 2, 30))), rootColour);
}

TEST_F(RecordingPanelDesktopTest, TheQuickSettingsBubbleShowsTheDesktopAroundItWithAndWithoutACompositingManager) {
    ASSERT_EQ(compositingManagerWatch().owner(), 0u) << "the test display starts without a compositing manager";
    QuickSettingsPopover popover(*app);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect anchor(QPoint(screen.center().x(), screen.bottom() - 80), QSize(30, 30));
    popover.popUp(anchor);
    ASSERT_TRUE(runEventLoopUntil([&] { return popover.windowHandle() && popover.windowHandle()->isExposed(); }));
    const QPoint at = popover.mapToGlobal(QPoint());
    const int arrowX = anchor.center().x() - at.x();
    const int bottom = popover.height() - 3;
    // The corners of the rounded body and the band beside the arrow below it, each with a point
    // just outside the window next to it.
    const std::pair<QPoint, QPoint> beside[] = {
        {{1, 1}, {-4, 1}},
        {{popover.width() - 2, 1}, {popover.width() + 3, 1}},
        {{arrowX - 30, bottom}, {arrowX - 30, popover.height() + 1}},
        {{arrowX + 30, bottom}, {arrowX + 30, popover.height() + 1}},
    };
    const auto shown = [&](QPoint point) { return screenPixel(x, popover.mapToGlobal(point)); };
    const auto showsTheDesktop = [&](const std::pair<QPoint, QPoint>& points, std::uint32_t desktop) {
        return runEventLoopUntil([&] { return shown(points.first) == desktop && shown(points.second) == desktop; });
    };
    for (const auto& points : beside)
        EXPECT_TRUE(showsTheDesktop(points, rootColour))
            << points.first.x() << "," << points.first.y() << " shows " << std::hex << shown(points.first);
    EXPECT_NE(shown(QPoint(popover.width() / 2, popover.height() / 2)), rootColour);
    EXPECT_NE(shown(QPoint(arrowX, bottom)), rootColour) << "the arrow itself";

    // Translucent under a compositing manager, which paints the desktop its own way.
    CompositingManager compositor;
    ASSERT_TRUE(runEventLoopUntil([&] { return compositingManagerWatch().owner() != 0; }, 20000));
    EXPECT_TRUE(runEventLoopUntil([&] { return popover.mask().isEmpty(); }));
    ASSERT_TRUE(runEventLoopUntil([&] { return shown(beside[0].second) != rootColour; })) << "it painted";
    for (const auto& points : beside)
        EXPECT_TRUE(showsTheDesktop(points, shown(points.second)))
            << points.first.x() << "," << points.first.y() << " shows " << std::hex << shown(points.first) << " beside "
            << shown(points.second);
    popover.hide();
    compositor.stop();
    ASSERT_TRUE(runEventLoopUntil([&] { return compositingManagerWatch().owner() == 0; }, 20000));
}

// Closing the export window on a busy machine: the window manager confirms the glide's sizes late
// and in bursts, and the application itself is held up between the steps. The capture panel
// always comes back at its own size, on the server as in the toolkit.
TEST_F(RecordingPanelDesktopTest, TheCapturePanelComesBackAtItsOwnSizeWhenTheWindowManagerAnswersLate) {
    CompositingManager compositor;
    ASSERT_TRUE(runEventLoopUntil([&] { return compositingManagerWatch().owner() != 0; }, 20000));
    LateWindowManager windowManager;
    ASSERT_TRUE(windowManager.found()) << "no window manager of this display";
    const Recording recording = fullScreenRecording(scratch / "Large.tamso");
    controller->show();
    ASSERT_TRUE(shownAndSettled());

    const auto serverHas = [&](const QRect& frame) {
        const std::optional<QRect> server = testing::serverGeometry(panel());
        const QRect pixels = testing::rootPixels(frame);
        return server && server->topLeft() == pixels.topLeft() && std::abs(server->width() - pixels.width()) <= 1 &&
               std::abs(server->height() - pixels.height()) <= 1;
    };
    std::mt19937 random(38);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        app->workflow()->openExport(recording.url);
        ASSERT_TRUE(runEventLoopUntil([&] {
            return controller->isPreview() && !controller->morph().isRunning() &&
                   serverHas(controller->exportFrame(recording)) && panel().minimumSize() != QSize(0, 0);
        }, 15000)) << "morphing " << controller->morph().isRunning() << ", at "
                     << ::testing::PrintToString(panel().geometry()) << ", on the server at "
                     << ::testing::PrintToString(testing::serverGeometry(panel())) << ", minimum "
                     << panel().minimumSize().width() << "×" << panel().minimumSize().height() << ", instead of "
                     << ::testing::PrintToString(controller->exportFrame(recording));
        // Some rounds close as the export window's constraints are still on their way.
        if (round % 3 == 2) runEventLoopUntil([] { return false; }, 20);
        app->workflow()->closeExport();
        // Until the glide ends: the window manager stops and goes on at random, and the
        // application's own turns come late.
        QElapsedTimer gliding;
        gliding.start();
        runEventLoopUntil([&] {
            windowManager.hold(std::uniform_int_distribution(0, 2)(random) != 0);
            const auto busy = std::chrono::milliseconds(std::uniform_int_distribution(0, 40)(random));
            const auto until = std::chrono::steady_clock::now() + busy;
            while (std::chrono::steady_clock::now() < until) {
            }
            return gliding.elapsed() > 200 && !controller->morph().isRunning();
        }, 15000);
        windowManager.hold(false);
        const QRect compact = controller->compactFrame();
        ASSERT_EQ(compact.size(), controller->captureSize().toSize());
        EXPECT_TRUE(runEventLoopUntil([&] {
            return !controller->morph().isRunning() && panel().geometry() == compact && serverHas(compact);
        }, 5000)) << "the panel at " << ::testing::PrintToString(panel().geometry()) << ", on the server at "
                  << ::testing::PrintToString(testing::serverGeometry(panel())) << ", instead of "
                  << ::testing::PrintToString(testing::rootPixels(compact));
        // And it stays there once the window manager has said all it had to say.
        runEventLoopUntil([] { return false; }, 300);
        EXPECT_TRUE(serverHas(compact) && panel().geometry() == compact)
            << ::testing::PrintToString(testing::serverGeometry(panel()));
        if (HasFailure()) break;
    }
}

// Without a compositing manager the window's see-through parts would show black: closing the
// export window shows, while the window glides back to the capture panel, only what the window
// draws and the desktop around its outline, never a black area.
TEST_F(RecordingPanelDesktopTest, WithoutACompositingManagerClosingTheExportWindowShowsNoBlackArea) {
    ASSERT_EQ(compositingManagerWatch().owner(), 0u) << "the test display starts without a compositing manager";
    const Recording recording = fullScreenRecording(scratch / "Large.tamso");
    controller->show();
    ASSERT_TRUE(shownAndSettled());
    app->workflow()->openExport(recording.url);
    ASSERT_TRUE(runEventLoopUntil([&] { return controller->isPreview() && !controller->morph().isRunning(); }));
    ASSERT_TRUE(shownAndSettled());
    runEventLoopUntil([] { return false; }, 500);

    app->workflow()->closeExport();
    // What the screen shows across the middle of the window, wherever the server has it, at every
    // turn until the glide is over.
    int looks = 0, black = 0;
    std::string seen;
    QElapsedTimer since;
    since.start();
    runEventLoopUntil([&] {
        if (const std::optional<QRect> server = testing::serverGeometry(panel())) {
            ++looks;
            for (int part = 1; part < 8; ++part) {
                const QPoint pixel(server->x() + server->width() * part / 8, server->y() + server->height() / 2);
                const std::uint32_t colour = screenPixel(x, testing::globalPoint(pixel));
                if (colour == 0) {
                    ++black;
                    seen += std::to_string(since.elapsed()) + " ms " + std::to_string(server->width()) + "×" +
                            std::to_string(server->height()) + " part " + std::to_string(part) + "; ";
                }
            }
        }
        return since.elapsed() > 300 && !controller->morph().isRunning();
    }, 15000);
    EXPECT_GT(looks, 3);
    EXPECT_EQ(black, 0) << seen.substr(0, 200) << " … " << seen.substr(seen.size() > 300 ? seen.size() - 300 : 0);
}

}  // namespace
}  // namespace tamso
