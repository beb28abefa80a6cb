#pragma once

#include "Tamso/Platform/XConnection.h"
#include "TamsoCore/Async/MainThread.h"
#include "TamsoEncode/Support/Geometry.h"
#include "EventLoop.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Tests that drive a real X server: the test command provides one (Xvfb with a window manager);
// without $DISPLAY they are skipped.
#define SKIP_WITHOUT_DISPLAY()                                              \
    do {                                                                    \
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is unset)"; \
    } while (0)

namespace tamso::testing {

// Runs a shell command and returns what it printed; throws when it fails.
inline std::string shell(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not run " + command);
    std::string output;
    std::array<char, 4096> chunk{};
    while (std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), read);
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return output;
}

// The client window's rectangle in root pixels, as xwininfo reports it.
inline Rect clientRect(std::uint32_t window) {
    const std::string info = shell("xwininfo -id " + std::to_string(window));
    const auto number = [&](const std::string& label) { return std::stod(info.substr(info.find(label) + label.size())); };
    return Rect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"), number("Height:"));
}

// A client program started for a test and ended with it.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("could not start " + arguments.front());
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void stop() { signal(SIGTERM); }

    // Sends `number` and waits until the process has ended.
    void signal(int number) {
        if (pid_ <= 0) return;
        ::kill(pid_, number);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The visible window titled `title`, waiting for it. xdotool's search ends with an X error when a
// window goes away while it looks (a window manager's short-lived windows): it is asked again.
inline std::uint32_t visibleWindowTitled(const std::string& title) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string found =
            shell("timeout 20 xdotool search --sync --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
        if (!found.empty() && std::isdigit(static_cast<unsigned char>(found.front())))
            return static_cast<std::uint32_t>(std::stoul(found));
    }
    throw std::runtime_error("no visible window titled " + title);
}

// Whether the window manager has dealt with everything asked of it before this call (placing,
// framing, decorating, closing, minimising): it answers a request to move a window of its own, not
// yet shown, in turn, after the requests and events that came before. Every window manager answers
// that one (moving the window, or refusing with a made-up ConfigureNotify), while a request for
// frame extents is not taken by some (KWin) and goes unanswered on others that list it (fluxbox).
// False without a window manager (nothing on the root says one runs) or when it does not answer
// within 10 s.
inline bool windowManagerAnswers() {
    const x11::Connection connection;
    xcb_connection_t* c = connection.get();
    auto check = x11::adopt(xcb_get_property_reply(
        c, xcb_get_property(c, 0, connection.root(), connection.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!check || xcb_get_property_value_length(check.get()) != 4) return false;

    const xcb_window_t probe = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, connection.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const std::uint32_t place[] = {1, 1};
    xcb_configure_window(c, probe, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        auto event = x11::adopt(xcb_poll_for_event(c));
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
        answered = (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY && notify->window == probe;
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return answered;
}

// Whether the window manager has taken `window` on (set its WM_STATE, as it does when it manages
// a window) and then dealt with everything asked of it before (see windowManagerAnswers). False
// after 10 s.
inline bool windowManagerCaughtUp(xcb_window_t window) {
    const x11::Connection connection;
    xcb_connection_t* c = connection.get();
    const xcb_atom_t wmState = connection.atom("WM_STATE");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto state = x11::adopt(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, XCB_ATOM_ANY, 0, 2), nullptr));
        if (state && state->type != XCB_ATOM_NONE) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return windowManagerAnswers();
}

// An xterm with a shell, placed at `geometry` ("80x24+100+100"), found by its unique title, once
// the window manager has placed and framed it.
class Xterm {
public:
    Xterm(const std::string& title, const std::string& geometry)
        : process_({"xterm", "-title", title, "-geometry", geometry, "-fa", "", "-bg", "white", "-fg", "black"}),
          window_(visibleWindowTitled(title)) {
        if (!windowManagerCaughtUp(window_)) throw std::runtime_error("the window manager did not take " + title + " on");
    }

    std::uint32_t window() const { return window_; }
    // Ends the xterm and waits (10 s at most) until the server has destroyed its window.
    void close() {
        process_.stop();
        const std::string exists = "xwininfo -id " + std::to_string(window_) + " >/dev/null 2>&1";
        for (int tries = 0; tries < 1000 && std::system(exists.c_str()) == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    ChildProcess process_;
    std::uint32_t window_;
};

// Two virtual monitors side by side in place of the whole screen ("tamso-left" and
// "tamso-right", geometries as xrandr takes them), removed again afterwards.
class SplitScreen {
public:
    SplitScreen(const std::string& left, const std::string& right) {
        shell("xrandr --setmonitor tamso-left " + left + " screen");
        shell("xrandr --setmonitor tamso-right " + right + " none");
    }
    ~SplitScreen() {
        std::system("xrandr --delmonitor tamso-left >/dev/null 2>&1");
        std::system("xrandr --delmonitor tamso-right >/dev/null 2>&1");
    }
    SplitScreen(const SplitScreen&) = delete;
    SplitScreen& operator=(const SplitScreen&) = delete;
};

// Runs the main event loop until `task` ends and returns its result or throws its error.
template <typename T>
T await(QCoro::Task<T> task, int guardMilliseconds = 60000) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<T> task, auto& result, std::exception_ptr& error, bool& done) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(std::move(task), result, error, done);
    if (!runEventLoopUntil([&] { return done; }, guardMilliseconds)) throw std::runtime_error("the task hung");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Runs the main event loop for `milliseconds`.
inline void spin(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    runEventLoopUntil([&] { return std::chrono::steady_clock::now() >= end; }, milliseconds + 1000);
}

}  // namespace tamso::testing
