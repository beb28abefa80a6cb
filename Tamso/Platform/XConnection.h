#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamso::x11 {

// The X server could not be reached, refused a request the capture needs, or the connection
// was lost. what() says which.
class XError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FreeDeleter {
    void operator()(void* pointer) const noexcept { std::free(pointer); }
};

// A reply or error that xcb allocated; freed with free().
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

template <typename T>
Reply<T> adopt(T* pointer) {
    return Reply<T>(pointer);
}

// One connection to the X server with its default screen. Each thread that talks to the server
// on its own (the grabber, the click monitor, the pointer sampler) opens its own.
class Connection {
public:
    // Connects to $DISPLAY; throws XError.
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    int screenNumber() const { return screenNumber_; }

    // The atom of `name`, interned if needed; XCB_ATOM_NONE when the server does not answer.
    xcb_atom_t atom(std::string_view name) const;
    std::string atomName(xcb_atom_t atom) const;

    // Throws XError when the connection has broken.
    void checkAlive() const;

    // Whether the server runs on this machine, so that its timestamps are this machine's
    // monotonic clock.
    bool isLocal() const { return local_; }

private:
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    bool local_ = false;
};

// Whether a display name (":0", "unix:1", "host:0") names a server on this machine.
bool isLocalDisplayName(std::string_view display);

// Qt's own connection to the X server, through which the application's windows are made; none
// when the application does not run on X11 (the offscreen platform of tests). Requests sent on it
// come after those Qt sent. Main thread.
xcb_connection_t* applicationConnection();

// The atom of `name` on `connection`, interned if needed; XCB_ATOM_NONE when the server does not
// answer. On the application's connection each name is asked of the server once.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name);

}  // namespace tamso::x11
