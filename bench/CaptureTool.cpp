// tamso-capture: records the current X display.
//
//   tamso-capture OUT.tamso (--display [ID] | --window ID | --area X,Y,W,H) --seconds S
//                 [--own-window X,Y,W,H]
//
// Resolves the target, records for S seconds (SIGINT ends the recording early and still
// publishes it), publishes the package and prints one line:
//   capture path=P frames=N dropped=D seconds=S cpu_s=C clicks=K samples=M
// With --own-window it first shows a window of its own there, in front, repainted once a second
// like the capture panel's timer: display and area recordings leave it out.
#include "Tamso/Capture/LiveCapture.h"
#include "Tamso/Capture/ResolvedTarget.h"
#include "Tamso/Capture/X11/ShareableContent.h"
#include "Tamso/Platform/XConnection.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tamso;

volatile std::sig_atomic_t interrupted = 0;

struct Arguments {
    std::string output;
    CaptureTarget target{CaptureTarget::Kind::display(0), ""};
    double seconds = 0;
    std::optional<Rect> ownWindow;
};

[[noreturn]] void usage() {
    std::cerr << "usage: tamso-capture OUT.tamso (--display [ID] | --window ID | --area X,Y,W,H) --seconds S\n";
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
            try {
                parsed.seconds = std::stod(arguments[++index]);
            } catch (const std::logic_error&) {
                usage();
            }
        } else if (!argument.starts_with("--") && parsed.output.empty()) {
            parsed.output = argument;
        } else {
            usage();
        }
    }
    if (parsed.output.empty() || !hasTarget || !(parsed.seconds > 0)) usage();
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

// Sleeps `seconds`, or less when SIGINT arrives.
QCoro::Task<> record(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!interrupted && std::chrono::steady_clock::now() < end) co_await QCoro::sleepFor(std::chrono::milliseconds(100));
}

QCoro::Task<int> run(Arguments arguments) {
    try {
        const ResolvedTarget resolved = co_await ResolvedTarget::resolve(arguments.target);
        std::shared_ptr<LiveCapture> capture = co_await LiveCapture::start(resolved, arguments.output);
        co_await record(arguments.seconds);
        const Recording recording = co_await capture->finish();
        const CaptureEngine::Statistics statistics = capture->statistics();
        std::printf("capture path=%s frames=%lld dropped=%lld seconds=%.3f cpu_s=%.3f clicks=%zu samples=%zu\n",
                    recording.url.c_str(), static_cast<long long>(statistics.framesWritten),
                    static_cast<long long>(statistics.framesDropped), recording.duration, bench::processCPUSeconds(),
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
