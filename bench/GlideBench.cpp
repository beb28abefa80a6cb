// tamso-glide-bench: how smoothly the recording window glides between the export window and the
// capture panel on the X server in $DISPLAY. A second X connection, on its own thread, notes
// every geometry the server gives the window; the application notes every picture of the
// window's content it draws and sends to the server (what a compositing manager shows), and
// every step of the window's morph, with the content's frame on screen (the window's own, or its
// place on the stage the window glides on). For each glide the tool prints how many frame
// changes and pictures there were, their rate, and the longest wait between two of them (from
// the request to the first, and between them); the steps shown while the window moves (a step is
// shown when a picture of the content at its frame, inside the window, is drawn before the next
// step, or, when it changes nothing, the frame staying and nothing fading, as it comes after a
// step shown), with the same figures, counted from the request and again from the first step shown
// (the window holds still until the window manager has given it the frame it glides on; the wait
// from the request to the first step shown is printed apart); the longest event and the longest
// wait for a step; what the
// glide cost the application (CPU time, pages touched afresh); and what a machine without delay
// would show. Near the spring's end a step moves the frame by less than a pixel, so not every
// step changes the frame or the picture: the window "moves" until the first step of such a
// machine that changes nothing.
// It starts xcompmgr for the run unless told not to. Run it under scripts/with-display.
#include "BenchSupport.h"

#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/Glass.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/RecordingWindow/WindowMorph.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/TamsoMenuController.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QPaintEvent>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tamso;

// Geometry changes of one X window, as the server reports them.
class GeometryWatch {
public:
    explicit GeometryWatch(xcb_window_t window) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X connection for the watch");
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        thread_ = std::thread([this] { run(); });
    }
    ~GeometryWatch() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }

    struct Change {
        Clock::time_point at;
        int x, y, width, height;
    };
    std::vector<Change> since(Clock::time_point start) {
        std::lock_guard lock(mutex_);
        std::vector<Change> result;
        for (const Change& change : changes_)
            if (change.at >= start) result.push_back(change);
        return result;
    }

private:
    void run() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                std::lock_guard lock(mutex_);
                const Change change{Clock::now(), configure->x, configure->y, configure->width, configure->height};
                // The window manager's synthetic notices carry the root position; real ones the
                // position in the frame. Only the size and synthetic positions count as moves.
                const bool synthetic = event->response_type & 0x80;
                if (changes_.empty() || changes_.back().width != change.width ||
                    changes_.back().height != change.height ||
                    (synthetic && (changes_.back().x != change.x || changes_.back().y != change.y)))
                    changes_.push_back(change);
            }
            std::free(event);
        }
    }

    xcb_connection_t* connection_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Change> changes_;
};

double cpuMilliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}
double threadCPUMilliseconds() { return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID); }

// What a glide costs the application: CPU time of its main thread and of the whole process, and
// the pages it touched for the first time (fresh buffers: each is a page fault).
struct GlideCost {
    double mainCPU = 0, processCPU = 0;
    long pageFaults = 0;

    static GlideCost now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return {threadCPUMilliseconds(), cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID), usage.ru_minflt};
    }
    GlideCost operator-(const GlideCost& before) const {
        return {mainCPU - before.mainCPU, processCPU - before.processCPU, pageFaults - before.pageFaults};
    }
};

// A moment of a glide: when, and the content's frame on screen then.
struct Moment {
    Clock::time_point at;
    QRect frame;
    bool inWindow = true;  // whether the window, as the server last reported it, holds the frame
    QPoint windowAt;       // where the application had the window's top left corner then
    // A step that left the frame where the step before put it while nothing fades: it has
    // nothing new to draw.
    bool unchanged = false;
};

QRect frameOf(const QWidget& widget) { return QRect(widget.mapToGlobal(QPoint()), widget.size()); }

