// The main menu's commands on a real X server with a window manager: Hide against another
// application's window (an xterm), and the window keys and Settings… on the settings window.
#include "Tamso/Capture/tests/X11TestSupport.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Launch/MainMenu.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "Tamso/Shell/tests/ShellTestSupport.h"

#include "EventLoop.h"

#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::runEventLoopUntil;

// The ICCCM state of the other application's window: "Normal" or "Iconic".
QString windowState(const QString& title) {
    // Each step returns an empty string on timeout or when nothing matches, so a polling caller
    // keeps waiting rather than seeing a wrong state.
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
    if (!search.waitForFinished(10000)) return {};
    // Only the first window id that xdotool prints is used, so the title should match a single
    // window.
    const QString id = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    if (id.isEmpty()) return {};
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")});
    if (!xprop.waitForFinished(10000)) return {};
    const QString state = QString::fromUtf8(xprop.readAllStandardOutput());
    // Anything other than Iconic or Normal, such as a missing WM_STATE, gives an empty string.
    if (state.contains(QStringLiteral("Iconic"))) return QStringLiteral("Iconic");
    if (state.contains(QStringLiteral("Normal"))) return QStringLiteral("Normal");
    return {};
}

// Whether the window manager lists the other application's window among its clients, which is
// where Hide Others looks for windows; it may publish the list after the window's state.
bool isListedClient(const QString& title) {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
    if (!search.waitForFinished(10000)) return false;
    bool ok = false;
    // xdotool prints the id in decimal; a failed parse means no window was found.
    const unsigned id = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed().toUInt(&ok);
    if (!ok) return false;
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    if (!xprop.waitForFinished(10000)) return false;
    // xprop prints client ids in hex with a 0x prefix, so the decimal id is converted to match:
    // 20971522 becomes "0x1400002".
    return QString::fromUtf8(xprop.readAllStandardOutput()).contains(QStringLiteral("0x") + QString::number(id, 16));
}

TEST(MainMenuX11Test, HideOthersMinimisesOtherApplicationsAndShowAllBringsEverythingBack) {
    // Without a display there is no server to talk to, so the test is skipped rather than failed.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    QTemporaryDir folder;
    // The updater's settings live in an INI file inside the temporary folder, which goes away with
    // the folder.
    UpdaterManager updater(std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat),
                           uplift::UpdaterConfiguration{});
    // No Settings callback is given, because this test never triggers Settings….
    MainMenu menu(updater, nullptr);

    const QString title = QStringLiteral("main-menu-test-xterm");
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-title"), title});
    ASSERT_TRUE(xterm.waitForStarted(10000));
    QWidget own;
    own.setWindowTitle(QStringLiteral("Tamso test window"));
    own.resize(200, 100);
    own.show();
    // Hide Others must only run once the xterm is mapped and listed; otherwise it could miss the
    // window and the Iconic check would time out.
    ASSERT_TRUE(runEventLoopUntil([&] { return windowState(title) == QStringLiteral("Normal"); }, 30000));
    ASSERT_TRUE(runEventLoopUntil([&] { return isListedClient(title); }, 30000));

    menu.action(QStringLiteral("Hide Others"))->trigger();
    EXPECT_TRUE(runEventLoopUntil([&] { return windowState(title) == QStringLiteral("Iconic"); }, 30000));
    // Hide Others must leave Tamso's own window alone.
    EXPECT_TRUE(own.isVisible());

    menu.action(QStringLiteral("Hide Tamso"))->trigger();
    // Hiding Tamso's own widget takes effect at once, so it is checked without waiting.
    EXPECT_FALSE(own.isVisible());

    menu.action(QStringLiteral("Show All"))->trigger();
    EXPECT_TRUE(own.isVisible());
    // The xterm is restored by the window manager, so its state is polled.
    EXPECT_TRUE(runEventLoopUntil([&] { return windowState(title) == QStringLiteral("Normal"); }, 30000));

    // The xterm is killed so it does not outlive the test.
    xterm.kill();
    xterm.waitForFinished(10000);
}

// Counts visible top-level widgets titled "Tamso Settings", showing that closing left no copy on
// screen.
int visibleSettingsWindows() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == "Tamso Settings") ++count;
    return count;
}

TEST(MainMenuX11Test, CtrlWClosesTheSettingsWindowCtrlMLeavesItAndSettingsBringsItBack) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    testing::SettingsFile settings;
    AppController app(std::make_shared<AppPreferences>(settings.open()), nullptr, nullptr);
    QTemporaryDir folder;
    UpdaterManager updater(std::make_shared<QSettings>(folder.filePath("updates.ini"), QSettings::IniFormat),
                           uplift::UpdaterConfiguration{});
    // Settings… opens the window on the General tab through the controller.
    MainMenu menu(updater, [&app] { SettingsWindowController::show(app, SettingsTab::general); });
    auto open = [&app]() -> QWidget& {
        // Pending deferred deletes are processed so a window closed earlier is destroyed before a
        // new one is shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // std::nullopt opens the window without choosing a tab.
        SettingsWindowController::show(app, std::nullopt);
        QWidget& window = *SettingsWindowController::current()->window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window;
    };

    QWidget& window = open();
    // The window must be active for the keys xdotool sends to reach it.
    ASSERT_TRUE(runEventLoopUntil([&] { return window.isActiveWindow(); }));
    // Ctrl+M does not minimise a window without a minimise button: it stays active, and the
    // Ctrl+W that follows reaches it and closes it.
    testing::shell("xdotool key ctrl+m");
    testing::shell("xdotool key ctrl+w");
    // The controller drops its current window once Ctrl+W has closed it.
    ASSERT_TRUE(runEventLoopUntil([] { return SettingsWindowController::current() == nullptr; }));
    EXPECT_EQ(visibleSettingsWindows(), 0);

    // The window manager minimises it all the same; Settings… brings it back.
    QWidget& again = open();
    ASSERT_TRUE(runEventLoopUntil([&] { return again.isActiveWindow(); }));
    // The window id is handed to xdotool, and --sync makes it wait until the window manager has
    // acted.
    testing::shell("xdotool windowminimize --sync " + std::to_string(again.winId()));
    ASSERT_TRUE(runEventLoopUntil([&] { return again.isMinimized(); }));
    menu.action(QStringLiteral("Settings…"))->trigger();
    // Settings… must both restore the minimised window and activate it.
    EXPECT_TRUE(runEventLoopUntil([&] { return !again.isMinimized() && again.isActiveWindow(); }));

    // The window is closed and its deferred deletion is processed before app, updater and menu go
    // out of scope.
    SettingsWindowController::current()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tamso
