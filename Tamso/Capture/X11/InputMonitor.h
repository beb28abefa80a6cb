#pragma once

#include "Tamso/Platform/XConnection.h"
#include "TamsoEncode/Support/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace tamso::x11 {

// A mouse button going down anywhere on screen.
struct ButtonPress {
    int button = 0;      // the logical button, after the pointer's button mapping
    double time = 0;     // host media clock
    std::optional<Point> pointerLocation;  // read when the press arrived; none if the server did not answer
};

// Watches every button press of the master pointers through XInput2 raw events on the root, on a
// thread and connection of its own. Raw events reach every client that asks, so presses on any
// window, Tamso's own included, are seen once, and the windows still receive them.
class ClickMonitor {
public:
    using Handler = std::function<void(const ButtonPress&)>;

    // Starts watching; throws XError without a display or without XInput 2.
    explicit ClickMonitor(Handler handler);
    // Stops watching; no handler call is running or follows afterwards.
    ~ClickMonitor();
    ClickMonitor(const ClickMonitor&) = delete;
    ClickMonitor& operator=(const ClickMonitor&) = delete;

private:
    void run(std::stop_token stop);

    Handler handler_;
    Connection connection_;
    int wake_ = -1;
    std::uint8_t inputOpcode_ = 0;
    std::jthread thread_;
};

// Reads the pointer position over a connection of its own.
class PointerReader {
public:
    PointerReader() = default;  // throws XError
    std::optional<Point> location() const;

private:
    Connection connection_;
};

// A server time stamp (milliseconds, 32 bits, wrapping) as host media time. A local server counts
// the host's monotonic clock, so the stamp is unwrapped against `receivedAt`; a remote server's
// clock is unrelated, and an implausible stamp betrays one too: then the press counts at
// `receivedAt`.
double hostTimeOfServerTime(std::uint32_t serverMilliseconds, double receivedAt, bool localServer);

}  // namespace tamso::x11
