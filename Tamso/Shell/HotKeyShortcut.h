#pragma once

#include <nlohmann/json_fwd.hpp>

#include <Qt>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamso {

class KeyboardLayout;

// The modifier bits of a global shortcut as it is stored. On this desktop command is the Super
// key and option the Alt key.
namespace CarbonModifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
// A global shortcut needs at least one of these.
inline constexpr std::uint32_t commandOptionControl = command | option | control;
}  // namespace CarbonModifier

// The global hot key: a virtual key code (see KeyCodes.h), its modifier mask and the label the key
// had when it was recorded. Stored as JSON {"keyCode": 15, "carbonModifiers": 6400, "keyLabel": "R"}.
// What is shown for the key is read from the keyboard's layout each time, so it follows the
// layout: the default shortcut reads "Ctrl+Alt+Super+P" on a Dvorak layout.
struct HotKeyShortcut {
    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;
    std::string keyLabel;

    // control+option+command R.
    static HotKeyShortcut defaultShortcut();

    friend bool operator==(const HotKeyShortcut&, const HotKeyShortcut&) = default;

    // The modifiers' names followed by the key's label under `layout` (keyLabel below), or the
    // stored label without a layout or for a key the table does not know: "Ctrl+Alt+Super+R".
    std::string displayText(const KeyboardLayout* layout) const;
    // The same under the keyboard in use now (the stored label where there is no X keyboard).
    std::string displayText() const;

    nlohmann::json toJSON() const;
    // All three keys are required, in any order; the numbers must be unsigned 32-bit integers.
    // Throws HotKeyShortcutDecodingError.
    static HotKeyShortcut fromJSON(const nlohmann::json& json);
    // An optional shortcut's JSON text: the object, or null for none.
    static std::string encode(const std::optional<HotKeyShortcut>& shortcut);
    // The optional shortcut in JSON text (null gives none). Throws HotKeyShortcutDecodingError.
    static std::optional<HotKeyShortcut> decode(std::string_view json);
};

class HotKeyShortcutDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Qt's keyboard modifiers as the stored mask: Meta (the Super key) gives command, Alt option,
// Control control, Shift shift; the keypad and group-switch flags are ignored.
std::uint32_t carbonModifiers(Qt::KeyboardModifiers modifiers);

// The stored mask as Qt's keyboard modifiers: command gives Meta (the Super key), option Alt.
Qt::KeyboardModifiers qtModifiers(std::uint32_t carbonModifiers);

// The mask's modifiers as this desktop names them, in the order control, option, shift, command,
// each followed by "+": "Ctrl+Alt+Shift+Super+". An empty mask gives empty text.
std::string modifierSymbols(std::uint32_t carbonModifiers);

// The label of the key at `keyCode`: "↩", "⇥", "Space", "←", "→", "↓" and "↑" for those keys;
// else what `layout` types on it without modifiers, upper-cased ("P" at the R position of a Dvorak
// layout); else, for a key that types nothing or without a layout, what a US layout types there
// or the key's name ("F5"). None for a key code the table does not know.
std::optional<std::string> keyLabel(std::uint32_t keyCode, const KeyboardLayout* layout);

// Whether `keyCode` with `carbonModifiers` is taken by the desktop's own screen recording
// shortcuts: 5 with command and shift, or Escape with command and control (other modifiers
// do not matter).
bool isReservedShortcut(std::uint32_t keyCode, std::uint32_t carbonModifiers);

}  // namespace tamso
