#include "Tamso/Platform/XConnection.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <string>

namespace tamso::x11 {

bool isLocalDisplayName(std::string_view display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view host = display.substr(0, colon);
    return host.empty() || host == "unix" || host.starts_with('/');
}

Connection::Connection() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (const int error = xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw XError("Could not connect to the X display (connection error " + std::to_string(error) + ").");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int index = 0; screens.rem && index < screenNumber; ++index) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection_);
        throw XError("The X display has no such screen.");
    }
    screen_ = screens.data;
    screenNumber_ = screenNumber;
    const char* display = std::getenv("DISPLAY");
    local_ = display && isLocalDisplayName(display);
}

Connection::~Connection() {
    if (connection_) xcb_disconnect(connection_);
}

xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    auto reply = adopt(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_atom_t Connection::atom(std::string_view name) const { return internAtom(connection_, name); }

std::string Connection::atomName(xcb_atom_t atom) const {
    auto reply = adopt(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

void Connection::checkAlive() const {
    if (const int error = xcb_connection_has_error(connection_))
        throw XError("The connection to the X display was lost (connection error " + std::to_string(error) + ").");
}

}  // namespace tamso::x11
