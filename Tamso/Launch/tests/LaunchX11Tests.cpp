// The built `tamso` as a person runs it: started on the test display beside a tray host, driven
// with xdotool (hot key, typing and clicking in an xterm, the tray menu), its clipboard read with
// xclip from another process, and its files checked with ImageMagick, ffprobe and the engine.
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Shell/tests/TrayHost.h"
#include "TamsoCore/Export/ExportPreferences.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Recording/StagedCapture.h"

#include "EventLoop.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::runEventLoopUntil;

// Generous guards for a slow, busy machine; none of them is a measurement.
constexpr int launchGuard = 60000;
constexpr int exportGuard = 240000;

// Lets the event loop run for `ms` between two looks at the outside world.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls `done` (which may start other programs) until it holds; false after `guard` ms.
bool pollUntil(const std::function<bool()>& done, int guard) {
    QDeadlineTimer deadline(guard);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        pause(150);
    }
    return true;
}

// Runs a program to its end and returns what it printed; none when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int guard = 30000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(guard) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool xdotool(const QStringList& arguments) { return run(QStringLiteral("xdotool"), arguments).has_value(); }

struct XWindow {
    QString id;
    QRect geometry;
};

// The visible windows that `xdotool search` finds by `what` ("--name" or "--class") matching
// `pattern`, with their frames.
std::vector<XWindow> visibleWindows(const QString& what, const QString& pattern) {
    std::vector<XWindow> windows;
    const auto ids =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), what, pattern});
    if (!ids) return windows;
    for (const QByteArray& id : ids->split('\n')) {
        if (id.trimmed().isEmpty()) continue;
        // xwininfo reports where the window's inside really is, also inside a window manager's frame.
        const auto info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromUtf8(id.trimmed())});
        if (!info) continue;
        QRect geometry;
        for (const QByteArray& line : info->split('\n')) {
            const QList<QByteArray> pair = line.trimmed().split(':');
            if (pair.size() != 2) continue;
            const int value = pair[1].trimmed().toInt();
            if (pair[0] == "Absolute upper-left X") geometry.moveLeft(value);
            if (pair[0] == "Absolute upper-left Y") geometry.moveTop(value);
            if (pair[0] == "Width") geometry.setWidth(value);
            if (pair[0] == "Height") geometry.setHeight(value);
        }
        windows.push_back({QString::fromUtf8(id.trimmed()), geometry});
    }
    return windows;
}

std::vector<XWindow> windowsTitled(const QString& pattern) { return visibleWindows(QStringLiteral("--name"), pattern); }
// Every visible window of the Tamso process: panel, tray item, menus.
std::vector<XWindow> tamsoWindows() { return visibleWindows(QStringLiteral("--class"), QStringLiteral("^tamso$")); }

std::optional<XWindow> capturePanel() {
    const auto windows = windowsTitled(QStringLiteral("^Tamso$"));
    return windows.empty() ? std::nullopt : std::optional(windows.front());
}
// The tray item is the small window of Tamso's that the tray host holds at the top of the screen.
std::optional<XWindow> trayItem() {
    for (const XWindow& window : tamsoWindows())
        if (window.geometry.width() <= 64 && window.geometry.height() <= 64 && window.geometry.top() < 64)
            return window;
    return std::nullopt;
}
std::optional<XWindow> exportWindow() {
    const auto windows = windowsTitled(QStringLiteral("^Export Recording$"));
    return windows.empty() ? std::nullopt : std::optional(windows.front());
}

// Whether the window manager keeps `window` out of the task bar: Tamso's windows are, while no
// window of it claims the foreground.
bool skipsTaskBar(const XWindow& window) {
    const auto state = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window.id, QStringLiteral("_NET_WM_STATE")});
    return state && state->contains("_NET_WM_STATE_SKIP_TASKBAR");
}

// The screen's pixels in `area`, saved to `file`.
bool screenshot(const QRect& area, const QString& file) {
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    return run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                                          crop, QStringLiteral("+repage"), file})
        .has_value();
}

