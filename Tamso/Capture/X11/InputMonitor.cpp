/*
 * Reports XInput 2 raw button presses on a thread of its own and reads the pointer position. The
 * constructor checks for XInput 2, selects raw presses of all master devices on the root, opens an
 * eventfd and only then starts the thread. The thread drains the connection, and between batches
 * waits in poll on the connection's descriptor and the eventfd. Each press has its physical button
 * mapped to a logical one and its server time turned into host time, then goes to the handler on
 * that thread. The destructor makes a round trip, requests the stop and writes the eventfd so that
 * poll returns.
 */
#include "Tamso/Capture/X11/InputMonitor.h"

#include "Tamso/Platform/HostClock.h"
#include "Tamso/Capture/X11/ShareableContent.h"

#include <xcb/xinput.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <vector>

namespace tamso::x11 {

double hostTimeOfServerTime(std::uint32_t serverMilliseconds, double receivedAt, bool localServer) {
    if (!localServer) return receivedAt;
    // Whole milliseconds of host time: a receivedAt of 1000.5 s gives 1000500, so a stamp of
    // 1000480 has age 20 and the press counts at 1000.48 s. Only the low 32 bits enter the
    // subtraction: with them at 5 and a stamp of 4294967290, the unsigned difference wraps to 11.
    const auto nowMilliseconds = static_cast<std::int64_t>(std::floor(receivedAt * 1000));
    // The age of the event, read across a wrap of the 32-bit stamp.
    const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMilliseconds) - serverMilliseconds);
    constexpr std::int32_t earliest = -1000;   // a stamp a little ahead: rounding, not another clock
    constexpr std::int32_t latest = 60 * 1000;
    // Ages outside one second ahead to sixty seconds behind are read as another clock.
    if (age < earliest || age > latest) return receivedAt;
    return static_cast<double>(nowMilliseconds - age) / 1000.0;
}

ClickMonitor::ClickMonitor(Handler handler) : handler_(std::move(handler)) {
    xcb_connection_t* c = connection_.get();
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
    if (!input || !input->present) throw XError("The X server cannot report clicks (XInput 2 is missing).");
    inputOpcode_ = input->major_opcode;
    auto version = adopt(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2) throw XError("The X server cannot report clicks (XInput 2 is missing).");

    // One event mask header followed by its one 32-bit mask word, as mask_len 1 says, laid out
    // together for the request.
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    auto error = adopt(xcb_request_check(c, xcb_input_xi_select_events_checked(c, connection_.root(), 1, &selection.header)));
    if (error) throw XError("The X server cannot report clicks (X error " + std::to_string(error->error_code) + ").");
    // Non-blocking, so the destructor's write cannot stall.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw XError("The click monitor could not be started.");
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

ClickMonitor::~ClickMonitor() {
    // A round trip first: once its answer is in, every click the server made before the stop
    // waits in the connection's queue, and the thread handles those before it ends.
    if (!xcb_connection_has_error(connection_.get()))
        adopt(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
    thread_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(wake_);
}

void ClickMonitor::run(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "tamso-clicks");
    xcb_connection_t* c = connection_.get();
    while (!xcb_connection_has_error(c)) {
        // Once stopping, only what is already queued is handled.
        auto event = adopt(stop.stop_requested() ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c));
        if (!event) {
            if (stop.stop_requested()) break;
            pollfd watched[2] = {{wake_, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
            ::poll(watched, 2, -1);
            continue;
        }
        const double receivedAt = hostMediaTime();
        // The 0x7f mask drops the bit that marks events sent by other clients.
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
        if (generic->extension != inputOpcode_ || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS) continue;
        const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());

        // Raw events carry the physical button; the mapping makes it the one the user means.
        auto mapping = adopt(xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr));
        int button = static_cast<int>(press->detail);
        if (mapping && press->detail >= 1 && press->detail <= static_cast<std::uint32_t>(xcb_get_pointer_mapping_map_length(mapping.get())))
            button = xcb_get_pointer_mapping_map(mapping.get())[press->detail - 1];

        ButtonPress pressed;
        pressed.button = button;
        pressed.time = hostTimeOfServerTime(press->time, receivedAt, connection_.isLocal());
        pressed.pointerLocation = pointerLocation(connection_);
        handler_(pressed);
    }
}

std::optional<Point> PointerReader::location() const { return pointerLocation(connection_); }

}  // namespace tamso::x11
