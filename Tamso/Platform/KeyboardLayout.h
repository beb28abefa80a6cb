#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tamso {

// The X server's keyboard as it is now: which of its key codes sits at each stored key position
// (KeyCodes.h), found through the XKB names of the positions, and what the layout in use types on
// each key. It works over Qt's own X connection and is a snapshot: build a new one after the
// keyboard mapping changes (isChangeEvent tells when).
class KeyboardLayout {
public:
    // The keyboard now; none when the application does not run on X11 or the server lacks XKB.
    static std::optional<KeyboardLayout> current();

    KeyboardLayout(KeyboardLayout&&) noexcept;
    KeyboardLayout& operator=(KeyboardLayout&&) noexcept;
    ~KeyboardLayout();

    // The X key code at the position of `keyCode`; none when this keyboard has no such key.
    std::optional<std::uint8_t> xKeycode(std::uint32_t keyCode) const;
    // The stored key code of the key at X key code `xKeycode`; none for a key outside the table
    // (media keys, for example).
    std::optional<std::uint32_t> keyCode(std::uint32_t xKeycode) const;
    // What the key at `keyCode` types without modifiers in the layout in use, upper-cased ("R",
    // "É", "(" on a French layout's 5 key; a dead key gives its accent); none when it types no
    // character (F5, Home, Tab) or the keyboard lacks the key.
    std::optional<std::string> characters(std::uint32_t keyCode) const;

    // Whether the xcb event `event` says that the keyboard mapping, its modifiers or the keyboard
    // itself changed, so key codes found before may be stale.
    static bool isChangeEvent(const void* event);

private:
    struct Keymap;
    explicit KeyboardLayout(std::unique_ptr<Keymap> keymap);
    std::unique_ptr<Keymap> keymap_;
};

}  // namespace tamso
