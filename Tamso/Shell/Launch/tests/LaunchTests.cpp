// The main menu's commands and the single-instance reopen, without a display.
#include "Tamso/Shell/Launch/SingleInstance.h"
#include "Tamso/Shell/MainMenu.h"
#include "Tamso/Shell/Termination.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "Uplift/UpdaterSettings.h"
#include "Uplift/tests/LoopbackHttpServer.h"

#include "EventLoop.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

namespace tamso {
namespace {

using testing::runEventLoopUntil;

// Members are built in declaration order: folder exists before settings opens a file in it, and
// updater exists before menu is given it. They are destroyed in reverse, so menu goes first.
class MainMenuTest : public ::testing::Test {
protected:
    MainMenuTest()
        : settings(std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat)),
          updater(settings, uplift::UpdaterConfiguration{}),
          menu(updater, [this] { ++settingsShown; }) {}

    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings;
    UpdaterManager updater;
    int settingsShown = 0;
    MainMenu menu;
};

TEST_F(MainMenuTest, EditCommandsReachTheFocusedField) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(QStringLiteral("recording"));
    layout->addWidget(field);
    window.show();
    field->setFocus();
    QApplication::setActiveWindow(&window);
    // Focus arrives through events, so the loop runs until the field really holds it before the
    // menu's commands are sent.
    ASSERT_TRUE(runEventLoopUntil([&] { return QApplication::focusWidget() == field; }));

