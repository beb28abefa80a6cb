/*
 * Reads what the window manager publishes and sends it requests, through properties and client
 * messages on whatever connection the caller passes. cardinals reads every 32-bit property,
 * askWindowManager sends every request, and rootOf gives the window both of them address.
 * currentWorkspace and requestActivation are built from these three. serverTime uses a connection
 * of its own, so that no other reader takes the event it waits for.
 */
#include "Tamso/Platform/WindowManager.h"

#include "Tamso/Platform/Logging.h"
#include "Tamso/Platform/XConnection.h"

#include <algorithm>

namespace tamso::x11 {

// The root of the setup's first screen, whatever screen the connection was opened on.
xcb_window_t rootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

bool isMapped(xcb_connection_t* connection, xcb_window_t window) {
    auto attributes =
        adopt(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    // A failed reply, as for a destroyed window, counts as unmapped; an unviewable window (mapped
    // under an unmapped parent) counts as mapped.
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type) {
    // Offset and length count 32-bit units, so this asks for up to 4096 values; a property of
    // another type comes back with no value.
    auto reply = adopt(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: a property of three windows is 12 bytes, so three entries.
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

void askWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                      std::initializer_list<std::uint32_t> data) {
    // Zero-initialised, so the data slots past those given stay zero.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    // Not propagated; the window manager selects these two masks on the root, so the request
    // reaches it.
    xcb_send_event(connection, 0, rootOf(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

std::optional<std::uint32_t> currentWorkspace(xcb_connection_t* connection) {
    const std::vector<std::uint32_t> current =
        cardinals(connection, rootOf(connection), internAtom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    return current.empty() ? std::nullopt : std::optional(current.front());
}

xcb_timestamp_t serverTime() {
    try {
        // The window lives only as long as this connection, which closes at the end of the scope.
        const Connection x;
        const xcb_window_t window = xcb_generate_id(x.get());
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Input-only, one pixel, at -1,-1 and never mapped; selecting property changes on it is
        // what makes the server report the change below.
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // Appending nothing changes nothing but the property's time.
        xcb_change_property(x.get(), XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(x.get());
        // The high bit marks events sent by another client and is cleared before comparing; a
        // broken connection yields null, ends the wait and falls through to CurrentTime.
        while (auto event = adopt(xcb_wait_for_event(x.get())))
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
                return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    } catch (const XError& error) {
        qCWarning(lcPlatform, "The X server's time is unknown: %s", error.what());
    }
    return XCB_CURRENT_TIME;
}

void requestActivation(xcb_connection_t* connection, xcb_window_t window, xcb_timestamp_t userTime) {
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    // A window without _NET_WM_DESKTOP, or a window manager without a current workspace, leaves
    // the window where it is.
    const std::vector<std::uint32_t> workspace = cardinals(connection, window, desktop, XCB_ATOM_CARDINAL);
    const std::optional<std::uint32_t> current = currentWorkspace(connection);
    // Most window managers refuse to activate a window of another workspace, or take the user
    // there; the window comes to the user instead.
    if (!workspace.empty() && current && workspace.front() != everyWorkspace && workspace.front() != *current)
        askWindowManager(connection, window, desktop, {*current, fromApplication});

    // CurrentTime (0) is not written: as a user time, 0 asks the window manager not to focus the
    // window when it maps it.
    if (userTime != XCB_CURRENT_TIME) {
        // The toolkit keeps a window's user time on a window of its own, which the window names.
        const std::vector<std::uint32_t> holder =
            cardinals(connection, window, internAtom(connection, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, holder.empty() ? window : holder.front(),
                            internAtom(connection, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &userTime);
    }

    const xcb_atom_t activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
    // The third slot holds the window active now, or 0 when the root names none.
    const std::vector<std::uint32_t> active = cardinals(connection, rootOf(connection), activeWindow, XCB_ATOM_WINDOW);
    askWindowManager(connection, window, activeWindow,
                     {fromApplication, userTime, active.empty() ? 0u : active.front()});
    // Some window managers give the focus without raising a window they are still mapping; a
    // raise asked with the new user time in place is granted.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // Flushed so the requests leave now, not at the toolkit's next flush.
    xcb_flush(connection);
}

}  // namespace tamso::x11
