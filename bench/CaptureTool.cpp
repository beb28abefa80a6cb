// tamso-capture: records the current X display.
//
//   tamso-capture OUT.tamso (--display [ID] | --window ID | --area X,Y,W,H) --seconds S
//                 [--own-window X,Y,W,H] [--countdown C [--kill-after N]]
//   tamso-capture --recover FOLDER
//
// Resolves the target, records for S seconds (SIGINT ends the recording early and still
// publishes it), publishes the package and prints one line:
//   capture path=P frames=N dropped=D lightened=L seconds=S cpu_s=C clicks=K samples=M
// (L is 1 when the capture fell behind the screen and went on encoding with less effort.)
// With --own-window it first shows a window of its own there, in front, repainted once a second
// like the capture panel's timer: display and area recordings leave it out.
//
// With --countdown the capture goes the application's way: prepared, then started C seconds
// later, as after the workflow's countdown. It prints when the first frame was in the movie file,
// counted from the countdown's end, and then the published recording:
//   start countdown_s=C first_frame_on_disk_s=X
//   capture path=P seconds=S
// With --kill-after it kills itself with SIGKILL N seconds after the capture's first frame (as the
// capture's journal gives that frame's time), leaving the staged capture as a crash does;
// --recover then publishes what a crash left in FOLDER, as the next launch does, and prints the
// movie's length:
//   recovered path=P movie_s=M
#include "Tamso/Capture/CaptureJournal.h"
#include "Tamso/Capture/CaptureRecovery.h"
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/HostClock.h"
#include "Tamso/Platform/XConnection.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "TamsoEncode/Recording/StagedCapture.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tamso;

volatile std::sig_atomic_t interrupted = 0;

struct Arguments {
    std::string output;
    CaptureTarget target{CaptureTarget::Kind::display(0), ""};
    double seconds = 0;
    std::optional<Rect> ownWindow;
    std::optional<double> countdown;
    std::optional<double> killAfter;
};

[[noreturn]] void usage() {
    std::cerr << "usage: tamso-capture OUT.tamso (--display [ID] | --window ID | --area X,Y,W,H) --seconds S\n"
                 "                     [--own-window X,Y,W,H] [--countdown C [--kill-after N]]\n"
                 "       tamso-capture --recover FOLDER\n";
    std::exit(2);
}

std::uint32_t parseIdentifier(const std::string& text) {
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 0);
        if (used != text.size() || value > 0xffffffffUL) usage();
        return static_cast<std::uint32_t>(value);
    } catch (const std::logic_error&) {
        usage();
    }
}

Rect parseArea(const std::string& text) {
    std::vector<double> numbers;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) {
        try {
            numbers.push_back(std::stod(part));
        } catch (const std::logic_error&) {
            usage();
        }
    }
    if (numbers.size() != 4) usage();
    return Rect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

// An area belongs to the display holding its origin, else to the main display.
CaptureTarget areaTarget(const Rect& rect) {
    const x11::ShareableContent content = x11::ShareableContent::current();
    for (const x11::ShareableDisplay& display : content.displays) {
        const Rect& frame = display.frame;
        if (rect.minX() >= frame.minX() && rect.minX() < frame.maxX() && rect.minY() >= frame.minY() &&
            rect.minY() < frame.maxY())
            return {CaptureTarget::Kind::area(display.displayID, rect), display.name};
    }
    return {CaptureTarget::Kind::area(content.mainDisplayID(), rect), "Area"};
}

CaptureTarget windowTarget(std::uint32_t windowID) {
    for (const x11::ShareableWindow& window : x11::ShareableContent::current().windows)
        if (window.windowID == windowID) return {CaptureTarget::Kind::window(windowID), window.title};
    return {CaptureTarget::Kind::window(windowID), "Window " + std::to_string(windowID)};
}

double parseSeconds(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::logic_error&) {
        usage();
    }
}

