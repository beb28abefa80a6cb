#include "Tamso/Shell/WindowManagerHints.h"

#include "Tamso/Platform/XConnection.h"

#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tamso {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto reply = x11::adopt(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_connection_t* connectionOf(const QWindow& window) {
    if (!qGuiApp || !window.handle()) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* connection) { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }

bool isMapped(xcb_connection_t* connection, xcb_window_t window) {
    auto attributes = x11::adopt(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

// A request to the window manager about `window`, as an application sends it.
void ask(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type, std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, 0, rootOf(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type) {
    auto reply = x11::adopt(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 64), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

}  // namespace

void setWindowManagerStates(QWindow& window, std::initializer_list<const char*> states, bool on) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    for (const char* name : states) atoms.push_back(internAtom(connection, name));

    if (isMapped(connection, id)) {
        // Two states per request.
        for (std::size_t first = 0; first < atoms.size(); first += 2)
            ask(connection, id, state,
                {on ? 1u : 0u, atoms[first], first + 1 < atoms.size() ? atoms[first + 1] : 0u, 1u /* an application */});
    } else {
        std::vector<std::uint32_t> current = cardinals(connection, id, state, XCB_ATOM_ATOM);
        std::erase_if(current, [&](xcb_atom_t atom) { return std::find(atoms.begin(), atoms.end(), atom) != atoms.end(); });
        if (on) current.insert(current.end(), atoms.begin(), atoms.end());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(current.size()), current.data());
    }
    xcb_flush(connection);
}

void setOnEveryWorkspace(QWindow& window, bool everyWorkspace) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktopProperty = internAtom(connection, "_NET_WM_DESKTOP");
    std::uint32_t desktop = 0xFFFFFFFF;  // every workspace
    if (!everyWorkspace) {
        const std::vector<std::uint32_t> current =
            cardinals(connection, rootOf(connection), internAtom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
        desktop = current.empty() ? 0 : current.front();
    }
    if (isMapped(connection, id))
        ask(connection, id, desktopProperty, {desktop, 1u /* an application */});
    else
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktopProperty, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    setWindowManagerStates(window, {"_NET_WM_STATE_STICKY"}, everyWorkspace);
}

}  // namespace tamso