// Everything below `folder` that is readable, writable or enterable by anyone but its owner,
// or not owned by this user; empty when all of it is private (folders 0700, files 0600).
std::vector<std::string> notPrivateBelow(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        const mode_t expected = S_ISDIR(info.st_mode) ? 0700 : 0600;
        if ((info.st_mode & 0777) != expected || info.st_uid != ::geteuid()) found.push_back(entry.path().string());
    }
    return found;
}

// The published packages in `folder`: "*.tamso" folders that are not hidden.
std::vector<fs::path> publishedPackages(const fs::path& folder) {
    std::vector<fs::path> packages;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_directory() && entry.path().extension() == ".tamso" &&
            !entry.path().filename().string().starts_with('.'))
            packages.push_back(entry.path());
    return packages;
}

// A capture is running once a raw movie with frames is being written anywhere in `folder`.
bool isRecordingInto(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::none, error))
        if (entry.path().filename() == "raw.mov" && entry.file_size(error) > 0) return true;
    return false;
}

// How dark a region of an image is: the share of its pixels darker than mid grey.
double darkShare(const QImage& image, const QRect& area) {
    const QRect region = area.intersected(image.rect());
    if (region.isEmpty()) return 0;
    int dark = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100) ++dark;
    return double(dark) / (region.width() * region.height());
}

class LaunchX11Test : public ::testing::Test {
protected:
    // The tray host runs only while these tests run.
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        trayHost = new testing::TrayHost;
    }
    static void TearDownTestSuite() {
        delete trayHost;
        trayHost = nullptr;
    }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(trayHost && trayHost->waitForStarted(5000)) << "trayer did not start";
        ASSERT_TRUE(runEventLoopUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, launchGuard))
            << "no tray host on the display";
        ASSERT_TRUE(root.isValid());
        const QDir folder(root.path());
        for (const char* name : {"config", "runtime", "saves", "temp", "home"}) ASSERT_TRUE(folder.mkpath(name));
        workingDirectory = folder.filePath("home");
        QFile::setPermissions(folder.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        saves = fs::path(folder.filePath("saves").toStdString());

        // A fresh settings file: no countdown, recordings into `saves`, GIF exports made at once
        // without zoom, so the export's pixels map straight onto the screen's.
        auto defaults =
            std::make_shared<QSettings>(folder.filePath("config/Tamso/Tamso.conf"), QSettings::IniFormat);
        AppPreferences preferences(defaults);
        preferences.setCountdown(CaptureCountdown::off);
        preferences.setSaveDirectory(saves);
        preferences.exports()->setFormat(ExportFormat::gif);
        preferences.exports()->setAutoZoom(false);
        preferences.exports()->setAutomaticallyGenerate(true);
        defaults->sync();

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath("config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath("runtime"));
        environment.insert(QStringLiteral("TMPDIR"), folder.filePath("temp"));
        environment.insert(QStringLiteral("HOME"), folder.filePath("home"));
    }

    void TearDown() override {
        for (QProcess* process : {tamso.get(), xterm.get()}) {
            if (!process || process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(10000);
        }
    }

    // Starts the built tamso in `workingDirectory`; a second call starts a second process.
    // `display` names the test display in another spelling.
    std::unique_ptr<QProcess> startTamso(const QString& display = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment started = environment;
        if (!display.isEmpty()) started.insert(QStringLiteral("DISPLAY"), display);
        process->setProcessEnvironment(started);
        process->setWorkingDirectory(workingDirectory);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(TAMSO_EXECUTABLE), {});
        return process;
    }

    // Launches Tamso and waits for its capture panel and its tray item.
    void launch() {
        tamso = startTamso();
        ASSERT_TRUE(tamso->waitForStarted(10000));
        ASSERT_TRUE(pollUntil([] { return capturePanel().has_value(); }, launchGuard)) << "no capture panel";
        ASSERT_TRUE(pollUntil([] { return trayItem().has_value(); }, launchGuard)) << "no tray item";
    }

    // An xterm at a known place, to type and click into while recording.
    void openXterm() {
        xterm = std::make_unique<QProcess>();
        xterm->setProcessEnvironment(environment);
        xterm->start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x24+200+200"),
                                               QStringLiteral("-title"), QStringLiteral("launch-test-xterm"),
                                               QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono"),
                                               QStringLiteral("-fs"), QStringLiteral("16"),
                                               QStringLiteral("-bg"), QStringLiteral("white"),
                                               QStringLiteral("-fg"), QStringLiteral("black")});
        ASSERT_TRUE(xterm->waitForStarted(10000));
        ASSERT_TRUE(pollUntil([] { return !windowsTitled(QStringLiteral("^launch-test-xterm$")).empty(); },
                              launchGuard));
        xtermFrame = windowsTitled(QStringLiteral("^launch-test-xterm$")).front().geometry;
    }

    void pressHotKey() { ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+super+r")})); }

    void waitForRecording() {
        ASSERT_TRUE(pollUntil([&] { return isRecordingInto(saves); }, launchGuard)) << "the hot key started no capture";
    }

    bool waitForExit(int guard) {
        return runEventLoopUntil([&] { return tamso->state() == QProcess::NotRunning; }, guard);
    }

    static inline testing::TrayHost* trayHost = nullptr;
    QTemporaryDir root;
    fs::path saves;
    QProcessEnvironment environment;
    QString workingDirectory;
    std::unique_ptr<QProcess> tamso;
    std::unique_ptr<QProcess> xterm;
    QRect xtermFrame;
};

