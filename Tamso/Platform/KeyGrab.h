#pragma once

#include <Qt>

#include <cstdint>
#include <functional>
#include <memory>

namespace tamso {

// A passive grab, on the X root window, of one key combination for the whole desktop: the key at
// a stored key position (KeyCodes.h), whatever the layout types on it, with CapsLock and NumLock
// on or off. When the keyboard mapping or the keyboard changes, the key is looked up and grabbed
// again. It works over Qt's own X connection; where the application does not run on X11 nothing is
// grabbed. Create, use and release on the main thread.
class KeyGrab {
public:
    enum class Result { grabbed, inUse, noDisplay };

    // Runs as the X server's event arrives, once per press of the grabbed combination: holding the
    // keys down is one press.
    using Pressed = std::function<void()>;
    // Runs after each attempt to grab the wanted combination again after a keyboard change, with
    // whether it was grabbed.
    using Regrabbed = std::function<void(bool grabbed)>;

    KeyGrab(Pressed pressed, Regrabbed regrabbed);
    // Releases the grab, if any.
    ~KeyGrab();
    KeyGrab(const KeyGrab&) = delete;
    KeyGrab& operator=(const KeyGrab&) = delete;

    // Grabs the key at `keyCode` with `modifiers` (Control, Shift, Alt, and Meta for the Super key).
    // inUse when another client holds (part of) the combination, of which nothing is kept then, or
    // the keyboard lacks the key. The combination stays wanted until release(), also when it is
    // refused: each keyboard change grabs it again.
    Result grab(std::uint32_t keyCode, Qt::KeyboardModifiers modifiers);
    // Releases the grab and forgets the wanted combination; the combination is free for other
    // clients once this returns.
    void release();

private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};

// Makes the X server carry out now the grabs and ungrabs Qt has queued on its connection (a round
// trip), so that the very next key press goes where they say, even when the event loop is busy or
// blocked before it would flush. Nothing off X11.
void applyQueuedGrabs();

}  // namespace tamso
