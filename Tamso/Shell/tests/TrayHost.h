#pragma once

#include <QProcess>
#include <QSystemTrayIcon>

#include <csignal>
#include <optional>
#include <sys/prctl.h>

namespace tamso::testing {

// A tray host on the test display (trayer, a panel at the top right), for the tests of the tray
// item only: its panel reserves screen space that other tests would see. It ends with its owner,
// and with the test process should that die.
class TrayHost {
public:
    // `tint`: the panel's colour, as 0xRRGGBB.
    explicit TrayHost(const QString& tint = QStringLiteral("0x2a2a2a")) {
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                        QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                        QStringLiteral("28"), QStringLiteral("--transparent"), QStringLiteral("true"),
                        QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"), tint, QStringLiteral("--expand"),
                        QStringLiteral("true")});
    }
    ~TrayHost() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool waitForStarted(int ms) { return process_.waitForStarted(ms); }

private:
    QProcess process_;
};

// The tray of the test's desktop: the desktop's own where it has one (XFCE's panel, whose tray is
// a StatusNotifier host; KWin's panel with its system tray), else a trayer started for the test.
// A second tray host beside the desktop's would take the item from it.
class DesktopTray {
public:
    DesktopTray() {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) started_.emplace();
    }

    // Whether the tray is there to take an item.
    bool isRunning(int ms) {
        return (!started_ || started_->waitForStarted(ms)) && QSystemTrayIcon::isSystemTrayAvailable();
    }

private:
    std::optional<TrayHost> started_;
};

}  // namespace tamso::testing
