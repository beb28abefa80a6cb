// Tamso's windows coming to the user, on real window managers: the export window shown from the
// tray while the user works on another workspace, the settings window opened from the export
// window and raised from the task bar, and each window Tamso shows again after the user has
// worked in another application's window. Focus-stealing prevention and workspaces are the
// window manager's own, so these run on several.
#include "Tamso/Capture/tests/X11TestSupport.h"
#include "Tamso/Platform/WindowManager.h"
#include "Tamso/Platform/XConnection.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/QuickSettingsPopover.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "Tamso/TestSupport/Desktop.h"
#include "Tamso/TestSupport/DesktopScale.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QCursor>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace tamso {
namespace {

using testing::TemporaryDirectory;
using tamso::testing::runEventLoopUntil;

bool run(const QString& program, const QStringList& arguments) { return QProcess::execute(program, arguments) == 0; }

bool isI3() { return testing::testDesktop() == "i3"; }

// What the X server and the window manager say about windows, from a connection of the test's own.
class Desktop {
public:
    std::vector<std::uint32_t> cardinals(xcb_window_t window, const char* name, xcb_atom_t type) const {
        auto reply = x11::adopt(xcb_get_property_reply(
            x.get(), xcb_get_property(x.get(), 0, window, x.atom(name), type, 0, 1024), nullptr));
        if (!reply || reply->format != 32) return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }
    std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* name, xcb_atom_t type) const {
        const std::vector<std::uint32_t> values = cardinals(window, name, type);
        return values.empty() ? std::nullopt : std::optional(values.front());
    }

