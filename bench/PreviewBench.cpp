// tamso-preview-bench: what the export window costs in memory, threads and open files.
//
//   tamso-preview-bench play FILE [--seconds S]
//   tamso-preview-bench pace FILE.gif|FILE.webp [--loops N]
//   tamso-preview-bench loops FILE.mp4 [--loops N]
//   tamso-preview-bench cycles [--cycles N] [--record-seconds S] [--formats gif,mp4,webp]
//
// play shows an exported GIF, WebP or MP4 in the export window's preview, playing, for S seconds
// (default 20) and prints the process's resident memory before, at its peak while playing and
// after the preview is gone:
//   play file=F before_kib=A peak_kib=B after_kib=C added_kib=B-A
//
// pace plays an animated GIF or WebP in the preview for N loops (default 5) and compares the
// time they took on screen with the frame durations the file gives (read by a reader of their
// own), from the first frame of the first loop to the first frame after the last:
//   pace file=F loops=N frames=K file_ms=A shown_ms=B slower_percent=(B-A)/A
//
// loops plays an MP4 in the preview, on the X display, until its picture has gone round N times
// (default 20) and prints how long the picture stood still at most while it should play, how
// often a new player took over, and whether it got stuck for good (no new picture for 20 s):
//   loops file=F loops=L longest_still_ms=S players=P stuck=yes|no
//
// cycles runs the application itself (the delegate `tamso` launches, with settings and files in
// a temporary folder) and drives it on the X display as a person would: the global hot key
// starts a recording of the display, which tamso-screen-churn keeps busy when it is found beside
// this tool; the hot key stops it; the export window then renders and plays the recording in each
// format in turn (chosen in the export settings, as the quick settings do); the Close command
// closes the window. After each cycle, once the application is idle again, it prints
//   cycle=I open_rss_kib=O rss_kib=R threads=T fds=F session_released=yes|no
// where O is the resident memory while the export window stayed open, after the last export
// finished and its preview played, and at the end the growth of each figure from the first cycle
// to the last, the most the open window held above the first cycle's, and the threads left by
// name. Needs $DISPLAY (scripts/with-display gives a private one).

#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportPreview.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Launch/AppDelegate.h"
#include "TamsoCore/Export/ExportPreferences.h"
#include "TamsoCore/Support/FreedMemory.h"
#include "TamsoEncode/Media/WebPAnimationReader.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tamso;
namespace fs = std::filesystem;

fs::path saves;  // where recordings are published

// The figure `key` ("VmRSS", "VmHWM", "Threads") of /proc/self/status, in its own unit.
long statusFigure(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// The names of this process's threads, with how many bear each: "name×count, ...".
std::string threadNames() {
    std::map<std::string, int> counts;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/self/task", error); !error && it != fs::directory_iterator(); ++it) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++counts[name];
    }
    std::string list;
    for (const auto& [name, count] : counts)
        list += (list.empty() ? "" : ", ") + name + "×" + std::to_string(count);
    return list;
}

long openFiles() {
    long count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/self/fd", error); !error && it != fs::directory_iterator(); ++it) ++count;
    return count;
}

// Runs the event loop until `done` holds or `guard` ms pass; whether it held.
bool runUntil(const std::function<bool()>& done, int guard) {
    QDeadlineTimer deadline(guard);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void runFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    runUntil([&] { return timer.elapsed() >= milliseconds; }, milliseconds + 1000);
}

