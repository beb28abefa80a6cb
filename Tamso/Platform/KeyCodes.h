#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamso {

// The virtual key codes in which shortcuts are stored: positions of keys on a US keyboard, whatever
// the layout types on them. One table maps them to the XKB names of those positions (by which the
// X server's key codes are found), and, where no X keyboard is at hand (the offscreen platform),
// to what a US layout types there.
namespace KeyCode {
inline constexpr std::uint32_t r = 15;
inline constexpr std::uint32_t five = 23;
inline constexpr std::uint32_t returnKey = 36;
inline constexpr std::uint32_t tab = 48;
inline constexpr std::uint32_t space = 49;
inline constexpr std::uint32_t deleteKey = 51;  // Backspace
inline constexpr std::uint32_t escape = 53;
inline constexpr std::uint32_t forwardDelete = 117;  // Delete
inline constexpr std::uint32_t leftArrow = 123;
inline constexpr std::uint32_t rightArrow = 124;
inline constexpr std::uint32_t downArrow = 125;
inline constexpr std::uint32_t upArrow = 126;
}  // namespace KeyCode

// The XKB name of the position of `keyCode` ("AD04" for 15, "AE05" for 23, "BKSP" for 51); none for
// a code the table does not know.
std::optional<std::string_view> keyNameForKeyCode(std::uint32_t keyCode);
// The key code of the position named `name`; none for a position the table does not know.
std::optional<std::uint32_t> keyCodeForKeyName(std::string_view name);

// The key code of the key that produces `keysym` on a US layout, shifted or not ("R" and "r" give
// 15, "percent" gives 23, ISO_Left_Tab gives 48); none for a keysym of no known key.
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym);

// The same for Qt's key values (Qt::Key): Qt::Key_R gives 15, Qt::Key_Backtab 48,
// Qt::Key_Backspace 51, Qt::Key_Delete 117.
std::optional<std::uint32_t> keyCodeForQtKey(int qtKey);
// The Qt key of `keyCode` without modifiers (Qt::Key_R for 15).
std::optional<int> qtKeyForKeyCode(std::uint32_t keyCode);

// What the key at `keyCode` types without modifiers on a US layout, upper-cased ("R", "5", "/"), or
// its name for keys that type nothing ("F5", "Home"); none for an unknown code.
std::optional<std::string> keyCharacters(std::uint32_t keyCode);

}  // namespace tamso
