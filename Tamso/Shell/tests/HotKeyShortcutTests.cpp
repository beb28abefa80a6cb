// The global shortcut's value: its JSON form, display text, the label of its key under a keyboard
// layout, modifier conversions and the reserved combinations.
#include "Tamso/Shell/HotKeyShortcut.h"

#include "Tamso/Platform/KeyboardLayout.h"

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

// The grab takes Qt's modifiers: every stored mask comes back from them as it was, Super as Meta.
TEST(HotKeyShortcutTests, StoredModifiersRoundTripThroughQtModifiers) {
    EXPECT_EQ(qtModifiers(CarbonModifier::command | CarbonModifier::option),
              Qt::KeyboardModifiers(Qt::MetaModifier | Qt::AltModifier));
    const std::uint32_t bits[] = {CarbonModifier::command, CarbonModifier::shift, CarbonModifier::option,
                                  CarbonModifier::control};
    for (unsigned subset = 0; subset < 16; ++subset) {
        std::uint32_t mask = 0;
        for (unsigned bit = 0; bit < 4; ++bit)
            if (subset & (1u << bit)) mask |= bits[bit];
        EXPECT_EQ(carbonModifiers(qtModifiers(mask)), mask) << std::hex << mask;
    }
}

// Layouts compiled from the system's keyboard data, as setxkbmap names them.
TEST(HotKeyShortcutTests, AKeysLabelIsWhatTheLayoutTypesAtItsPosition) {
    using namespace CarbonModifier;
    const std::optional<KeyboardLayout> us = KeyboardLayout::named("us");
    const std::optional<KeyboardLayout> dvorak = KeyboardLayout::named("dvorak");
    const std::optional<KeyboardLayout> fr = KeyboardLayout::named("fr");
    ASSERT_TRUE(us && dvorak && fr);
    EXPECT_FALSE(KeyboardLayout::named("no-such-layout"));

    struct Case {
        const KeyboardLayout* layout;
        std::uint32_t keyCode;
        std::optional<std::string> label;
    };
    for (const Case& c : {
             Case{&*us, 15, "R"}, Case{&*dvorak, 15, "P"}, Case{&*fr, 15, "R"},
             Case{&*us, 12, "Q"}, Case{&*dvorak, 12, "'"}, Case{&*fr, 12, "A"},
             Case{&*fr, 23, "("}, Case{&*fr, 19, "É"},
             Case{&*fr, 33, "^"},  // a dead key: its accent
             Case{&*us, 10, "<"},  // the ISO key left of Z
             // Keys that type nothing, or the same everywhere, read alike on every layout.
             Case{&*dvorak, 36, "↩"}, Case{&*fr, 49, "Space"}, Case{&*fr, 126, "↑"}, Case{&*fr, 96, "F5"},
             Case{&*dvorak, 115, "Home"},
             // Without a keyboard, what a US layout types.
             Case{nullptr, 12, "Q"},
             Case{&*us, 200, std::nullopt},
         })
        EXPECT_EQ(keyLabel(c.keyCode, c.layout), c.label) << c.keyCode;

    // What is shown comes from the layout; the label stored with the shortcut only where there is
    // no keyboard to ask, or the key is unknown.
    const HotKeyShortcut recordedOnFrench{12, control | option, "A"};
    EXPECT_EQ(HotKeyShortcut::defaultShortcut().displayText(&*dvorak), "Ctrl+Alt+Super+P");
    EXPECT_EQ(recordedOnFrench.displayText(&*us), "Ctrl+Alt+Q");
    EXPECT_EQ(recordedOnFrench.displayText(&*fr), "Ctrl+Alt+A");
    EXPECT_EQ(recordedOnFrench.displayText(nullptr), "Ctrl+Alt+A");
    EXPECT_EQ((HotKeyShortcut{200, control | option, "Key 200"}.displayText(&*us)), "Ctrl+Alt+Key 200");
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
