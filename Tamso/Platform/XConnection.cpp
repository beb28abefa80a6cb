/*
 * Opens and owns X connections and names atoms, with one shared cache for the toolkit's
 * connection. Connection connects through DISPLAY, selects the screen that the display name asks
 * for and records whether the display is local. applicationConnection reads the toolkit's
 * connection and empties the cache whenever that connection changes. internAtom answers from the
 * cache only for that connection and asks the server otherwise.
 */
#include "Tamso/Platform/XConnection.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <map>
#include <mutex>
#include <string>

namespace tamso::x11 {

bool isLocalDisplayName(std::string_view display) {
    // The host is what precedes the last colon: ":0" and "unix:0" are local, "host:0" is not, and
    // a name with no colon is not.
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view host = display.substr(0, colon);
    // A leading slash marks a socket path as the host.
    return host.empty() || host == "unix" || host.starts_with('/');
}

Connection::Connection() {
    int screenNumber = 0;
    // A null name takes DISPLAY, which also sets the screen number.
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (const int error = xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw XError("Could not connect to the X display (connection error " + std::to_string(error) + ").");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the requested screen; a number past the last leaves rem at 0.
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

namespace {

// The atoms of the application's connection, asked of the server once: the connection and its
// atoms last as long as the application, and every ask is a round trip, which a busy server
// answers late (the window hints set as a glide starts ask for a dozen).
struct AtomCache {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    std::map<std::string, xcb_atom_t, std::less<>> atoms;

    static AtomCache& shared() {
        static AtomCache cache;
        return cache;
    }
};

}  // namespace

xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    AtomCache& cache = AtomCache::shared();
    std::lock_guard lock(cache.mutex);
    // Atoms belong to one connection, so a different connection, or none once the application is
    // gone, empties the cache.
    if (cache.connection != connection) {
        cache.connection = connection;
        cache.atoms.clear();
    }
    return connection;
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    AtomCache& cache = AtomCache::shared();
    {
        std::lock_guard lock(cache.mutex);
        // Only the application's connection is cached; a Connection of its own always asks the
        // server.
        if (connection && connection == cache.connection)
            if (const auto known = cache.atoms.find(name); known != cache.atoms.end()) return known->second;
    }
    // The lock is released over the round trip, so other callers do not wait on a slow server.
    auto reply = adopt(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::lock_guard lock(cache.mutex);
    // A failed reply gives XCB_ATOM_NONE, which is not cached; when two callers intern the same
    // name at once, emplace keeps the first entry.
    if (atom != XCB_ATOM_NONE && connection && connection == cache.connection)
        cache.atoms.emplace(std::string(name), atom);
    return atom;
}

xcb_atom_t Connection::atom(std::string_view name) const { return internAtom(connection_, name); }

std::string Connection::atomName(xcb_atom_t atom) const {
    auto reply = adopt(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    // A failed reply gives an empty name.
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

void Connection::checkAlive() const {
    if (const int error = xcb_connection_has_error(connection_))
        throw XError("The connection to the X display was lost (connection error " + std::to_string(error) + ").");
}

}  // namespace tamso::x11