TEST_F(LaunchX11Test, HotKeyRecordsTheDisplayAndTheExportIsCopiedAsAGifWithTextAndPointer) {
    // In the temporary directory: a folder at the name every user once shared, another user's
    // and open to all, and the working files of a Tamso that ended without quitting.
    const fs::path temp = fs::path(root.path().toStdString()) / "temp";
    fs::permissions(temp, fs::perms(01777));
    const fs::path shared = temp / "Tamso";
    fs::create_directories(shared / "Demo");
    fs::permissions(shared, fs::perms(0777));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    }
    const fs::path user = temp / ("Tamso-" + std::to_string(::geteuid()));
    const fs::path ended = user / "2147483647-1";
    fs::create_directories(ended / "Old Capture" / "SESSION" / "copied");
    std::ofstream(ended / "Old Capture" / "SESSION" / "copied" / "Tamso-Old Capture.gif") << "GIF89a";
    fs::permissions(user, fs::perms(0700));

    ASSERT_NO_FATAL_FAILURE(openXterm());
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(pollUntil([&] { return !fs::exists(ended); }, launchGuard)) << "the ended Tamso's files were kept";
    const QString shots = QStringLiteral(TAMSO_BUILD_DIR);
    ASSERT_TRUE(screenshot(capturePanel().value().geometry, shots + QStringLiteral("/launch-capture-panel.png")));
    // The launch claims no foreground: the panel stays out of the task bar.
    EXPECT_TRUE(skipsTaskBar(*capturePanel()));

    ASSERT_NO_FATAL_FAILURE(pressHotKey());
    ASSERT_NO_FATAL_FAILURE(waitForRecording());
    // Type a line into the xterm (a click gives it the keyboard), then rest the pointer on its
    // empty lower half, where only the drawn pointer can darken the export.
    const QPoint textPoint = xtermFrame.topLeft() + QPoint(40, 20);
    const QPoint restPoint = xtermFrame.topLeft() + QPoint(xtermFrame.width() / 2, xtermFrame.height() * 3 / 4);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(textPoint.x()), QString::number(textPoint.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                         QStringLiteral("echo MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM")}));
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(restPoint.x()), QString::number(restPoint.y())}));
    pause(1500);  // frames of the finished line and the resting pointer
    ASSERT_NO_FATAL_FAILURE(pressHotKey());

    ASSERT_TRUE(pollUntil([] { return exportWindow().has_value(); }, launchGuard)) << "no export window";
    const std::vector<fs::path> packages = publishedPackages(saves);
    ASSERT_EQ(packages.size(), 1u) << "the recording was not published into the save folder";
    const Recording recording = Recording::open(packages.front());
    EXPECT_GT(recording.duration, 1.0);

    // Copy as a person does, until the generated export is ready to be copied: the clipboard
    // then holds its file URL, read by another program.
    QString copied;
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto window = exportWindow();
            if (!window) return false;
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window->id});
            xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+c")});
            const auto uris = run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                            QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                            QStringLiteral("text/uri-list")},
                                  5000);
            if (!uris) return false;
            copied = QString::fromUtf8(*uris).trimmed();
            return copied.endsWith(QStringLiteral(".gif"));
        },
        exportGuard))
        << "the export was never copied; the clipboard held " << copied.toStdString();
    ASSERT_TRUE(screenshot(exportWindow().value().geometry, shots + QStringLiteral("/launch-export-window.png")));
    // The export window claims the foreground: it is in the task bar.
    EXPECT_FALSE(skipsTaskBar(*exportWindow()));

    // A valid animated GIF, by two independent readers.
    const QString gif = QUrl(copied.section(u'\n', 0, 0).trimmed()).toLocalFile();
    ASSERT_TRUE(QFile::exists(gif)) << gif.toStdString();
    // Copied from the running Tamso's own folder, in the user's folder, closed to everyone else.
    const fs::path running = user / (std::to_string(tamso->processId()) + "-");
    EXPECT_EQ(gif.toStdString().rfind(running.string(), 0), 0u) << gif.toStdString();
    EXPECT_EQ(notPrivateBelow(user), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(shared / "Demo")) << "the shared folder is not used";
    QFile::remove(shots + QStringLiteral("/launch-export.gif"));
    QFile::copy(gif, shots + QStringLiteral("/launch-export.gif"));
    const auto probe = run(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                            QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                            QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
                            QStringLiteral("csv=p=0"), gif});
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->startsWith("gif,")) << probe->toStdString();
    // Written by the outside library the launch installs: its files have no global colour table
    // (every frame brings its own), where the engine's own writer puts one in the header.
    QFile file(gif);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(13);
    ASSERT_EQ(header.size(), 13);
    EXPECT_EQ(header[10] & 0x80, 0) << "the GIF was written by the engine's own writer";
    const QTemporaryDir frames;
    ASSERT_TRUE(run(QStringLiteral("convert"),
                    {gif, QStringLiteral("-coalesce"), frames.filePath(QStringLiteral("frame-%04d.png"))}, 120000));
    const QStringList names = QDir(frames.path()).entryList({QStringLiteral("frame-*.png")}, QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 2);
    const QImage first(frames.filePath(names.first()));
    const QImage last(frames.filePath(names.last()));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(last.isNull());

    // The export shows the whole display, scaled: screen points map onto it by one factor.
    const double scale = double(last.width()) / recording.events.captureRect.size.width;
    const auto toExport = [&](QPoint point) {
        return QPoint(int((point.x() - recording.events.captureRect.origin.x) * scale),
                      int((point.y() - recording.events.captureRect.origin.y) * scale));
    };
    // The typed line appears: the xterm's first rows are darker at the end than at the start.
    const QRect textRows(toExport(xtermFrame.topLeft() + QPoint(8, 0)),
                         toExport(xtermFrame.topLeft() + QPoint(xtermFrame.width() - 8, 48)));
    EXPECT_GT(darkShare(last, textRows), darkShare(first, textRows) + 0.02)
        << "xterm " << xtermFrame.x() << "," << xtermFrame.y() << " " << xtermFrame.width() << "x" << xtermFrame.height()
        << " rows " << textRows.x() << "," << textRows.y() << " " << textRows.width() << "x" << textRows.height()
        << " scale " << scale << " capture " << recording.events.captureRect.origin.x << ","
        << recording.events.captureRect.origin.y << " " << recording.events.captureRect.size.width;
    // The pointer is drawn back in where it rested, on the xterm's empty background.
    const QPoint tip = toExport(restPoint);
    const QRect pointer(tip, QSize(std::max(4, int(16 * scale)), std::max(4, int(16 * scale))));
    const QRect beside(tip + QPoint(int(120 * scale), 0), pointer.size());
    EXPECT_GT(darkShare(last, pointer), 0.05) << "no pointer at " << tip.x() << "," << tip.y();
    EXPECT_LT(darkShare(last, beside), 0.01) << "the xterm's background is not plain there";

    // The main menu's Quit, typed into the export window, ends Tamso at once.
    const std::optional<XWindow> window = exportWindow();
    ASSERT_TRUE(window);
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window->id});
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(waitForExit(launchGuard)) << "Ctrl+Q did not quit";
    EXPECT_EQ(tamso->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tamso->exitCode(), 0);
    // Quitting took the working files with it; what was not Tamso's to remove stays.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Tamso"});
}