int play(bench::ArgumentWalk& walk) {
    std::string file;
    double seconds = 20;
    while (walk.next()) {
        if (walk.key() == "--seconds") seconds = std::atof(walk.value().c_str());
        else if (walk.isOption()) walk.fail("unknown option " + walk.key());
        else file = walk.key();
    }
    if (file.empty()) walk.fail("no file given");
    const std::string extension = fs::path(file).extension().string();
    const std::optional<ExportFormat> format = exportFormatFromRawValue(extension.empty() ? "" : extension.substr(1));
    if (!format) walk.fail("the file is not a .gif, .mp4 or .webp");

    runFor(300);
    const long before = statusFigure("VmRSS");
    long peak = before;
    {
        ExportPreview preview;
        preview.resize(960, 540);
        preview.show();
        preview.update(QUrl::fromLocalFile(QString::fromStdString(file)), *format, true);
        QElapsedTimer timer;
        timer.start();
        runUntil([&] {
            peak = std::max(peak, statusFigure("VmRSS"));
            return timer.elapsed() >= seconds * 1000;
        }, static_cast<int>(seconds * 1000) + 5000);
    }
    runFor(1000);
    const long after = statusFigure("VmRSS");
    std::printf("play file=%s before_kib=%ld peak_kib=%ld after_kib=%ld added_kib=%ld\n", file.c_str(), before, peak,
                after, peak - before);
    return 0;
}

// The frame durations, in milliseconds, that an animated GIF or WebP gives.
std::vector<int> fileFrameDurations(const std::string& file) {
    std::vector<int> durations;
    if (const auto webp = WebPAnimationReader::open(file)) {
        for (int i = 0; i < webp->frameCount() && webp->next(); ++i)
            durations.push_back(webp->frameDuration());
        return durations;
    }
    QImageReader reader(QString::fromStdString(file));
    QImage frame;
    while (reader.read(&frame)) durations.push_back(reader.nextImageDelay());
    return durations;
}

int pace(bench::ArgumentWalk& walk) {
    std::string file;
    int loops = 5;
    while (walk.next()) {
        if (walk.key() == "--loops") loops = std::atoi(walk.value().c_str());
        else if (walk.isOption()) walk.fail("unknown option " + walk.key());
        else file = walk.key();
    }
    const std::vector<int> durations = fileFrameDurations(file);
    if (durations.size() < 2 || loops < 1) walk.fail("needs an animated GIF or WebP and at least one loop");
    long long fileMilliseconds = 0;
    for (int duration : durations) fileMilliseconds += duration;
    fileMilliseconds *= loops;

    AnimatedImageView view;
    view.resize(960, 540);
    view.show();
    view.update(QUrl::fromLocalFile(QString::fromStdString(file)), false);
    runFor(300);
    // Timed from the first frame shown after the first frame of the file, so that both ends are
    // the moment a frame goes up.
    view.update(view.url(), true);
    QElapsedTimer clock;
    int last = view.frameIndex();
    int rounds = -1;
    const bool finished = runUntil([&] {
        const int index = view.frameIndex();
        if (index == last) return false;
        last = index;
        if (index == 1 && ++rounds == 0) clock.start();
        return rounds == loops;
    }, static_cast<int>(fileMilliseconds * 3) + 10000);
    if (!finished) {
        std::fprintf(stderr, "tamso-preview-bench: the animation did not go round %d times\n", loops);
        return 1;
    }
    const long long shown = clock.elapsed();
    std::printf("pace file=%s loops=%d frames=%zu file_ms=%lld shown_ms=%lld slower_percent=%.1f\n", file.c_str(),
                loops, durations.size(), fileMilliseconds, shown,
                100.0 * static_cast<double>(shown - fileMilliseconds) / static_cast<double>(fileMilliseconds));
    return 0;
}

