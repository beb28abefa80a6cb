// The main menu's commands and the single-instance reopen, without a display.
#include "Tamso/Launch/SingleInstance.h"
#include "Tamso/Launch/MainMenu.h"
#include "Tamso/Shell/Termination.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "Uplift/UpdaterSettings.h"
#include "Uplift/tests/LoopbackHttpServer.h"

#include "EventLoop.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tamso {
namespace {

using testing::runEventLoopUntil;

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
    ASSERT_TRUE(runEventLoopUntil([&] { return QApplication::focusWidget() == field; }));

    menu.action(QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("recording"));
    menu.action(QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(field->text(), QString());
    menu.action(QStringLiteral("Paste"))->trigger();
    menu.action(QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("recordingrecording"));
    menu.action(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("recording"));
    menu.action(QStringLiteral("Redo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("recordingrecording"));
}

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
    EXPECT_TRUE(decorated.actions().contains(menu.action(QStringLiteral("Quit Tamso"))));

    // A frameless panel gets the commands but no bar, and its own Close command keeps its keys.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    new QVBoxLayout(&panel);
    auto* ownClose = new QAction(&panel);
    ownClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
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
    setShouldTerminate([&] {
        ++asked;
        return false;  // a capture runs: the delegate quits later by itself
    });
    menu.action(QStringLiteral("Quit Tamso"))->trigger();
    setShouldTerminate({});
    EXPECT_EQ(asked, 1);
}

TEST_F(MainMenuTest, CheckForUpdatesFollowsWhetherACheckCanStart) {
    QAction* item = menu.action(QStringLiteral("Check for Updates…"));
    EXPECT_FALSE(item->isEnabled()) << "no check can start before the updater does";

    // A feed that never answers holds the check open.
    uplift::testing::LoopbackHttpServer server;
    server.setStalling(QStringLiteral("/feed.json"));
    settings->setValue(uplift::UpdaterSettings::automaticChecksKey, false);
    settings->setValue(uplift::UpdaterSettings::feedURLKey, server.url(QStringLiteral("/feed.json")).toString());
    settings->setValue(uplift::UpdaterSettings::publicKeyKey, QString::fromLatin1(QByteArray(32, '\0').toBase64()));
    updater.startUpdater();
    EXPECT_TRUE(item->isEnabled());

    item->trigger();
    EXPECT_FALSE(item->isEnabled()) << "one check at a time";
    const auto window = [&] { return updater.controller()->userDriver().window(); };
    ASSERT_TRUE(runEventLoopUntil([&] { return window() && window()->stage() == uplift::UpdateWindow::Stage::checking; }));
    for (QPushButton* button : window()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Cancel")) button->click();
    EXPECT_TRUE(runEventLoopUntil([&] { return item->isEnabled(); }));
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        previous = qgetenv("XDG_RUNTIME_DIR");
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", previous); }

    QString inRuntime(const QString& name) const { return QDir(runtime.path()).filePath(name); }

    // Starts a second instance on a thread of its own, as another process would, while this
    // thread's event loop answers for the running one; returns what the second start found.
    static SingleInstance::Claim secondStart(const std::function<bool()>& answered, int timeoutMs = 20000) {
        SingleInstance::Claim claim = SingleInstance::Claim::running;
        std::thread second([&] { claim = SingleInstance(QStringLiteral("tamso-test")).claim(timeoutMs); });
        EXPECT_TRUE(runEventLoopUntil(answered, 2 * timeoutMs));
        second.join();
        return claim;
    }

    QTemporaryDir runtime;
    QByteArray previous;
};

TEST_F(SingleInstanceTest, ASecondStartAsksTheRunningInstanceToReopen) {
    SingleInstance running(QStringLiteral("tamso-test"));
    ASSERT_EQ(running.claim(), SingleInstance::Claim::running);
    EXPECT_TRUE(running.problem().isEmpty());
    int reopened = 0;
    QObject::connect(&running, &SingleInstance::reopenRequested, [&] { ++reopened; });

    EXPECT_EQ(secondStart([&] { return reopened == 1; }), SingleInstance::Claim::reopened);

    // Another display is another instance.
    EXPECT_EQ(SingleInstance(QStringLiteral("tamso-other")).claim(), SingleInstance::Claim::running);
}

TEST_F(SingleInstanceTest, OnlyALiveHolderOfTheLockKeepsAStartOut) {
    // What a crash, an older version, another machine sharing the folder or a hand can leave at
    // the lock's path: none of it is a running instance.
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("precious"));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const std::pair<const char*, std::function<void(const QString&)>> leftovers[] = {
        {"empty file", [&](const QString& lock) { write(lock, {}); }},
        {"random bytes", [&](const QString& lock) { write(lock, QByteArray::fromHex("00ff13a7c4e2019b7f")); }},
        {"a live process on another host",
         [&](const QString& lock) { write(lock, QByteArray::number(::getpid()) + "\ntamso\nsome-other-host\n"); }},
        {"a process that died",
         [&](const QString& lock) {
             write(lock, "2147483646\ntamso\n" + QSysInfo::machineHostName().toUtf8() + "\n");
         }},
        {"an unreadable file",
         [&](const QString& lock) {
             write(lock, "x");
             QFile::setPermissions(lock, {});
         }},
        {"a folder", [&](const QString& lock) { ASSERT_TRUE(QDir().mkpath(lock)); }},
        {"a link to another file",
         [&](const QString& lock) {
             write(target, "keep me");
             ASSERT_TRUE(QFile::link(target, lock));
         }},
        {"a dangling link", [&](const QString& lock) { ASSERT_TRUE(QFile::link(target + ".gone", lock)); }},
    };
    for (const auto& [what, leave] : leftovers) {
        SCOPED_TRACE(what);
        SingleInstance instance(QStringLiteral("tamso-test"));
        QFile::remove(instance.lockPath());  // the previous case's
        leave(instance.lockPath());
        // A socket file left behind too.
        write(instance.socketPath(), {});
        ASSERT_EQ(instance.claim(2000), SingleInstance::Claim::running);
        EXPECT_TRUE(instance.problem().isEmpty()) << instance.problem().toStdString();

        // It listens in place of the old socket and keeps later starts out.
        int reopened = 0;
        QObject::connect(&instance, &SingleInstance::reopenRequested, [&] { ++reopened; });
        EXPECT_EQ(secondStart([&] { return reopened == 1; }), SingleInstance::Claim::reopened);
    }
    QFile target_(target);
    ASSERT_TRUE(target_.open(QIODevice::ReadOnly));
    EXPECT_EQ(target_.readAll(), "keep me") << "what a link points to is left alone";

    // A folder with something in it cannot be cleared: the start goes on and says why.
    SingleInstance instance(QStringLiteral("tamso-test"));
    QFile::remove(instance.lockPath());
    ASSERT_TRUE(QDir().mkpath(instance.lockPath() + "/inside"));
    EXPECT_EQ(instance.claim(2000), SingleInstance::Claim::running);
    EXPECT_TRUE(instance.problem().contains(instance.lockPath())) << instance.problem().toStdString();
    EXPECT_TRUE(QFileInfo(instance.lockPath() + "/inside").isDir());
    // Then a later start still finds the running one by its socket.
    int reopened = 0;
    QObject::connect(&instance, &SingleInstance::reopenRequested, [&] { ++reopened; });
    EXPECT_EQ(secondStart([&] { return reopened == 1; }), SingleInstance::Claim::reopened);
}

TEST_F(SingleInstanceTest, AStartThatCannotReachTheRunningInstanceSaysSo) {
    // A live process holds the lock but never listens (it hangs, or is stopped).
    const SingleInstance names(QStringLiteral("tamso-test"));
    const int holder = ::open(QFile::encodeName(names.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    SingleInstance second(QStringLiteral("tamso-test"));
    EXPECT_EQ(second.claim(300), SingleInstance::Claim::unreachable);
    EXPECT_TRUE(second.problem().contains(QStringLiteral("did not answer"))) << second.problem().toStdString();
    ::close(holder);

    // Once the holder is gone, the next start is the instance.
    EXPECT_EQ(SingleInstance(QStringLiteral("tamso-test")).claim(300), SingleInstance::Claim::running);
}

// Opens a connection to `path` that sends nothing; -1 when the server's backlog is full.
int silentClient(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), name.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True once the server has closed the connection.
bool closedByServer(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST_F(SingleInstanceTest, KeepsListeningThroughFailedAcceptsAndSilentClients) {
    SingleInstance running(QStringLiteral("tamso-test"));
    ASSERT_EQ(running.claim(), SingleInstance::Claim::running);
    int reopened = 0;
    QObject::connect(&running, &SingleInstance::reopenRequested, [&] { ++reopened; });
    // Served once first. (This also lets the sanitizer build's type checks, which need a pipe,
    // cache what they check before no descriptor is left for them.)
    ASSERT_EQ(secondStart([&] { return reopened == 1; }), SingleInstance::Claim::reopened);

    // The process runs out of descriptors while a client waits: accepting it fails.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    int highest = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        highest = std::max(highest, entry.toInt());
    limit.rlim_cur = highest + 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
    ::close(filler.back());
    filler.pop_back();
    const int starved = silentClient(running.socketPath());
    ASSERT_GE(starved, 0);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    for (const int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(QFileInfo::exists(running.socketPath())) << "the socket stays";

    // Many clients that connect and send nothing hold no place for long.
    std::vector<int> silent{starved};
    for (int i = 0; i < 4 * SingleInstance::maximumClients; ++i)
        if (const int fd = silentClient(running.socketPath()); fd >= 0) silent.push_back(fd);
    EXPECT_EQ(secondStart([&] { return reopened == 2; }), SingleInstance::Claim::reopened);
    EXPECT_TRUE(runEventLoopUntil(
        [&] { return std::all_of(silent.begin(), silent.end(), closedByServer); }, 20000))
        << "silent clients are dropped";
    for (const int fd : silent) ::close(fd);
}

TEST(SingleInstanceName, OneNamePerDisplayHoweverItIsSpelled) {
    const std::pair<const char*, const char*> cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {":0.1", ":0"},
        {"unix:0", ":0"},
        {"unix/:0", ":0"},
        {"unix/unix:0.0", ":0"},
        {":00", ":0"},
        {"/tmp/.X11-unix/X0", ":0"},
        {"/tmp/.X11-unix/X3.0", ":3"},
        {":1", ":1"},
        // Over TCP, even to this machine, another server may answer (a forwarded display).
        {"localhost:10.0", "localhost:10"},
        {"LocalHost:10", "localhost:10"},
        {"tcp/localhost:10", "localhost:10"},
        {"example.org:2.1", "example.org:2"},
        // Not a display name: kept, made safe for a file name.
        {"../x/:1/", ".._x_:1_"},
        {"", ""},
    };
    for (const auto& [display, normal] : cases)
        EXPECT_EQ(SingleInstance::normalizedDisplay(QString::fromLatin1(display)), QString::fromLatin1(normal)) << display;

    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":7.0");
    EXPECT_EQ(SingleInstance::nameForDisplay(QStringLiteral("tamso")), QStringLiteral("tamso-:7"));
    qputenv("DISPLAY", previous);
}

}  // namespace
}  // namespace tamso
