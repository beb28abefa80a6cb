/*
 * Holds one table of keys and a second table of extra keysyms. Each key row pairs a virtual key
 * code with its XKB position name, its unshifted US keysym, its Qt key and the text shown for it;
 * each alias row points a shifted or extra keysym back to a key code. Every lookup scans linearly
 * and returns the first match, so a value that appears in several rows resolves to the earliest
 * one. keyCodeForKeysym folds upper-case letters to lower case before scanning, and
 * keyCodeForQtKey maps Backtab to Tab. The tables are constexpr and are never changed.
 */
#include "Tamso/Platform/KeyCodes.h"

#include <Qt>

#include <array>

namespace tamso {
namespace {

// One row of the key table.
struct Key {
    // The virtual key code that shortcuts store, and the value every lookup starts from or
    // returns.
    std::uint32_t keyCode;
    const char* name;      // the XKB name of the key's position, as in the X server's keycodes
    std::uint32_t keysym;  // unshifted on a US layout; 0 for the key a US keyboard lacks
    // Qt's key for the position; 0 for the key a US keyboard lacks, which keyCodeForQtKey never
    // matches.
    int qtKey;
    // Upper-case for letters, the typed symbol for other printing keys, and a name for keys that
    // type nothing.
    const char* characters;
};

// X keysyms of the keys that type nothing (X11/keysymdef.h).
namespace Keysym {
// The table adds offsets to kp0 and f1 (F12 is f1 + 11), counting on keysymdef numbering those
// runs consecutively.
constexpr std::uint32_t backSpace = 0xff08, tab = 0xff09, returnKey = 0xff0d, escape = 0xff1b, deleteKey = 0xffff;
constexpr std::uint32_t home = 0xff50, left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54, pageUp = 0xff55,
                        pageDown = 0xff56, end = 0xff57, insert = 0xff63, isoLeftTab = 0xfe20;
constexpr std::uint32_t kpEnter = 0xff8d, kpMultiply = 0xffaa, kpAdd = 0xffab, kpSubtract = 0xffad,
                        kpDecimal = 0xffae, kpDivide = 0xffaf, kp0 = 0xffb0, kpEqual = 0xffbd, f1 = 0xffbe;
}  // namespace Keysym

// Qt's keys for these ASCII characters equal their character codes. Going through unsigned char
// keeps a char above 0x7f from turning negative.
constexpr int latin(char c) { return static_cast<unsigned char>(c); }
// Qt::Key_A to Qt::Key_Z run consecutively, so 'r' gives Qt::Key_A + 17, which is Qt::Key_R.
constexpr int qtLetter(char lower) { return lower - 'a' + Qt::Key_A; }

// A US keyboard, and the one key of the ISO keyboards that it lacks (left of Z). The keypad's Qt
// keys are those of the main keys that type the same characters.
constexpr std::array keys{
    Key{0, "AC01", 'a', qtLetter('a'), "A"},   Key{1, "AC02", 's', qtLetter('s'), "S"},   Key{2, "AC03", 'd', qtLetter('d'), "D"},
    Key{3, "AC04", 'f', qtLetter('f'), "F"},   Key{4, "AC06", 'h', qtLetter('h'), "H"},   Key{5, "AC05", 'g', qtLetter('g'), "G"},
    Key{6, "AB01", 'z', qtLetter('z'), "Z"},   Key{7, "AB02", 'x', qtLetter('x'), "X"},   Key{8, "AB03", 'c', qtLetter('c'), "C"},
    Key{9, "AB04", 'v', qtLetter('v'), "V"},   Key{11, "AB05", 'b', qtLetter('b'), "B"},  Key{12, "AD01", 'q', qtLetter('q'), "Q"},
    Key{13, "AD02", 'w', qtLetter('w'), "W"},  Key{14, "AD03", 'e', qtLetter('e'), "E"},  Key{15, "AD04", 'r', qtLetter('r'), "R"},
    Key{16, "AD06", 'y', qtLetter('y'), "Y"},  Key{17, "AD05", 't', qtLetter('t'), "T"},  Key{31, "AD09", 'o', qtLetter('o'), "O"},
    Key{32, "AD07", 'u', qtLetter('u'), "U"},  Key{34, "AD08", 'i', qtLetter('i'), "I"},  Key{35, "AD10", 'p', qtLetter('p'), "P"},
    Key{37, "AC09", 'l', qtLetter('l'), "L"},  Key{38, "AC07", 'j', qtLetter('j'), "J"},  Key{40, "AC08", 'k', qtLetter('k'), "K"},
    Key{45, "AB06", 'n', qtLetter('n'), "N"},  Key{46, "AB07", 'm', qtLetter('m'), "M"},
    Key{18, "AE01", '1', Qt::Key_1, "1"},      Key{19, "AE02", '2', Qt::Key_2, "2"},      Key{20, "AE03", '3', Qt::Key_3, "3"},
    Key{21, "AE04", '4', Qt::Key_4, "4"},      Key{22, "AE06", '6', Qt::Key_6, "6"},      Key{23, "AE05", '5', Qt::Key_5, "5"},
    Key{25, "AE09", '9', Qt::Key_9, "9"},      Key{26, "AE07", '7', Qt::Key_7, "7"},      Key{28, "AE08", '8', Qt::Key_8, "8"},
    Key{29, "AE10", '0', Qt::Key_0, "0"},
    Key{24, "AE12", '=', latin('='), "="},     Key{27, "AE11", '-', latin('-'), "-"},     Key{30, "AD12", ']', latin(']'), "]"},
    Key{33, "AD11", '[', latin('['), "["},     Key{39, "AC11", '\'', latin('\''), "'"},   Key{41, "AC10", ';', latin(';'), ";"},
    Key{42, "BKSL", '\\', latin('\\'), "\\"},  Key{43, "AB08", ',', latin(','), ","},     Key{44, "AB10", '/', latin('/'), "/"},
    Key{47, "AB09", '.', latin('.'), "."},     Key{50, "TLDE", '`', latin('`'), "`"},
    Key{36, "RTRN", Keysym::returnKey, Qt::Key_Return, "Return"},
    Key{48, "TAB", Keysym::tab, Qt::Key_Tab, "Tab"},
    Key{49, "SPCE", ' ', Qt::Key_Space, "Space"},
    Key{51, "BKSP", Keysym::backSpace, Qt::Key_Backspace, "Backspace"},
    Key{53, "ESC", Keysym::escape, Qt::Key_Escape, "Esc"},
    Key{114, "INS", Keysym::insert, Qt::Key_Insert, "Insert"},
    Key{115, "HOME", Keysym::home, Qt::Key_Home, "Home"},
    Key{116, "PGUP", Keysym::pageUp, Qt::Key_PageUp, "Page Up"},
    Key{117, "DELE", Keysym::deleteKey, Qt::Key_Delete, "Delete"},
    Key{119, "END", Keysym::end, Qt::Key_End, "End"},
    Key{121, "PGDN", Keysym::pageDown, Qt::Key_PageDown, "Page Down"},
    Key{123, "LEFT", Keysym::left, Qt::Key_Left, "Left"},
    Key{124, "RGHT", Keysym::right, Qt::Key_Right, "Right"},
    Key{125, "DOWN", Keysym::down, Qt::Key_Down, "Down"},
    Key{126, "UP", Keysym::up, Qt::Key_Up, "Up"},
    Key{122, "FK01", Keysym::f1 + 0, Qt::Key_F1, "F1"},    Key{120, "FK02", Keysym::f1 + 1, Qt::Key_F2, "F2"},
    Key{99, "FK03", Keysym::f1 + 2, Qt::Key_F3, "F3"},     Key{118, "FK04", Keysym::f1 + 3, Qt::Key_F4, "F4"},
    Key{96, "FK05", Keysym::f1 + 4, Qt::Key_F5, "F5"},     Key{97, "FK06", Keysym::f1 + 5, Qt::Key_F6, "F6"},
    Key{98, "FK07", Keysym::f1 + 6, Qt::Key_F7, "F7"},     Key{100, "FK08", Keysym::f1 + 7, Qt::Key_F8, "F8"},
    Key{101, "FK09", Keysym::f1 + 8, Qt::Key_F9, "F9"},    Key{109, "FK10", Keysym::f1 + 9, Qt::Key_F10, "F10"},
    Key{103, "FK11", Keysym::f1 + 10, Qt::Key_F11, "F11"}, Key{111, "FK12", Keysym::f1 + 11, Qt::Key_F12, "F12"},
    Key{105, "FK13", Keysym::f1 + 12, Qt::Key_F13, "F13"}, Key{107, "FK14", Keysym::f1 + 13, Qt::Key_F14, "F14"},
    Key{113, "FK15", Keysym::f1 + 14, Qt::Key_F15, "F15"}, Key{106, "FK16", Keysym::f1 + 15, Qt::Key_F16, "F16"},
    Key{64, "FK17", Keysym::f1 + 16, Qt::Key_F17, "F17"},  Key{79, "FK18", Keysym::f1 + 17, Qt::Key_F18, "F18"},
    Key{80, "FK19", Keysym::f1 + 18, Qt::Key_F19, "F19"},  Key{90, "FK20", Keysym::f1 + 19, Qt::Key_F20, "F20"},
    Key{65, "KPDL", Keysym::kpDecimal, Qt::Key_Period, "."},
    Key{67, "KPMU", Keysym::kpMultiply, Qt::Key_Asterisk, "*"},
    Key{69, "KPAD", Keysym::kpAdd, Qt::Key_Plus, "+"},
    Key{75, "KPDV", Keysym::kpDivide, Qt::Key_Slash, "/"},
    Key{76, "KPEN", Keysym::kpEnter, Qt::Key_Enter, "Enter"},
    Key{78, "KPSU", Keysym::kpSubtract, Qt::Key_Minus, "-"},
    Key{81, "KPEQ", Keysym::kpEqual, Qt::Key_Equal, "="},
    Key{10, "LSGT", 0, 0, "<"},
    Key{82, "KP0", Keysym::kp0 + 0, Qt::Key_0, "0"},      Key{83, "KP1", Keysym::kp0 + 1, Qt::Key_1, "1"},
    Key{84, "KP2", Keysym::kp0 + 2, Qt::Key_2, "2"},      Key{85, "KP3", Keysym::kp0 + 3, Qt::Key_3, "3"},
    Key{86, "KP4", Keysym::kp0 + 4, Qt::Key_4, "4"},      Key{87, "KP5", Keysym::kp0 + 5, Qt::Key_5, "5"},
    Key{88, "KP6", Keysym::kp0 + 6, Qt::Key_6, "6"},      Key{89, "KP7", Keysym::kp0 + 7, Qt::Key_7, "7"},
    Key{91, "KP8", Keysym::kp0 + 8, Qt::Key_8, "8"},      Key{92, "KP9", Keysym::kp0 + 9, Qt::Key_9, "9"},
};

// What the keys above type with Shift on a US layout (the keysym of a Latin-1 character is its
// code), and the other keysyms a known key produces.
struct Alias {
    // A keysym that no key row holds as its unshifted keysym.
    std::uint32_t keysym;
    // The key code of the key that produces this keysym.
    std::uint32_t keyCode;
};
// '<' maps to 43, the comma key where US Shift types it, not to the ISO key at 10, whose keysym is
// 0. ISO_Left_Tab maps to the Tab key.
constexpr std::array aliases{
    Alias{'!', 18},  Alias{'@', 19}, Alias{'#', 20}, Alias{'$', 21}, Alias{'%', 23}, Alias{'^', 22},
    Alias{'&', 26},  Alias{'*', 28}, Alias{'(', 25}, Alias{')', 29}, Alias{'+', 24}, Alias{'_', 27},
    Alias{'}', 30},  Alias{'{', 33}, Alias{'"', 39}, Alias{':', 41}, Alias{'|', 42}, Alias{'<', 43},
    Alias{'?', 44},  Alias{'>', 47}, Alias{'~', 50}, Alias{Keysym::isoLeftTab, 48},
};

// Returns the first row holding `keyCode`, or null.
const Key* keyForCode(std::uint32_t keyCode) {
    for (const Key& key : keys)
        if (key.keyCode == keyCode) return &key;
    return nullptr;
}

}  // namespace

std::optional<std::string_view> keyNameForKeyCode(std::uint32_t keyCode) {
    if (const Key* key = keyForCode(keyCode)) return key->name;
    return std::nullopt;
}

// The comparison is exact and case-sensitive, so "ad04" finds nothing.
std::optional<std::uint32_t> keyCodeForKeyName(std::string_view name) {
    for (const Key& key : keys)
        if (name == key.name) return key.keyCode;
    return std::nullopt;
}

std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym) {
    // Upper-case letters are the shifted keysyms of the letter keys.
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    // Checked after folding, so that a keysym of 0 never matches the row of the ISO key, whose
    // keysym is 0.
    if (keysym == 0) return std::nullopt;
    // Key rows are searched before aliases, so unshifted keysyms win: '=' gives 24 from the key
    // table, and '+' gives 24 through an alias.
    for (const Key& key : keys)
        if (key.keysym == keysym) return key.keyCode;
    for (const Alias& alias : aliases)
        if (alias.keysym == keysym) return alias.keyCode;
    return std::nullopt;
}

