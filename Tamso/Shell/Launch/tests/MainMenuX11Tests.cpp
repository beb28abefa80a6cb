// The main menu's Hide commands on a real X server with a window manager, against another
// application's window (an xterm).
#include "Tamso/Shell/MainMenu.h"
#include "Tamso/Shell/UpdaterManager.h"

#include "EventLoop.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::runEventLoopUntil;

// The ICCCM state of the other application's window: "Normal" or "Iconic".
QString windowState(const QString& title) {
    // xdotool may list several matching windows; only the first id is used.
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
    // An empty result covers a timeout or no window yet, so callers simply poll again.
    if (!search.waitForFinished(10000)) return {};
    const QString id = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    if (id.isEmpty()) return {};
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")});
    if (!xprop.waitForFinished(10000)) return {};
    const QString state = QString::fromUtf8(xprop.readAllStandardOutput());
    // Iconic is tested first, since only one of the two words is expected in WM_STATE.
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
    // xdotool prints the id in decimal, but xprop lists clients in hex with a 0x prefix, so the id
    // is converted before the search.
    const unsigned id = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed().toUInt(&ok);
    if (!ok) return false;
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    if (!xprop.waitForFinished(10000)) return false;
    return QString::fromUtf8(xprop.readAllStandardOutput()).contains(QStringLiteral("0x") + QString::number(id, 16));
}

TEST(MainMenuX11Test, HideOthersMinimisesOtherApplicationsAndShowAllBringsEverythingBack) {
    // Skipped without an X server rather than failing.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    QTemporaryDir folder;
    UpdaterManager updater(std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat),
                           uplift::UpdaterConfiguration{});
    // No settings callback is needed for the Hide commands.
    MainMenu menu(updater, nullptr);

    const QString title = QStringLiteral("main-menu-test-xterm");
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-title"), title});
    ASSERT_TRUE(xterm.waitForStarted(10000));
    QWidget own;
    own.setWindowTitle(QStringLiteral("Tamso test window"));
    own.resize(200, 100);
    own.show();
    // Hide Others is sent only once the xterm is mapped and the window manager lists it, since the
    // client list may come later than the state.
    ASSERT_TRUE(runEventLoopUntil([&] { return windowState(title) == QStringLiteral("Normal"); }, 30000));
    ASSERT_TRUE(runEventLoopUntil([&] { return isListedClient(title); }, 30000));

    menu.action(QStringLiteral("Hide Others"))->trigger();
    EXPECT_TRUE(runEventLoopUntil([&] { return windowState(title) == QStringLiteral("Iconic"); }, 30000));
    // Hide Others leaves Tamso's own window shown.
    EXPECT_TRUE(own.isVisible());

    menu.action(QStringLiteral("Hide Tamso"))->trigger();
    // Hide Tamso hides own at once, so no waiting is needed here.
    EXPECT_FALSE(own.isVisible());

    menu.action(QStringLiteral("Show All"))->trigger();
    EXPECT_TRUE(own.isVisible());
    // Show All brings back both own and the minimised xterm, whose state changes asynchronously.
    EXPECT_TRUE(runEventLoopUntil([&] { return windowState(title) == QStringLiteral("Normal"); }, 30000));

    // The xterm is killed and reaped so it does not outlive the test.
    xterm.kill();
    xterm.waitForFinished(10000);
}

}  // namespace
}  // namespace tamso
