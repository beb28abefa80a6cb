#pragma once

#include <cstdint>

namespace tamso::testing {

// Another program on the same X server, with a connection of its own, that can take a key
// combination before Tamso does.
class OtherXClient {
public:
    // Control, Mod1 (Alt) and Mod4 (Super) as X modifier bits.
    static constexpr unsigned controlOptionCommand = (1u << 2) | (1u << 3) | (1u << 6);

    OtherXClient();
    ~OtherXClient();
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    // Grabs `keysym` with exactly `modifiers` on the root window; false when the server refuses.
    bool grab(std::uint32_t keysym, unsigned modifiers);
    void ungrab(std::uint32_t keysym, unsigned modifiers);

    // Puts the keyboard's layout number `group` (0 for the first) in use, as a panel's layout
    // switcher does.
    void lockKeyboardGroup(unsigned group);

private:
    void* display_;  // Xlib's Display, kept out of the header: its macros clash with Qt's names
};

}  // namespace tamso::testing
