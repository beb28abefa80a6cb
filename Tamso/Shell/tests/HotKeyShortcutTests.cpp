// The global shortcut's value: its JSON form, display text, modifier conversions and the reserved
// combinations.
#include "Tamso/Shell/HotKeyShortcut.h"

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

}  // namespace
}  // namespace tamso
