#pragma once

#include <QProcess>

#include <csignal>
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

}  // namespace tamso::testing