int loops(bench::ArgumentWalk& walk) {
    std::string file;
    int wanted = 20;
    while (walk.next()) {
        if (walk.key() == "--loops") wanted = std::atoi(walk.value().c_str());
        else if (walk.isOption()) walk.fail("unknown option " + walk.key());
        else file = walk.key();
    }
    if (file.empty() || wanted < 1) walk.fail("needs an MP4 and at least one loop");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) walk.fail("needs an X display ($DISPLAY)");
    std::printf("machine: %d cores, load %s\n", QThread::idealThreadCount(), bench::loadAverage().c_str());

    LoopingVideoView view;
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.resize(960, 540);
    view.show();
    view.update(QUrl::fromLocalFile(QString::fromStdString(file)), true);

    // A round is over when the position falls back by more than half the video; a picture is new
    // when the view holds another image.
    constexpr int stuckLimit = 20000;
    QElapsedTimer still;
    still.start();
    qint64 longestStill = 0;
    qint64 lastPicture = -1;
    qint64 furthest = 0;
    int rounds = 0;
    std::set<const QMediaPlayer*> players;
    bool stuck = false;
    runUntil([&] {
        QMediaPlayer* player = view.player();
        players.insert(player);
        if (const qint64 picture = view.image().cacheKey(); picture != lastPicture && !view.image().isNull()) {
            if (lastPicture != -1) longestStill = std::max(longestStill, still.elapsed());
            lastPicture = picture;
            still.restart();
        }
        const qint64 position = player->position();
        if (player->duration() > 0 && furthest > player->duration() / 2 && position < furthest - player->duration() / 2) {
            ++rounds;
            furthest = position;
        }
        furthest = std::max(furthest, position);
        stuck = still.elapsed() > stuckLimit;
        return rounds >= wanted || stuck;
    }, 24 * 3600 * 1000);
    longestStill = std::max(longestStill, still.elapsed());
    std::printf("loops file=%s loops=%d longest_still_ms=%lld players=%zu stuck=%s\n", file.c_str(), rounds,
                static_cast<long long>(longestStill), players.size(), stuck ? "yes" : "no");
    return stuck ? 1 : 0;
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // The application answers the keys it sends on this event loop, so keep it turning.
    if (!runUntil([&] { return process.state() == QProcess::NotRunning; }, 20000)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

int cycles(bench::ArgumentWalk& walk, const char* toolPath) {
    int cycleCount = 10;
    double recordSeconds = 5;
    std::vector<ExportFormat> formats = {ExportFormat::gif, ExportFormat::mp4, ExportFormat::webp};
    while (walk.next()) {
        if (walk.key() == "--cycles") cycleCount = std::atoi(walk.value().c_str());
        else if (walk.key() == "--record-seconds") recordSeconds = std::atof(walk.value().c_str());
        else if (walk.key() == "--formats") {
            formats.clear();
            for (const QString& name : QString::fromStdString(walk.value()).split(u',')) {
                const auto format = exportFormatFromRawValue(name.toStdString());
                if (!format) walk.fail("unknown format " + name.toStdString());
                formats.push_back(*format);
            }
        } else walk.fail("unknown option " + walk.key());
    }
    if (cycleCount < 1 || !(recordSeconds > 0) || formats.empty()) walk.fail("nothing to run");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) walk.fail("needs an X display ($DISPLAY)");

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    AppController& app = *delegate.app();
    AppPreferences& preferences = *app.preferences();
    preferences.setCountdown(CaptureCountdown::off);
    preferences.setSaveDirectory(saves);
    preferences.exports()->setAutomaticallyGenerate(true);
    AppWorkflow& workflow = *app.workflow();
    RecordingWindowController& window = *delegate.recordingWindow();
    using Case = AppWorkflow::Phase::Case;

    const QString churn = QFileInfo(QString::fromUtf8(toolPath)).dir().filePath(QStringLiteral("tamso-screen-churn"));
    std::printf("machine: %d cores, load %s; %d cycles of a %g s display recording exported as", QThread::idealThreadCount(),
                bench::loadAverage().c_str(), cycleCount, recordSeconds);
    for (ExportFormat format : formats) std::printf(" %s", std::string(rawValue(format)).c_str());
    std::printf("\n");
    runFor(2000);
    std::printf("launched rss_kib=%ld threads=%ld fds=%ld\n", statusFigure("VmRSS"), statusFigure("Threads"), openFiles());
    std::fflush(stdout);

    std::vector<std::array<long, 3>> figures;
    std::vector<long> openFigures;
    for (int cycle = 1; cycle <= cycleCount; ++cycle) {
        preferences.exports()->setFormat(formats.front());
        QProcess busyScreen;
        if (QFileInfo::exists(churn))
            busyScreen.start(churn, {QString::number(static_cast<int>(recordSeconds) + 1), QStringLiteral("animate")});
        if (!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+super+r")}) ||
            !runUntil([&] { return workflow.phase().kind() == Case::recording; }, 30000)) {
            std::fprintf(stderr, "tamso-preview-bench: the hot key started no recording\n");
            return 1;
        }
        runFor(static_cast<int>(recordSeconds * 1000));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+super+r")});
        if (!runUntil([&] { return workflow.phase().kind() == Case::exporting && window.isPreview(); }, 60000)) {
            std::fprintf(stderr, "tamso-preview-bench: no export window after the recording\n");
            return 1;
        }
        busyScreen.waitForFinished(10000);

        const std::weak_ptr<ExportSession> shownSession = workflow.phase().session();
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const std::shared_ptr<ExportSession> session = workflow.phase().session();
            if (i > 0) preferences.exports()->setFormat(formats[i]);
            const bool ready = runUntil([&] {
                const ExportSession::Phase& phase = session->phase();
                return (phase.kind() == ExportSession::Phase::Case::ready &&
                        phase.readyExport()->format == formats[i]) ||
                       phase.kind() == ExportSession::Phase::Case::failed;
            }, 600000);
            if (!ready || session->phase().kind() != ExportSession::Phase::Case::ready) {
                std::fprintf(stderr, "tamso-preview-bench: the %s export did not finish: %s\n",
                             std::string(rawValue(formats[i])).c_str(), session->phase().text().c_str());
                return 1;
            }
            runFor(3000);  // the preview plays
        }
        const long openRSS = statusFigure("VmRSS");
        openFigures.push_back(openRSS);

        // The Close command, typed into the export window.
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                 QString::number(window.panel()->winId())});
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+w")});
        if (!runUntil([&] { return workflow.phase().kind() == Case::idle && !window.isPreview(); }, 30000)) {
            std::fprintf(stderr, "tamso-preview-bench: the Close command did not close the export window\n");
            return 1;
        }
        runFor(3000);  // idle again
        figures.push_back({statusFigure("VmRSS"), statusFigure("Threads"), openFiles()});
        std::printf("cycle=%d open_rss_kib=%ld rss_kib=%ld threads=%ld fds=%ld session_released=%s\n", cycle,
                    openRSS, figures.back()[0], figures.back()[1], figures.back()[2],
                    shownSession.expired() ? "yes" : "no");
        std::fflush(stdout);
    }
    std::printf("growth from cycle 1 to %d: rss_kib=%ld threads=%ld fds=%ld\n", cycleCount,
                figures.back()[0] - figures.front()[0], figures.back()[1] - figures.front()[1],
                figures.back()[2] - figures.front()[2]);
    // Every later cycle is held to the first one's figure.
    const long highestOpen = *std::max_element(openFigures.begin(), openFigures.end());
    std::printf("open window: cycle 1 rss_kib=%ld, highest rss_kib=%ld (%+ld KiB)\n", openFigures.front(),
                highestOpen, highestOpen - openFigures.front());
    std::printf("threads: %s\n", threadNames().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    limitAllocatorArenas();  // as tamso's own main() does
    // Settings, recordings and exports go to a folder of their own.
    QTemporaryDir root;
    if (!root.isValid()) return 1;
    const QDir folder(root.path());
    for (const char* name : {"config", "temp", "saves"}) folder.mkpath(QString::fromUtf8(name));
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
    qputenv("TMPDIR", folder.filePath(QStringLiteral("temp")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamso"));
    QApplication::setOrganizationName(QStringLiteral("Tamso"));
    QApplication::setQuitOnLastWindowClosed(false);
    saves = folder.filePath(QStringLiteral("saves")).toStdString();

    bench::ArgumentWalk walk(argc, argv, "tamso-preview-bench",
                             "tamso-preview-bench play FILE [--seconds S] | pace FILE [--loops N] | "
                             "loops FILE [--loops N] | cycles [--cycles N] [--record-seconds S] "
                             "[--formats gif,mp4,webp]");
    if (!walk.next()) walk.fail("no mode given");
    if (walk.key() == "play") return play(walk);
    if (walk.key() == "pace") return pace(walk);
    if (walk.key() == "loops") return loops(walk);
    if (walk.key() == "cycles") return cycles(walk, argv[0]);
    walk.fail("unknown mode " + walk.key());
}