Arguments parse(const std::vector<std::string>& arguments) {
    Arguments parsed;
    bool hasTarget = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size() && !arguments[index + 1].starts_with("--");
        if (argument == "--display") {
            parsed.target = defaultCaptureTarget();
            if (hasValue) parsed.target.kind = CaptureTarget::Kind::display(parseIdentifier(arguments[++index]));
            hasTarget = true;
        } else if (argument == "--window" && hasValue) {
            parsed.target = windowTarget(parseIdentifier(arguments[++index]));
            hasTarget = true;
        } else if (argument == "--area" && hasValue) {
            parsed.target = areaTarget(parseArea(arguments[++index]));
            hasTarget = true;
        } else if (argument == "--own-window" && hasValue) {
            parsed.ownWindow = parseArea(arguments[++index]);
        } else if (argument == "--seconds" && hasValue) {
            parsed.seconds = parseSeconds(arguments[++index]);
        } else if (argument == "--countdown" && hasValue) {
            parsed.countdown = parseSeconds(arguments[++index]);
        } else if (argument == "--kill-after" && hasValue) {
            parsed.killAfter = parseSeconds(arguments[++index]);
        } else if (!argument.starts_with("--") && parsed.output.empty()) {
            parsed.output = argument;
        } else {
            usage();
        }
    }
    if (parsed.output.empty() || !hasTarget || !(parsed.seconds > 0)) usage();
    if (parsed.killAfter && !parsed.countdown) usage();
    return parsed;
}

// An unmanaged window of this process, marked with its identifier, that changes colour once a
// second.
class OwnWindow {
public:
    explicit OwnWindow(const Rect& frame) {
        xcb_connection_t* c = connection_.get();
        window_ = xcb_generate_id(c);
        const std::uint32_t values[] = {colours[0], 1};
        width_ = static_cast<std::uint16_t>(frame.width());
        height_ = static_cast<std::uint16_t>(frame.height());
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_.root(), static_cast<std::int16_t>(frame.minX()),
                          static_cast<std::int16_t>(frame.minY()), width_, height_, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          connection_.screen().root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const auto pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, connection_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                            1, &pid);
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, window_, 0, nullptr);
        xcb_map_window(c, window_);
        repaint();
    }

    void repaint() {
        xcb_connection_t* c = connection_.get();
        const std::uint32_t colour = colours[++ticks_ % 2];
        xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, width_, height_};
        xcb_poly_fill_rectangle(c, window_, gc_, 1, &all);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

private:
    static constexpr std::uint32_t colours[2] = {0x303040, 0x404058};
    x11::Connection connection_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
    int ticks_ = 0;
};

// The staged movie of the package to be published at `package`, once its staging folder exists.
std::optional<std::filesystem::path> stagedMovie(const std::filesystem::path& package) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(package.parent_path(), error))
        if (StagedCapture::stagedPackageName(entry.path().filename().string()) == package.filename().string())
            return entry.path() / "raw.mov";
    return std::nullopt;
}

// Watches, from a thread of its own, for the first complete fragment of the movie staged for
// `package`, and notes the host time it saw it at. With `killAfter`, then waits for the first
// frame's time in the capture's journal and kills the process that many seconds after it.
class FirstFrameWatch {
public:
    FirstFrameWatch(std::filesystem::path package, std::optional<double> killAfter)
        : thread_([this, package = std::move(package), killAfter](std::stop_token stop) {
              watch(stop, package, killAfter);
          }) {}

