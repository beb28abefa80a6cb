/*
 * OtherXClient holds an Xlib connection of its own, opened in the constructor (it throws when no
 * display opens) and closed in the destructor. `grab` installs onError for a single XGrabKey and
 * syncs, so a BadAccess refusal sets `refused` before the previous handler returns. `ungrab` and
 * `lockKeyboardGroup` also sync, so the server has acted before they return.
 */
#include "X11Client.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <stdexcept>

namespace tamso::testing {
namespace {

bool refused = false;

// Returning 0 ignores every error instead of letting Xlib's default handler end the process; only
// BadAccess is remembered.
int onError(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) refused = true;
    return 0;
}

}  // namespace

OtherXClient::OtherXClient() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("cannot open the X display");
}

OtherXClient::~OtherXClient() { XCloseDisplay(static_cast<Display*>(display_)); }

bool OtherXClient::grab(std::uint32_t keysym, unsigned modifiers) {
    auto* display = static_cast<Display*>(display_);
    refused = false;
    XErrorHandler previous = XSetErrorHandler(&onError);
    XGrabKey(display, XKeysymToKeycode(display, keysym), modifiers, DefaultRootWindow(display), True, GrabModeAsync,
             GrabModeAsync);
    // The grab's error comes back asynchronously: XSync waits for the server, so onError sees it
    // before the previous handler is put back.
    XSync(display, False);
    XSetErrorHandler(previous);
    return !refused;
}

void OtherXClient::ungrab(std::uint32_t keysym, unsigned modifiers) {
    auto* display = static_cast<Display*>(display_);
    XUngrabKey(display, XKeysymToKeycode(display, keysym), modifiers, DefaultRootWindow(display));
    XSync(display, False);
}

void OtherXClient::lockKeyboardGroup(unsigned group) {
    auto* display = static_cast<Display*>(display_);
    XkbLockGroup(display, XkbUseCoreKbd, group);
    XSync(display, False);
}

}  // namespace tamso::testing