TEST_F(LaunchX11Test, SecondStartShowsTheRunningInstancesWindowAndExits) {
    ASSERT_NO_FATAL_FAILURE(launch());
    // Close the capture panel with its × button, at the left end of the capsule.
    const std::optional<XWindow> panel = capturePanel();
    ASSERT_TRUE(panel);
    const QPoint closeButton = panel->geometry.topLeft() + QPoint(43, panel->geometry.height() / 2);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(closeButton.x()),
                         QString::number(closeButton.y()), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(pollUntil([] { return !capturePanel(); }, launchGuard)) << "the capture panel did not hide";

    // The same display spelled with its screen number is the same display.
    const QString display = qEnvironmentVariable("DISPLAY");
    auto second = startTamso(display.contains(u'.') ? QStringLiteral("unix") + display : display + QStringLiteral(".0"));
    ASSERT_TRUE(second->waitForFinished(launchGuard)) << "the second start kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(pollUntil([] { return capturePanel().has_value(); }, launchGuard)) << "the panel did not come back";
    EXPECT_EQ(tamso->state(), QProcess::Running);
    EXPECT_EQ(windowsTitled(QStringLiteral("^Tamso$")).size(), 1u) << "one capture panel";
}

// Without XDG_RUNTIME_DIR, and with the folder Qt would use in its place refused (open to
// everyone), starts from different working folders still meet in the user's private folder in
// the temporary directory: the second one reopens the first and exits.
TEST_F(LaunchX11Test, WithoutARuntimeFolderASecondStartFromElsewhereFindsTheRunningOne) {
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const fs::path temp = fs::path(root.path().toStdString()) / "temp";
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_TRUE(user);
    const fs::path refused = temp / (std::string("runtime-") + user->pw_name);
    fs::create_directory(refused);
    fs::permissions(refused, fs::perms(0777));
    const QDir folder(root.path());
    for (const char* name : {"first", "second"}) ASSERT_TRUE(folder.mkpath(name));

    workingDirectory = folder.filePath("first");
    ASSERT_NO_FATAL_FAILURE(launch());
    workingDirectory = folder.filePath("second");
    auto second = startTamso();
    ASSERT_TRUE(second->waitForFinished(launchGuard)) << "the second start kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(tamso->state(), QProcess::Running);
    EXPECT_TRUE(pollUntil([] { return windowsTitled(QStringLiteral("^Tamso$")).size() == 1; }, launchGuard))
        << "one capture panel";

    for (const char* name : {"first", "second"})
        EXPECT_TRUE(QDir(folder.filePath(name)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                         QDir::NoDotAndDotDot))
            << "something was left in the working folder " << name;
    const fs::path common = temp / ("Tamso-" + std::to_string(::geteuid()));
    EXPECT_TRUE(notPrivateBelow(common).empty());
    std::vector<std::string> kinds;
    for (const auto& entry : fs::directory_iterator(common)) kinds.push_back(entry.path().extension().string());
    for (const char* kind : {".lock", ".socket"})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << "no " << kind << " in " << common;
    EXPECT_TRUE(fs::is_empty(refused)) << "the refused folder is left alone";
}