// Notes the longest event the main thread handles (in wall time and in the thread's own CPU
// time, which a busy machine does not inflate); with --trace it prints every event that keeps
// the main thread longer than 8 ms, with its receiver, and the widgets' paints within: where a
// glide's long steps go.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool tracing = false;
    Clock::time_point since;  // events are listed by their start from here
    // When each step of the window's morph began, and the frame it gave the content.
    std::vector<Moment> morphSteps;
    const QWidget* content = nullptr;  // the content whose pictures are noted
    std::function<bool()> fading;      // whether the content's fade runs
    // When it began to draw each picture it sent, and at which size.
    std::vector<Moment> pictures;
    double longestWall = 0, longestCPU = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        // Every picture the window draws (and sends to the server when done) paints the window
        // itself first: it is see-through, so what lies beneath a part drawn again is its own.
        if (event->type() == QEvent::Paint && receiver == content) {
            const QRect frame = frameOf(*content);
            pictures.push_back({Clock::now(), frame, true, content->window()->pos()});
        }
        if (depth_ > 0) {
            if (tracing && event->type() == QEvent::Paint)
                return tracedPaint(receiver, static_cast<QPaintEvent*>(event));
            return QApplication::notify(receiver, event);
        }
        const Clock::time_point start = Clock::now();
        const double cpu = threadCPUMilliseconds();
        const int type = event->type();
        const bool morphStep = type == QEvent::Timer && qobject_cast<WindowMorph*>(receiver->parent());
        // Named now: a receiver may go with its event (a single-shot timer deletes itself).
        const char* name = receiver->metaObject()->className();
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (morphStep && content) {
            const QRect frame = frameOf(*content);
            const bool unchanged =
                !morphSteps.empty() && morphSteps.back().frame == frame && !(fading && fading());
            morphSteps.push_back({start, frame, true, content->window()->pos(), unchanged});
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double cpuMs = threadCPUMilliseconds() - cpu;
        longestWall = std::max(longestWall, ms);
        longestCPU = std::max(longestCPU, cpuMs);
        if (tracing && ms > 8)
            std::printf("  at %.1f ms: %.1f ms (CPU %.1f ms): event %d to %s\n",
                        std::chrono::duration<double, std::milli>(start - since).count(), ms, cpuMs, type, name);
        return result;
    }

private:
    // Draws a widget's part of a picture, printing what it cost when that was more than 0.7 ms.
    bool tracedPaint(QObject* receiver, QPaintEvent* event) {
        const Clock::time_point start = Clock::now();
        const double cpu = threadCPUMilliseconds();
        const QRect area = event->rect();
        const char* name = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ms > 0.7)
            std::printf("      paint %s %d × %d: %.1f ms (CPU %.1f ms)\n", name, area.width(), area.height(), ms,
                        threadCPUMilliseconds() - cpu);
        return result;
    }

    int depth_ = 0;
};

struct GlideFigures {
    int changes = 0;
    double seconds = 0;
    double longestGap = 0;  // ms
    double firstGap = 0;    // ms from the request to the first change
    double longestGapOnceMoving = 0;  // ms between two changes, the first one's wait left out
    double rate() const { return seconds > 0 ? changes / seconds : 0; }
};

GlideFigures figuresOf(const std::vector<Clock::time_point>& times, Clock::time_point requested) {
    GlideFigures figures;
    if (times.empty()) return figures;
    figures.changes = static_cast<int>(times.size());
    figures.seconds = std::chrono::duration<double>(times.back() - requested).count();
    figures.firstGap = std::chrono::duration<double, std::milli>(times.front() - requested).count();
    Clock::time_point previous = requested;
    for (const Clock::time_point at : times) {
        const double gap = std::chrono::duration<double, std::milli>(at - previous).count();
        figures.longestGap = std::max(figures.longestGap, gap);
        if (previous != requested) figures.longestGapOnceMoving = std::max(figures.longestGapOnceMoving, gap);
        previous = at;
    }
    return figures;
}

std::vector<Clock::time_point> timesOf(const std::vector<GeometryWatch::Change>& changes) {
    std::vector<Clock::time_point> times;
    for (const auto& change : changes) times.push_back(change.at);
    return times;
}

// The longest wait for a step of the morph: from the request to the first step, and between
// two steps (ms).
double longestStepOf(const std::vector<Moment>& steps, Clock::time_point requested) {
    double longest = 0;
    Clock::time_point previous = requested;
    for (const Moment& step : steps) {
        longest = std::max(longest, std::chrono::duration<double, std::milli>(step.at - previous).count());
        previous = step.at;
    }
    return longest;
}