std::optional<std::uint32_t> keyCodeForQtKey(int qtKey) {
    // Qt's keys for printable characters are their Latin-1 codes, as keysyms are; the keypad's
    // characters come out as the main keys that type them.
    if (qtKey > 0 && qtKey < 0x100) return keyCodeForKeysym(static_cast<std::uint32_t>(qtKey));
    // Backtab, which has no row, is stored as the Tab position, 48.
    if (qtKey == Qt::Key_Backtab) return KeyCode::tab;
    // This keeps 0 from matching the ISO key's row, whose Qt key is 0.
    if (qtKey == 0) return std::nullopt;
    // Only keys at or above 0x100 reach this point. Qt::Key_Enter exists only on the keypad, so it
    // gives 76, while Qt::Key_Return gives 36.
    for (const Key& key : keys)
        if (key.qtKey == qtKey) return key.keyCode;
    return std::nullopt;
}

std::optional<int> qtKeyForKeyCode(std::uint32_t keyCode) {
    // For code 10 this returns 0 as a value, not none.
    if (const Key* key = keyForCode(keyCode)) return key->qtKey;
    return std::nullopt;
}

std::optional<std::string> keyCharacters(std::uint32_t keyCode) {
    // Keypad codes give the same text as the main keys, so 82 gives "0", as 29 does.
    if (const Key* key = keyForCode(keyCode)) return std::string(key->characters);
    return std::nullopt;
}

}  // namespace tamso