    std::uint32_t workspaceCount() const {
        return cardinal(x.root(), "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL).value_or(1);
    }
    std::optional<std::uint32_t> currentWorkspace() const {
        return cardinal(x.root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
    }
    std::optional<std::uint32_t> workspaceOf(xcb_window_t window) const {
        return cardinal(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    }
    // A workspace by its name where the window manager names them: i3 numbers only the workspaces
    // that exist, so a workspace's number changes when one before it goes.
    std::string workspaceName(std::optional<std::uint32_t> workspace) const {
        if (!workspace) return "none";
        const xcb_atom_t property = x.atom("_NET_DESKTOP_NAMES");
        auto reply = x11::adopt(xcb_get_property_reply(
            x.get(), xcb_get_property(x.get(), 0, x.root(), property, x.atom("UTF8_STRING"), 0, 1024), nullptr));
        std::vector<std::string> names;
        if (reply) {
            const char* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
            const int length = xcb_get_property_value_length(reply.get());
            for (int start = 0; start < length;) {
                names.emplace_back(text + start);
                start += static_cast<int>(names.back().size()) + 1;
            }
        }
        if (*workspace < names.size() && !names[*workspace].empty()) return names[*workspace];
        return "#" + std::to_string(*workspace);
    }

    xcb_window_t activeWindow() const { return cardinal(x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value_or(0); }

    bool viewable(xcb_window_t window) const {
        auto attributes =
            x11::adopt(xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Whether `upper` is stacked above `lower` on the screen: their frames among the root's
    // children, which the server lists from the bottom up.
    bool isAbove(xcb_window_t upper, xcb_window_t lower) const {
        const std::vector<xcb_window_t> order = stacking();
        const auto at = [&](xcb_window_t window) {
            return std::find(order.begin(), order.end(), topLevelOf(window)) - order.begin();
        };
        return at(upper) > at(lower);
    }

    // Whether `window` is where the user is: mapped on the current workspace, holding the focus,
    // in front of `other`.
    ::testing::AssertionResult inFrontOf(xcb_window_t window, xcb_window_t other) const {
        std::ostringstream state;
        state << "window 0x" << std::hex << window << ": viewable " << viewable(window) << ", workspace "
              << workspaceOf(window).value_or(0xEEEEEEEE) << " of current " << currentWorkspace().value_or(0xEEEEEEEE)
              << ", active window 0x" << activeWindow() << ", above 0x" << other << " " << isAbove(window, other);
        const std::optional<std::uint32_t> workspace = workspaceOf(window);
        const bool onCurrent = workspace && (*workspace == 0xFFFFFFFF || workspace == currentWorkspace());
        if (viewable(window) && onCurrent && activeWindow() == window && isAbove(window, other))
            return ::testing::AssertionSuccess() << state.str();
        return ::testing::AssertionFailure() << state.str();
    }

    // What a task bar asks when the user clicks a window's entry: activation from a pager, at the
    // time of the click.
    void activateFromTaskBar(xcb_window_t window) const {
        x11::askWindowManager(x.get(), window, x.atom("_NET_ACTIVE_WINDOW"), {2, x11::serverTime(), activeWindow()});
        xcb_flush(x.get());
    }

    x11::Connection x;

private:
    std::vector<xcb_window_t> stacking() const {
        auto tree = x11::adopt(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr));
        if (!tree) return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return {children, children + xcb_query_tree_children_length(tree.get())};
    }
    // The child of the root that holds `window`: the window manager's frame around it, or itself.
    xcb_window_t topLevelOf(xcb_window_t window) const {
        for (;;) {
            auto tree = x11::adopt(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
            if (!tree || tree->parent == x.root() || tree->parent == XCB_WINDOW_NONE) return window;
            window = tree->parent;
        }
    }
};

// Whether a mouse button went up in `window`.
class ReleaseWatch : public QObject {
public:
    explicit ReleaseWatch(QWindow& window) { window.installEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) seen = true;
        return false;
    }
};

class WindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
        app = testing::makeAppController(scratch / "settings.ini");
        // The tray's "show the panel", "Settings…" and "show the export" reach the windows as they
        // do in the application.
        const auto showWindow = [this] {
            if (controller) controller->show();
        };
        menu = std::make_unique<TamsoMenuController>(
            *app, showWindow, [this] { SettingsWindowController::show(*app, SettingsTab::general); }, showWindow);
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        controller = std::make_unique<RecordingWindowController>(*app, *menu);
    }
    void TearDown() override {
        if (SettingsWindowController* settings = SettingsWindowController::current()) settings->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (controller) controller->close();
        controller.reset();
    }

    xcb_window_t panelWindow() const { return static_cast<xcb_window_t>(controller->panel()->winId()); }
    // Shows the capture panel, as at launch, and waits until it is on screen and still.
    void showPanel() {
        controller->show();
        ASSERT_TRUE(
            runEventLoopUntil([&] { return desktop.viewable(panelWindow()) && !controller->morph().isRunning(); }));
    }

    // The export of a recording, in the window that was the capture panel until then, as after a
    // recording.
    void openExport() {
        ASSERT_NO_FATAL_FAILURE(showPanel());
        testing::FixtureOptions options;
        options.frameTimes = testing::uniformFrameTimes(3, 10);
        const Recording recording = testing::makeRecording(scratch / "Here.tamso", options);
        app->workflow()->openExport(recording.url);
        ASSERT_TRUE(runEventLoopUntil([&] {
            return controller->isPreview() && !controller->morph().isRunning() && desktop.viewable(panelWindow()) &&
                   desktop.activeWindow() == panelWindow();
        })) << "the export window did not open in front";
    }

    // Makes a second workspace if the window manager has only one, and goes to it as the user
    // does: i3 makes a workspace when the user goes to it.
    void goToAnotherWorkspace() {
        const std::uint32_t from = desktop.currentWorkspace().value_or(0);
        if (isI3()) {
            ASSERT_TRUE(run("i3-msg", {"-q", "workspace", "number", "2"}));
        } else {
            if (desktop.workspaceCount() < 2) {
                ASSERT_TRUE(run("wmctrl", {"-n", "2"}));
            }
            ASSERT_TRUE(runEventLoopUntil([&] { return desktop.workspaceCount() >= 2; }));
            ASSERT_TRUE(run("wmctrl", {"-s", from == 0 ? "1" : "0"}));
        }
        ASSERT_TRUE(runEventLoopUntil([&] { return desktop.currentWorkspace() && desktop.currentWorkspace() != from; }))
            << "the window manager did not change workspace";
    }

    // The user clicks into `xterm` and types in it: the window of the user's work, which window
    // managers that prevent focus stealing protect.
    void workIn(const testing::Xterm& xterm) {
        const std::string id = std::to_string(xterm.window());
        testing::shell("xdotool mousemove --window " + id + " 40 40 click 1 type --delay 20 work");
        ASSERT_TRUE(runEventLoopUntil([&] { return desktop.activeWindow() == xterm.window(); }))
            << "the xterm did not take the focus";
    }

    Desktop desktop;
    TemporaryDirectory scratch;
    std::unique_ptr<AppController> app;
    std::unique_ptr<TamsoMenuController> menu;
    std::unique_ptr<RecordingWindowController> controller;
};

// The export window left open on one workspace, the user on another working in a window there:
// the tray's "show the export" brings the export window to the user's workspace, in front and
// active, and leaves the user where they are. On i3, where each output shows a workspace of its
// own, the user's workspace is the focused one.
TEST_F(WindowActivationTest, ShowingTheExportBringsItToTheCurrentWorkspaceInFront) {
    ASSERT_NO_FATAL_FAILURE(openExport());
    ASSERT_NO_FATAL_FAILURE(goToAnotherWorkspace());
    const std::string here = desktop.workspaceName(desktop.currentWorkspace());
    ASSERT_NE(desktop.workspaceName(desktop.workspaceOf(panelWindow())), here);
    const testing::Xterm xterm("activation-work", "60x10+100+100");
    ASSERT_NO_FATAL_FAILURE(workIn(xterm));

    menu->openExport();
    EXPECT_TRUE(runEventLoopUntil([&] { return bool(desktop.inFrontOf(panelWindow(), xterm.window())); }, 10000))
        << desktop.inFrontOf(panelWindow(), xterm.window()).message();
    EXPECT_EQ(desktop.workspaceName(desktop.currentWorkspace()), here) << "the user was taken to another workspace";
    EXPECT_EQ(desktop.workspaceName(desktop.workspaceOf(panelWindow())), here);
}

// "Open Settings…" in the export window's quick settings opens the settings window in front of the
// export window; after the user has clicked back into the export window, the task bar's
// activation brings the settings window forward again.
TEST_F(WindowActivationTest, SettingsOpenedFromTheExportWindowComesInFrontOfItAndBackFromTheTaskBar) {
    ASSERT_NO_FATAL_FAILURE(openExport());
    ExportView* view = controller->surface()->exportView();
    ASSERT_NE(view, nullptr);
    view->setShowsExportSettings(true);
    ASSERT_TRUE(runEventLoopUntil([&] {
        return view->quickSettings() && view->quickSettings()->isVisible() &&
               view->quickSettings()->windowHandle()->isExposed();
    }));
    QPushButton* openSettings = view->quickSettings()->openSettingsButton();
    ASSERT_TRUE(run("xdotool", testing::mousemoveTo(openSettings->mapToGlobal(openSettings->rect().center())) +
                                   QStringList{"click", "1"}));
    ASSERT_TRUE(runEventLoopUntil([&] { return SettingsWindowController::current() != nullptr; }));
    QWidget* settings = SettingsWindowController::current()->window();
    const auto settingsWindow = [&] { return static_cast<xcb_window_t>(settings->winId()); };
    EXPECT_TRUE(runEventLoopUntil([&] { return bool(desktop.inFrontOf(settingsWindow(), panelWindow())); }, 10000))
        << desktop.inFrontOf(settingsWindow(), panelWindow()).message();

    // The user clicks into the export window, then on the settings window's task-bar entry.
    const QRegion uncovered = QRegion(controller->panel()->geometry()) - QRegion(settings->frameGeometry());
    ASSERT_FALSE(uncovered.isEmpty());
    const QRect largest = *std::max_element(uncovered.begin(), uncovered.end(), [](const QRect& a, const QRect& b) {
        return a.width() * a.height() < b.width() * b.height();
    });
    const QPoint inExport = largest.center();
    // Tamso answers a click into a window that is not its focus window by asking for the focus
    // itself: the click is done once Tamso has seen it.
    ReleaseWatch released(*controller->panel()->windowHandle());
    ASSERT_TRUE(run("xdotool", testing::mousemoveTo(inExport) + QStringList{"click", "1"}));
    ASSERT_TRUE(runEventLoopUntil([&] { return released.seen && desktop.activeWindow() == panelWindow(); }))
        << "the click did not reach the export window";
    desktop.activateFromTaskBar(settingsWindow());
    EXPECT_TRUE(runEventLoopUntil([&] { return bool(desktop.inFrontOf(settingsWindow(), panelWindow())); }, 10000))
        << desktop.inFrontOf(settingsWindow(), panelWindow()).message();
}

// After the user has worked in another application's window, each window Tamso shows at the
// user's word from the tray (which may bring no time of the click with it) comes in front of it
// with the keyboard: the settings window opened anew and shown again, the capture panel shown
// again.
TEST_F(WindowActivationTest, AWindowShownAgainComesInFrontOfTheWindowTheUserWorksIn) {
    ASSERT_NO_FATAL_FAILURE(showPanel());
    const auto settingsWindow = [] {
        SettingsWindowController* settings = SettingsWindowController::current();
        return settings ? static_cast<xcb_window_t>(settings->window()->winId()) : xcb_window_t(0);
    };
    struct Case {
        const char* name;
        std::function<void()> show;
        std::function<xcb_window_t()> window;
    };
    const Case cases[] = {
        {"settings opened", [&] { menu->openSettings(); }, settingsWindow},
        {"settings shown again", [&] { SettingsWindowController::show(*app, SettingsTab::export_); }, settingsWindow},
        {"capture panel shown again", [&] {
             controller->hide();
             menu->openPanel();
         }, [&] { return panelWindow(); }},
    };
    const testing::Xterm xterm("activation-work", "60x10+100+100");
    for (const Case& shown : cases) {
        SCOPED_TRACE(shown.name);
        ASSERT_NO_FATAL_FAILURE(workIn(xterm));
        shown.show();
        EXPECT_TRUE(runEventLoopUntil([&] { return bool(desktop.inFrontOf(shown.window(), xterm.window())); }, 10000))
            << desktop.inFrontOf(shown.window(), xterm.window()).message();
    }
}

}  // namespace
}  // namespace tamso