    std::optional<double> seenAt() const {
        const double time = seenAt_.load();
        return time > 0 ? std::optional<double>(time) : std::nullopt;
    }

private:
    void watch(std::stop_token stop, const std::filesystem::path& package, std::optional<double> killAfter) {
        const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
        std::optional<std::filesystem::path> movie;
        while (!stop.stop_requested()) {
            if (!movie) movie = stagedMovie(package);
            try {
                if (movie && fragmentedMovieExtent(*movie).fragments > 0) break;
            } catch (const std::exception&) {
                // Not written yet.
            }
            pause();
        }
        if (stop.stop_requested()) return;
        seenAt_ = hostMediaTime();
        if (!killAfter) return;
        while (!stop.stop_requested()) {
            const std::optional<RecordingEvents> journal = CaptureJournal::read(movie->parent_path(), 0);
            if (journal && journal->firstFrameTime > 0) {
                const double killAt = journal->firstFrameTime + *killAfter;
                while (hostMediaTime() < killAt) pause();
                std::fflush(stdout);
                ::kill(::getpid(), SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic<double> seenAt_{0};
    std::jthread thread_;
};

// Publishes what crashed captures left in `folder` and prints each recording's movie length.
int recover(const std::filesystem::path& folder) {
    for (const RecoveredCapture& capture : recoverInterruptedCaptures(folder)) {
        try {
            std::printf("recovered path=%s movie_s=%.3f\n", capture.packageURL.c_str(),
                        movieTrackDuration(capture.packageURL / "raw.mov"));
        } catch (const std::exception& error) {
            std::printf("recovered path=%s movie_s=0 error=\"%s\"\n", capture.packageURL.c_str(), error.what());
        }
    }
    return 0;
}

// Sleeps `seconds`, or less when SIGINT arrives.
QCoro::Task<> record(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!interrupted && std::chrono::steady_clock::now() < end) co_await QCoro::sleepFor(std::chrono::milliseconds(100));
}

// The application's way: prepared, started after the countdown, finished.
QCoro::Task<int> runCountingDown(Arguments arguments) {
    try {
        SystemCapturePreparer preparer;
        const PreparedCapture prepared = co_await preparer.prepare(arguments.target, arguments.output);
        co_await record(*arguments.countdown);
        const FirstFrameWatch watch(arguments.output, arguments.killAfter);
        const double countdownEnd = hostMediaTime();
        const std::shared_ptr<ActiveCapture> capture = co_await prepared.start();
        co_await record(arguments.seconds);
        const Recording recording = co_await capture->finish();
        if (const std::optional<double> seenAt = watch.seenAt())
            std::printf("start countdown_s=%.1f first_frame_on_disk_s=%.3f\n", *arguments.countdown,
                        *seenAt - countdownEnd);
        else
            std::printf("start countdown_s=%.1f first_frame_on_disk_s=none\n", *arguments.countdown);
        std::printf("capture path=%s seconds=%.3f\n", recording.url.c_str(), recording.duration);
        co_return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamso-capture: %s\n", error.what());
        co_return 1;
    }
}

QCoro::Task<int> run(Arguments arguments) {
    if (arguments.countdown) co_return co_await runCountingDown(std::move(arguments));
    try {
        const ResolvedTarget resolved = co_await ResolvedTarget::resolve(arguments.target);
        std::shared_ptr<LiveCapture> capture = co_await LiveCapture::start(resolved, arguments.output);
        co_await record(arguments.seconds);
        const Recording recording = co_await capture->finish();
        const CaptureEngine::Statistics statistics = capture->statistics();
        std::printf("capture path=%s frames=%lld dropped=%lld lightened=%d seconds=%.3f cpu_s=%.3f clicks=%zu "
                    "samples=%zu\n",
                    recording.url.c_str(), static_cast<long long>(statistics.framesWritten),
                    static_cast<long long>(statistics.framesDropped), statistics.encodingLightened ? 1 : 0,
                    recording.duration, bench::processCPUSeconds(),
                    recording.events.clicks.size(), recording.events.cursorSamples.size());
        co_return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamso-capture: %s\n", error.what());
        co_return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::signal(SIGINT, [](int) { interrupted = 1; });
    if (argc == 3 && std::string(argv[1]) == "--recover") return recover(argv[2]);
    Arguments arguments;
    try {
        arguments = parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamso-capture: %s\n", error.what());
        return 1;
    }
    std::optional<OwnWindow> ownWindow;
    QTimer ticking;
    if (arguments.ownWindow) {
        try {
            ownWindow.emplace(*arguments.ownWindow);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tamso-capture: %s\n", error.what());
            return 1;
        }
        QObject::connect(&ticking, &QTimer::timeout, [&] { ownWindow->repaint(); });
        ticking.start(1000);
    }
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](Arguments arguments, int& status) -> QCoro::Task<> {
            status = co_await run(std::move(arguments));
            QCoreApplication::exit(status);
        }(std::move(arguments), status);
    });
    QCoreApplication::exec();
    return status;
}