// A number the window manager keeps on `window` (the root window when none), in decimal, as xprop
// prints it; none when it keeps none.
std::optional<QString> windowManagerNumber(const QString& property, const QString& window = {}) {
    const QStringList target = window.isEmpty() ? QStringList{QStringLiteral("-root")}
                                                : QStringList{QStringLiteral("-id"), window};
    const auto printed = run(QStringLiteral("xprop"), target + QStringList{property});
    if (!printed) return std::nullopt;
    static const QRegularExpression numberPattern(QStringLiteral("(?:= |# )(0x[0-9a-f]+|[0-9]+)"));
    const QRegularExpressionMatch number = numberPattern.match(QString::fromUtf8(*printed));
    bool ok = false;
    const qulonglong value = number.hasMatch() ? number.captured(1).toULongLong(&ok, 0) : 0;
    return ok ? std::optional(QString::number(value)) : std::nullopt;
}

// The export window left open on the first workspace, the user on the second working in an
// xterm there: starting Tamso again brings the export window to the user, in front and active.
TEST_F(LaunchX11Test, SecondStartBringsTheExportWindowFromAnotherWorkspace) {
    const QString desktop = QStringLiteral("_NET_WM_DESKTOP");
    const QString currentDesktop = QStringLiteral("_NET_CURRENT_DESKTOP");
    const QString activeWindow = QStringLiteral("_NET_ACTIVE_WINDOW");
    ASSERT_TRUE(xdotool({QStringLiteral("set_num_desktops"), QStringLiteral("2")}));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(pressHotKey());
    ASSERT_NO_FATAL_FAILURE(waitForRecording());
    ASSERT_NO_FATAL_FAILURE(pressHotKey());
    ASSERT_TRUE(pollUntil([] { return exportWindow().has_value(); }, launchGuard)) << "no export window";
    const QString exportId = exportWindow()->id;

    ASSERT_TRUE(run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")}));
    ASSERT_TRUE(pollUntil([&] { return windowManagerNumber(currentDesktop) == QStringLiteral("1"); }, launchGuard));
    ASSERT_NO_FATAL_FAILURE(openXterm());
    const QPoint inXterm = xtermFrame.topLeft() + QPoint(40, 40);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(inXterm.x()), QString::number(inXterm.y()),
                         QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("type"), QStringLiteral("work")}));

    auto second = startTamso();
    ASSERT_TRUE(second->waitForFinished(launchGuard)) << "the second start kept running";
    EXPECT_EQ(second->exitCode(), 0);
    const QString exportNumber = QString::number(exportId.toULongLong(nullptr, 0));
    EXPECT_TRUE(pollUntil(
        [&] {
            return windowManagerNumber(desktop, exportId) == QStringLiteral("1") &&
                   windowManagerNumber(activeWindow) == exportNumber;
        },
        launchGuard))
        << "the export window is on workspace " << windowManagerNumber(desktop, exportId).value_or("none").toStdString()
        << ", the active window is " << windowManagerNumber(activeWindow).value_or("none").toStdString();
    EXPECT_EQ(windowManagerNumber(currentDesktop), QStringLiteral("1")) << "the user was taken to another workspace";
    xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});
    xdotool({QStringLiteral("set_num_desktops"), QStringLiteral("1")});
}