// The steps of the morph the window showed while it moved (the `seconds` the window of a machine
// without delay moves, from `from`: the request, or the first step shown): a step is shown when a
// picture of the content at its frame, inside the window's frame, is drawn before the next step.
// The figures are those of the first such picture of each step, at their rate over that time.
GlideFigures stepsShown(const std::vector<Moment>& steps, const std::vector<Moment>& pictures,
                        Clock::time_point from, double seconds) {
    std::vector<Clock::time_point> shown;
    bool previousShown = false;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (std::chrono::duration<double>(steps[k].at - from).count() > seconds) break;
        const Clock::time_point next = k + 1 < steps.size() ? steps[k + 1].at : Clock::time_point::max();
        const auto picture = std::find_if(pictures.begin(), pictures.end(), [&](const Moment& p) {
            return p.at >= steps[k].at && p.at < next && p.frame == steps[k].frame && p.inWindow;
        });
        // A step with nothing new to draw shows as it comes when the one before showed.
        std::optional<Clock::time_point> at;
        if (picture != pictures.end())
            at = picture->at;
        else if (steps[k].unchanged && previousShown)
            at = steps[k].at;
        previousShown = at.has_value();
        if (at && steps[k].at >= from) shown.push_back(*at);
    }
    GlideFigures figures = figuresOf(shown, from);
    figures.seconds = seconds;
    return figures;
}

// Notes which pictures lie inside the window as the server had last reported its size when each
// was drawn (`source` before the first change): a picture drawn where the window is not yet is
// not seen. Only sizes count: the server reports a reparented window's place within its frame.
void placeInWindow(std::vector<Moment>& pictures, const QRect& source,
                   const std::vector<GeometryWatch::Change>& changes) {
    for (Moment& picture : pictures) {
        QSize size = source.size();
        for (const GeometryWatch::Change& change : changes) {
            if (change.at > picture.at) break;
            size = QSize(change.width, change.height);
        }
        picture.inWindow = QRect(picture.windowAt, size).contains(picture.frame);
    }
}

// When the first step of the morph was shown, if one was.
std::optional<Clock::time_point> firstStepShown(const std::vector<Moment>& steps, const std::vector<Moment>& pictures,
                                                Clock::time_point requested) {
    const GlideFigures all = stepsShown(steps, pictures, requested, 1e9);
    if (all.changes == 0) return std::nullopt;
    const std::chrono::duration<double, std::milli> wait(all.firstGap);
    return requested + std::chrono::duration_cast<Clock::duration>(wait);
}

// With --trace: every step of the morph, and when after it the first picture of the content
// at its frame was drawn ("-" when none was before the next step, "outside" when only outside
// the window).
void printSteps(const std::vector<Moment>& steps, const std::vector<Moment>& pictures, Clock::time_point requested) {
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Clock::time_point next = k + 1 < steps.size() ? steps[k + 1].at : Clock::time_point::max();
        std::string shown = steps[k].unchanged ? "unchanged" : "-";
        for (const Moment& p : pictures) {
            if (p.at < steps[k].at || p.at >= next || p.frame != steps[k].frame) continue;
            if (!p.inWindow) {
                shown = "outside";
                continue;
            }
            shown = std::to_string(std::lround(ms(p.at - steps[k].at))) + " ms";
            break;
        }
        const QRect& f = steps[k].frame;
        std::printf("    step at %6.1f ms: %4d,%4d %4d × %4d  picture %s\n", ms(steps[k].at - requested), f.x(), f.y(),
                    f.width(), f.height(), shown.c_str());
    }
}

// What a machine that draws and shows every step at once would give for a glide from `source`
// to `target`, stepping every `interval` seconds from the request: frame changes and pictures
// (every step while the content's fade runs, and the step that ends it; otherwise the steps
// that change the frame). Near the spring's end the frame moves by less than a pixel a step,
// so some steps change nothing: the window moves until the first of them.
struct IdealGlide {
    GlideFigures frames, pictures;
    GlideFigures moving;     // the steps shown while the window moves: all of them
    double movingUntil = 0;  // s after the request
};
IdealGlide glideWithoutDelay(const QRect& source, const QRect& target, double interval) {
    IdealGlide ideal;
    const double settling = Motion::panelSpring().settlingDuration();
    const auto count = [](GlideFigures& figures, double at, double& previousAt) {
        ++figures.changes;
        figures.longestGap = std::max(figures.longestGap, (at - previousAt) * 1000);
        if (figures.changes == 1) figures.firstGap = at * 1000;
        figures.seconds = at;
        previousAt = at;
    };
    QRect previousFrame = source;
    double frameAt = 0, pictureAt = 0, movingAt = 0;
    bool fading = true, moving = true;
    for (int step = 1;; ++step) {
        const double at = step * interval;
        const QRect frame = at >= settling ? target
                                           : morphFrameAt(MorphFrame::of(source), MorphFrame::of(target), {}, at).rounded();
        const bool moved = frame != previousFrame;
        if (moved) count(ideal.frames, at, frameAt);
        if (moved || fading) count(ideal.pictures, at, pictureAt);
        moving = moving && (moved || fading);
        if (moving) {
            count(ideal.moving, at, movingAt);
            ideal.movingUntil = at;
        }
        // As the fade ends: within one level of opacity, or at the end of its spring.
        fading = fading && Motion::panel().progress(at) < 1 - 1.0 / 255 && !Motion::panel().isFinished(at);
        previousFrame = frame;
        if (at >= settling) break;
    }
    return ideal;
}

}  // namespace

