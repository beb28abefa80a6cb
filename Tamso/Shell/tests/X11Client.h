#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <stdexcept>

namespace tamso::testing {

// Another program on the same X server, with a connection of its own, that can take a key
// combination before Tamso does.
class OtherXClient {
public:
    static constexpr unsigned controlOptionCommand = ControlMask | Mod1Mask | Mod4Mask;

    OtherXClient() : display_(XOpenDisplay(nullptr)) {
        if (!display_) throw std::runtime_error("cannot open the X display");
    }
    ~OtherXClient() { XCloseDisplay(display_); }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    // Grabs `keysym` with exactly `modifiers` on the root window; false when the server refuses.
    bool grab(KeySym keysym, unsigned modifiers) {
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        refused_ = false;
        XErrorHandler previous = XSetErrorHandler(&OtherXClient::onError);
        XGrabKey(display_, code, modifiers, DefaultRootWindow(display_), True, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return !refused_;
    }

    void ungrab(KeySym keysym, unsigned modifiers) {
        XUngrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_));
        XSync(display_, False);
    }

private:
    static int onError(Display*, XErrorEvent* error) {
        if (error->error_code == BadAccess) refused_ = true;
        return 0;
    }

    Display* display_;
    static inline bool refused_ = false;
};

}  // namespace tamso::testing