TEST_F(LaunchX11Test, ASecondStartThatGetsNoAnswerSaysSoAndFails) {
    ASSERT_NO_FATAL_FAILURE(launch());
    // The running Tamso hangs: it holds its lock but answers nothing.
    ASSERT_EQ(::kill(static_cast<pid_t>(tamso->processId()), SIGSTOP), 0);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TAMSO_EXECUTABLE), {});
    const bool finished = second.waitForFinished(launchGuard);
    ::kill(static_cast<pid_t>(tamso->processId()), SIGCONT);
    ASSERT_TRUE(finished) << "the second start kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("already running on this display but did not answer"));
    EXPECT_EQ(tamso->state(), QProcess::Running);
}

// Quitting while recording, from the tray menu's "Quit Tamso", from the desktop's request to
// end (SIGTERM) and from the terminal Tamso was started from closing (SIGHUP), stops the capture
// and publishes a readable package before the process ends.
TEST_F(LaunchX11Test, QuittingWhileRecordingPublishesTheRecording) {
    enum class Quit { trayMenu, terminationSignal, hangUp };
    for (const Quit quit : {Quit::trayMenu, Quit::terminationSignal, Quit::hangUp}) {
        SCOPED_TRACE(quit == Quit::trayMenu ? "tray menu" : quit == Quit::terminationSignal ? "SIGTERM" : "SIGHUP");
        fs::remove_all(saves);
        fs::create_directories(saves);
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(pressHotKey());
        ASSERT_NO_FATAL_FAILURE(waitForRecording());
        pause(1000);  // a second of frames

        if (quit == Quit::trayMenu) {
            const std::size_t windowsBefore = tamsoWindows().size();
            const std::optional<XWindow> item = trayItem();
            ASSERT_TRUE(item);
            ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(item->geometry.center().x()),
                                 QString::number(item->geometry.center().y()), QStringLiteral("click"),
                                 QStringLiteral("3")}));
            // The menu opens as one more window of Tamso's; "Quit Tamso" is its last item, which
            // Up reaches from no selection.
            ASSERT_TRUE(pollUntil([&] { return tamsoWindows().size() > windowsBefore; }, launchGuard)) << "no menu";
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}));
        } else if (quit == Quit::terminationSignal) {
            tamso->terminate();
        } else {
            ASSERT_EQ(::kill(static_cast<pid_t>(tamso->processId()), SIGHUP), 0);
        }

        ASSERT_TRUE(waitForExit(launchGuard)) << "Tamso did not quit";
        EXPECT_EQ(tamso->exitStatus(), QProcess::NormalExit);
        const std::vector<fs::path> packages = publishedPackages(saves);
        ASSERT_EQ(packages.size(), 1u) << "the recording was not published";
        const Recording recording = Recording::open(packages.front());
        EXPECT_GT(recording.duration, 0.5);
        EXPECT_FALSE(recording.events.cursorSamples.empty());
    }
}

TEST_F(LaunchX11Test, ACaptureKilledWithTamsoIsPublishedAtTheNextLaunch) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(pressHotKey());
    ASSERT_NO_FATAL_FAILURE(waitForRecording());
    pause(3000);  // seconds of frames to keep
    tamso->kill();
    ASSERT_TRUE(waitForExit(launchGuard));
    const auto leftovers = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(saves))
            count += StagedCapture::stagedPackageName(entry.path().filename().string()).has_value();
        return count;
    };
    ASSERT_EQ(leftovers(), 1u);
    ASSERT_TRUE(publishedPackages(saves).empty());

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(pollUntil([&] { return publishedPackages(saves).size() == 1; }, launchGuard))
        << "the capture was not published";
    EXPECT_EQ(leftovers(), 0u);
    const Recording recording = Recording::open(publishedPackages(saves).front());
    // It lasts as long as the movie the kill left: on this quiet screen, until the last change it
    // kept (how much a kill loses of a busy screen is measured by the capture's durability tests).
    EXPECT_NEAR(recording.duration, movieTrackDuration(recording.movieURL), 1e-6);
    EXPECT_FALSE(recording.events.cursorSamples.empty());
}

}  // namespace
}  // namespace tamso