int main(int argc, char** argv) {
    bench::ArgumentWalk walk(argc, argv, "tamso-glide-bench", "tamso-glide-bench [--rounds N] [--no-compositor] [--trace]");
    int rounds = 3;
    bool compositor = true;
    bool trace = false;
    while (walk.next()) {
        if (walk.key() == "--rounds")
            rounds = std::atoi(walk.value().c_str());
        else if (walk.key() == "--trace")
            trace = true;
        else if (walk.key() == "--no-compositor")
            compositor = false;
        else
            walk.fail("unknown argument " + walk.key());
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) walk.fail("needs an X server in $DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    TracingApplication application(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 10));

    QProcess compositing;
    if (compositor) {
        compositing.start("xcompmgr", {});
        if (!compositing.waitForStarted()) walk.fail("xcompmgr did not start");
        QThread::msleep(300);
    }

    {
        testing::TemporaryDirectory scratch;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        testing::FixtureOptions options;
        options.captureRect = {0, 0, static_cast<double>(screen.width()), static_cast<double>(screen.height())};
        options.frameTimes = testing::uniformFrameTimes(3, 10);
        const Recording recording = testing::makeRecording(scratch / "Glide.tamso", options);
        auto app = testing::makeAppController(scratch / "settings.ini");
        TamsoMenuController menu(*app, [] {}, [] {}, [] {});
        QCursor::setPos(screen.center());
        RecordingWindowController controller(*app, menu);
        controller.show();
        app->workflow()->openExport(recording.url);
        // The glide has ended, and the window manager has had time to follow. A real event loop
        // runs meanwhile, as in the application (deferred deletions included).
        const auto settled = [&] {
            QEventLoop loop;
            QTimer poll;
            QElapsedTimer since;
            since.start();
            std::optional<qint64> ended;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!ended && !controller.morph().isRunning()) ended = since.elapsed();
                if ((ended && since.elapsed() - *ended > 400) || since.elapsed() > 20000) loop.quit();
            });
            poll.start(5);
            loop.exec();
        };
        settled();
        GeometryWatch watch(static_cast<xcb_window_t>(controller.panel()->windowHandle()->winId()));
        application.content = controller.surface();
        application.fading = [&] {
            const CrossFade* fade = controller.surface()->crossFade();
            return fade && !fade->isOver();
        };
        std::printf("screen %d × %d, compositor %s (translucent windows: %s), export window %d × %d\n", screen.width(),
                    screen.height(), compositor ? "xcompmgr" : "none", windowsCanBeTranslucent() ? "yes" : "no",
                    controller.panel()->width(), controller.panel()->height());
        std::printf("%-18s %-9s %6s %8s %8s %14s %14s %22s %16s\n", "glide", "", "count", "ms", "per s", "first gap ms",
                    "longest gap ms", "longest event ms (CPU)", "longest step ms");
        std::vector<double> frameRates, pictureRates, steps, movingGaps, movingRates, firstShownWaits;
        application.tracing = trace;
        std::printf("load average %s\n", bench::loadAverage().c_str());
        const auto print = [](const char* glide, const char* kind, const GlideFigures& figures) {
            std::printf("%-18s %-9s %6d %8.0f %8.1f %14.1f %14.1f", glide, kind, figures.changes, figures.seconds * 1000,
                        figures.rate(), figures.firstGap, figures.longestGap);
        };
        for (int round = 0; round < rounds; ++round) {
            for (const bool toPanel : {true, false}) {
                const Clock::time_point requested = Clock::now();
                application.since = requested;
                application.morphSteps.clear();
                application.pictures.clear();
                const QRect source = controller.panel()->geometry();
                application.longestWall = application.longestCPU = 0;
                const double cpuBefore = threadCPUMilliseconds();
                const GlideCost costBefore = GlideCost::now();
                if (toPanel)
                    app->workflow()->closeExport();
                else
                    app->workflow()->openExport(recording.url);
                if (trace)
                    std::printf("  %.1f ms (CPU %.1f ms): the request itself\n",
                                std::chrono::duration<double, std::milli>(Clock::now() - requested).count(),
                                threadCPUMilliseconds() - cpuBefore);
                settled();
                const GlideCost cost = GlideCost::now() - costBefore;
                const std::vector<GeometryWatch::Change> changes = watch.since(requested);
                placeInWindow(application.pictures, source, changes);
                const GlideFigures frames = figuresOf(timesOf(changes), requested);
                const IdealGlide ideal = glideWithoutDelay(
                    source, controller.morph().target(),
                    std::chrono::duration<double>(std::chrono::milliseconds(std::lround(
                        morphFrameInterval(controller.panel()->screen()) * 1000))).count());
                std::vector<Clock::time_point> pictureTimes;
                for (const Moment& picture : application.pictures) pictureTimes.push_back(picture.at);
                const GlideFigures pictures = figuresOf(pictureTimes, requested);
                const GlideFigures moving =
                    stepsShown(application.morphSteps, application.pictures, requested, ideal.movingUntil);
                // The window holds still until the window manager has given it the frame it glides
                // on: from the first step shown on, it moves.
                const std::optional<Clock::time_point> firstShown =
                    firstStepShown(application.morphSteps, application.pictures, requested);
                const GlideFigures onceMoving =
                    firstShown
                        ? stepsShown(application.morphSteps, application.pictures, *firstShown, ideal.movingUntil)
                        : GlideFigures{};
                if (trace) {
                    Clock::time_point previous = requested;
                    for (const auto& change : changes) {
                        const double gap = std::chrono::duration<double, std::milli>(change.at - previous).count();
                        if (gap > 25)
                            std::printf("  change at %.1f ms to %d × %d, %.1f ms after the one before\n",
                                        std::chrono::duration<double, std::milli>(change.at - requested).count(),
                                        change.width, change.height, gap);
                        previous = change.at;
                    }
                }
                if (trace) printSteps(application.morphSteps, application.pictures, requested);
                const double longestStep = longestStepOf(application.morphSteps, requested);
                print(toPanel ? "export → panel" : "panel → export", "frames", frames);
                std::printf(" %14.1f (%.1f) %16.1f\n", application.longestWall, application.longestCPU, longestStep);
                print("", "pictures", pictures);
                std::printf("\n");
                print("", "shown", moving);
                std::printf("\n");
                print("", "once moving", onceMoving);
                std::printf("\n%-18s CPU %.0f ms on the main thread, %.0f ms in all; %ld pages touched afresh\n", "",
                            cost.mainCPU, cost.processCPU, cost.pageFaults);
                print("  without delay", "frames", ideal.frames);
                std::printf("\n");
                print("", "pictures", ideal.pictures);
                std::printf("\n");
                print("", "shown", ideal.moving);
                std::printf("\n");
                frameRates.push_back(frames.rate());
                pictureRates.push_back(moving.rate());
                steps.push_back(longestStep);
                movingGaps.push_back(onceMoving.longestGapOnceMoving);
                movingRates.push_back(onceMoving.rate());
                firstShownWaits.push_back(moving.firstGap);
            }
        }
        std::printf("median %.1f frame changes/s, %.1f steps shown/s while moving; median longest step %.1f ms, worst %.1f ms;\n"
                    "from the first step shown on: median %.1f steps shown/s, median longest wait for the next "
                    "%.1f ms, worst %.1f ms;\nfrom the request to the first step shown: median %.1f ms, worst %.1f ms\n",
                    bench::median(frameRates), bench::median(pictureRates), bench::median(steps),
                    *std::max_element(steps.begin(), steps.end()), bench::median(movingRates),
                    bench::median(movingGaps),
                    *std::max_element(movingGaps.begin(), movingGaps.end()), bench::median(firstShownWaits),
                    *std::max_element(firstShownWaits.begin(), firstShownWaits.end()));
        app->workflow()->closeExport();
        controller.close();
    }
    if (compositor) {
        compositing.terminate();
        compositing.waitForFinished(2000);
    }
    return 0;
}
