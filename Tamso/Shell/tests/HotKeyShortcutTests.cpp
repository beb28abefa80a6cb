// The global shortcut's value: its JSON form, display text, modifier conversions, the reserved
// combinations, and the table between stored key codes, X keysyms and Qt keys.
#include "Tamso/Shell/HotKeyShortcut.h"
#include "Tamso/Shell/KeyCodes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tamso {
namespace {

using Json = nlohmann::json;

TEST(HotKeyShortcutTests, JSONRoundTripsInAnyKeyOrderAndNullIsNone) {
    const HotKeyShortcut shortcut{49, CarbonModifier::command | CarbonModifier::option, "Space"};
    EXPECT_EQ(HotKeyShortcut::decode(HotKeyShortcut::encode(shortcut)), shortcut);
    EXPECT_EQ(Json::parse(HotKeyShortcut::encode(HotKeyShortcut::defaultShortcut())),
              (Json{{"keyCode", 15}, {"carbonModifiers", 0x1900}, {"keyLabel", "R"}}));
    EXPECT_EQ(HotKeyShortcut::decode(R"({"keyLabel":"R","carbonModifiers":6400,"keyCode":15})"),
              HotKeyShortcut::defaultShortcut());
    EXPECT_EQ(HotKeyShortcut::encode(std::nullopt), "null");
    EXPECT_EQ(HotKeyShortcut::decode("null"), std::nullopt);
}

TEST(HotKeyShortcutTests, DecodingRefusesIncompleteOrMistypedShortcuts) {
    for (const char* json : {
             R"({"keyCode":15,"carbonModifiers":6400})",                    // no label
             R"({"carbonModifiers":6400,"keyLabel":"R"})",                  // no key code
             R"({"keyCode":-1,"carbonModifiers":6400,"keyLabel":"R"})",     // negative
             R"({"keyCode":15.5,"carbonModifiers":6400,"keyLabel":"R"})",   // fractional
             R"({"keyCode":4294967296,"carbonModifiers":6400,"keyLabel":"R"})",  // too large
             R"({"keyCode":"15","carbonModifiers":6400,"keyLabel":"R"})",   // text
             R"({"keyCode":15,"carbonModifiers":6400,"keyLabel":5})",
             R"([15,6400,"R"])",
             "{broken",
         })
        EXPECT_THROW(HotKeyShortcut::decode(json), HotKeyShortcutDecodingError) << json;
}

TEST(HotKeyShortcutTests, DisplayTextNamesModifiersInFixedOrder) {
    EXPECT_EQ(HotKeyShortcut::defaultShortcut().displayText(), "Ctrl+Alt+Super+R");
    EXPECT_EQ(modifierSymbols(0), "");
    EXPECT_EQ(modifierSymbols(0x1b00), "Ctrl+Alt+Shift+Super+");
    EXPECT_EQ(modifierSymbols(CarbonModifier::command | CarbonModifier::shift), "Shift+Super+");
    EXPECT_EQ((HotKeyShortcut{36, CarbonModifier::command | CarbonModifier::option, "↩"}.displayText()), "Alt+Super+↩");
}

TEST(HotKeyShortcutTests, ReservedCombinationsIgnoreFurtherModifiers) {
    using namespace CarbonModifier;
    struct Case {
        std::uint32_t keyCode, modifiers;
        bool reserved;
    };
    for (const Case& c : {
             Case{23, command | shift, true},
             Case{23, command | option | shift, true},
             Case{53, command | control, true},
             Case{53, command | control | shift, true},
             Case{23, command, false},
             Case{23, shift | control, false},
             Case{53, control | option, false},
             Case{15, command | shift, false},
         })
        EXPECT_EQ(isReservedShortcut(c.keyCode, c.modifiers), c.reserved) << c.keyCode << " " << c.modifiers;
}

TEST(KeyCodeTests, KeysymsAndQtKeysMapToUSKeyPositionsAndBack) {
    EXPECT_EQ(keyCodeForKeysym('r'), 15u);
    EXPECT_EQ(keyCodeForKeysym('R'), 15u);
    EXPECT_EQ(keyCodeForKeysym('%'), 23u);        // shift+5
    EXPECT_EQ(keyCodeForKeysym(0xfe20), 48u);     // ISO_Left_Tab, shift+Tab
    EXPECT_EQ(keyCodeForKeysym(0xff1b), 53u);     // Escape
    EXPECT_EQ(keyCodeForKeysym(0xff08), 51u);     // BackSpace
    EXPECT_EQ(keyCodeForKeysym(0xffff), 117u);    // Delete
    EXPECT_EQ(keyCodeForKeysym(0xffbe + 4), 96u); // F5
    EXPECT_EQ(keyCodeForKeysym(0x1008ff13), std::nullopt);  // a media key
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_R), 15u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Percent), 23u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Tab), 48u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Backtab), 48u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Escape), 53u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Backspace), 51u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Delete), 117u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Up), 126u);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_VolumeUp), std::nullopt);
    EXPECT_EQ(keyCharacters(15), "R");
    EXPECT_EQ(keyCharacters(44), "/");
    EXPECT_EQ(keyCharacters(122), "F1");
    EXPECT_EQ(keyCharacters(52), std::nullopt);
    EXPECT_EQ(keyNameForKeyCode(15), "AD04");
    EXPECT_EQ(keyNameForKeyCode(23), "AE05");
    EXPECT_EQ(keyNameForKeyCode(10), "LSGT");  // the ISO key left of Z
    EXPECT_EQ(keyCodeForKeyName("I248"), std::nullopt);

    // Every known code survives the trip through its position's name and through its keysym;
    // through its Qt key too, except the keypad, whose Qt keys are the main row's, and the ISO
    // key, which a US layout lacks.
    for (std::uint32_t code = 0; code < 128; ++code) {
        const auto name = keyNameForKeyCode(code);
        if (!name) continue;
        EXPECT_EQ(keyCodeForKeyName(*name), code) << code;
        if (code == 10) continue;
        const bool keypad = code == 65 || code == 67 || code == 69 || code == 75 || code == 78 || (code >= 81 && code <= 92);
        if (!keypad) {
            EXPECT_EQ(keyCodeForQtKey(*qtKeyForKeyCode(code)), code) << code;
        }
    }
}

}  // namespace
}  // namespace tamso