    menu.action(QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("recording"));
    menu.action(QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(field->text(), QString());
    // After Cut the clipboard holds "recording", so two pastes into the emptied field give it
    // twice.
    menu.action(QStringLiteral("Paste"))->trigger();
    menu.action(QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("recordingrecording"));
    // Undo takes back only the last paste.
    menu.action(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("recording"));
    menu.action(QStringLiteral("Redo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("recordingrecording"));
}

// The menu bar is checked only after show, since the test expects the menu to reach a window by
// the time it is shown.
TEST_F(MainMenuTest, WindowsGetTheCommandsAndOnlyDecoratedOnesAMenuBar) {
    // A decorated window with a layout (the settings window) shows the three menus.
    QWidget decorated;
    new QVBoxLayout(&decorated);
    decorated.show();
    ASSERT_TRUE(decorated.layout()->menuBar());
    auto* bar = qobject_cast<QMenuBar*>(decorated.layout()->menuBar());
    ASSERT_TRUE(bar);
    QStringList titles;
    for (QAction* item : bar->actions()) titles << item->text();
    EXPECT_EQ(titles, (QStringList{"Tamso", "Edit", "Window"}));
    // Quit Tamso is among the window's actions, so its shortcut works while that window has focus.
    EXPECT_TRUE(decorated.actions().contains(menu.action(QStringLiteral("Quit Tamso"))));

    // A frameless panel gets the commands but no bar, and its own Close command keeps its keys.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    new QVBoxLayout(&panel);
    auto* ownClose = new QAction(&panel);
    ownClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // With this action in place, the menu's Close is not added to the panel, so Ctrl+W has one
    // owner.
    panel.addAction(ownClose);
    panel.show();
    EXPECT_FALSE(panel.layout()->menuBar());
    EXPECT_TRUE(panel.actions().contains(menu.action(QStringLiteral("Settings…"))));
    EXPECT_FALSE(panel.actions().contains(menu.action(QStringLiteral("Close"))));
    QApplication::processEvents();
}

TEST_F(MainMenuTest, SettingsOpensThroughTheDelegateAndQuitAsksIt) {
    menu.action(QStringLiteral("Settings…"))->trigger();
    EXPECT_EQ(settingsShown, 1);

    int asked = 0;
    // The hook answers whether quitting may go ahead. It is cleared right after so that later
    // tests are not affected.
    setShouldTerminate([&] {
        ++asked;
        return false;  // a capture runs: the delegate quits later by itself
    });
    menu.action(QStringLiteral("Quit Tamso"))->trigger();
    setShouldTerminate({});
    // Quit asked the hook exactly once, and false kept the application running.
    EXPECT_EQ(asked, 1);
}

TEST_F(MainMenuTest, CheckForUpdatesFollowsWhetherACheckCanStart) {
    QAction* item = menu.action(QStringLiteral("Check for Updates…"));
    // The action stays disabled until startUpdater has run.
    EXPECT_FALSE(item->isEnabled()) << "no check can start before the updater does";

    // A feed that never answers holds the check open.
    uplift::testing::LoopbackHttpServer server;
    // The server never answers this path, so the check stays in the checking stage until it is
    // cancelled.
    server.setStalling(QStringLiteral("/feed.json"));
    // These settings are written before startUpdater is called.
    settings->setValue(uplift::UpdaterSettings::automaticChecksKey, false);
    settings->setValue(uplift::UpdaterSettings::feedURLKey, server.url(QStringLiteral("/feed.json")).toString());
    settings->setValue(uplift::UpdaterSettings::publicKeyKey, QString::fromLatin1(QByteArray(32, '\0').toBase64()));
    updater.startUpdater();
    EXPECT_TRUE(item->isEnabled());

    item->trigger();
    // While a check runs the action is disabled, so a second one cannot start.
    EXPECT_FALSE(item->isEnabled()) << "one check at a time";
    const auto window = [&] { return updater.controller()->userDriver().window(); };
    ASSERT_TRUE(runEventLoopUntil([&] { return window() && window()->stage() == uplift::UpdateWindow::Stage::checking; }));
    // Pressing Cancel in the update window ends the stalled check, and the action is enabled
    // again.
    for (QPushButton* button : window()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Cancel")) button->click();
    EXPECT_TRUE(runEventLoopUntil([&] { return item->isEnabled(); }));
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        previous = qgetenv("XDG_RUNTIME_DIR");
        // QStandardPaths expects a runtime folder that only its owner can use, so the temporary
        // folder is narrowed to the owner.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    // The previous value is put back so other tests see the environment they started with.
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", previous); }

    QTemporaryDir runtime;
    QByteArray previous;
};

TEST_F(SingleInstanceTest, ASecondStartAsksTheRunningInstanceToReopen) {
    SingleInstance running(QStringLiteral("tamso-test"));
    ASSERT_TRUE(running.claim());
    int reopened = 0;
    QObject::connect(&running, &SingleInstance::reopenRequested, [&] { ++reopened; });

    // The second start runs on a thread of its own, as another process would, while this one's
    // event loop answers.
    bool secondIsRunning = true;
    // secondIsRunning starts true, so the false checked below can only come from the second claim.
    std::thread second([&] { secondIsRunning = SingleInstance(QStringLiteral("tamso-test")).claim(); });
    // The long timeout leaves room for the second claim's retries while this loop delivers its
    // message.
    EXPECT_TRUE(runEventLoopUntil([&] { return reopened == 1; }, 20000));
    second.join();
    EXPECT_FALSE(secondIsRunning);

    // Another display is another instance.
    EXPECT_TRUE(SingleInstance(QStringLiteral("tamso-other")).claim());
}

TEST_F(SingleInstanceTest, TheLockOfAnInstanceThatDiedIsTakenOver) {
    // A crashed instance leaves its lock (naming a process that is gone) and its socket file.
    QFile lock(QDir(runtime.path()).filePath(QStringLiteral("tamso-test.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // QLockFile's format: process id, application name and host name, one per line. With this
    // machine's host name, the lock is judged by whether that process still runs.
    lock.write("2147483646\ntamso\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile socket(QDir(runtime.path()).filePath(QStringLiteral("tamso-test.socket")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    SingleInstance instance(QStringLiteral("tamso-test"));
    ASSERT_TRUE(instance.claim(2000));
    // The new socket takes the place of the leftover file, since claim removes it before
    // listening.
    EXPECT_EQ(instance.socketPath(), socket.fileName());
    // It listens in place of the old socket: a later start reaches it.
    int reopened = 0;
    QObject::connect(&instance, &SingleInstance::reopenRequested, [&] { ++reopened; });
    // The second claim's result is not read; reopened reaching 1 shows it got through the socket.
    std::thread second([] { SingleInstance(QStringLiteral("tamso-test")).claim(); });
    EXPECT_TRUE(runEventLoopUntil([&] { return reopened == 1; }, 20000));
    second.join();
}

TEST(SingleInstanceName, NamesTheDisplaySafely) {
    const QByteArray previous = qgetenv("DISPLAY");
    for (const auto& [display, name] : std::vector<std::pair<QByteArray, QString>>{
             {":0", "tamso-:0"}, {"localhost:10.0", "tamso-localhost:10.0"}, {"../x/:1", "tamso-.._x_:1"}}) {
        qputenv("DISPLAY", display);
        EXPECT_EQ(SingleInstance::nameForDisplay(QStringLiteral("tamso")), name) << display.toStdString();
    }
    // Restores DISPLAY for the tests that follow.
    qputenv("DISPLAY", previous);
}

}  // namespace
}  // namespace tamso
