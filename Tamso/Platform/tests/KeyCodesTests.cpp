// The table between stored key codes, the keyboard's positions, X keysyms and Qt keys.
#include "Tamso/Platform/KeyCodes.h"

#include <Qt>

#include <gtest/gtest.h>

namespace tamso {
namespace {

constexpr std::optional<std::uint32_t> none = std::nullopt;

TEST(KeyCodeTests, KeysymsAndQtKeysMapToUSKeyPositions) {
    // Shifted and unshifted symbols of one key, keys that type nothing, and keys of no position.
    const struct {
        std::uint32_t keysym;
        int qtKey;
        std::optional<std::uint32_t> code;
        const char* what;
    } cases[] = {
        {'r', Qt::Key_R, 15, "r"},
        {'R', Qt::Key_R, 15, "R, shifted"},
        {'%', Qt::Key_Percent, 23, "%, shift+5"},
        {0xff09, Qt::Key_Tab, 48, "Tab"},
        {0xfe20, Qt::Key_Backtab, 48, "ISO_Left_Tab, shift+Tab"},
        {0xff1b, Qt::Key_Escape, 53, "Escape"},
        {0xff08, Qt::Key_Backspace, 51, "BackSpace"},
        {0xffff, Qt::Key_Delete, 117, "Delete"},
        {0xff52, Qt::Key_Up, 126, "Up"},
        {0xffbe + 4, Qt::Key_F5, 96, "F5"},
        {0x1008ff13, Qt::Key_VolumeUp, none, "a media key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyCodeForKeysym(c.keysym), c.code) << c.what;
        EXPECT_EQ(keyCodeForQtKey(c.qtKey), c.code) << c.what;
    }
}

TEST(KeyCodeTests, CodesNameTheirPositionsAndWhatTheyType) {
    const struct {
        std::uint32_t code;
        std::optional<std::string> characters;
        std::optional<std::string_view> name;
    } cases[] = {
        {15, "R", "AD04"},
        {23, "5", "AE05"},
        {44, "/", "AB10"},
        {122, "F1", "FK01"},
        {10, "<", "LSGT"},  // the ISO key left of Z
        {52, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyCharacters(c.code), c.characters) << c.code;
        EXPECT_EQ(keyNameForKeyCode(c.code), c.name) << c.code;
    }
    EXPECT_EQ(keyCodeForKeyName("I248"), std::nullopt);
}

// Every known code survives the trip through its position's name and through its Qt key, except
// the keypad, whose Qt keys are the main row's, and the ISO key, which a US layout lacks.
TEST(KeyCodeTests, EveryKnownCodeComesBackFromItsNameAndItsQtKey) {
    for (std::uint32_t code = 0; code < 128; ++code) {
        const auto name = keyNameForKeyCode(code);
        if (!name) continue;
        EXPECT_EQ(keyCodeForKeyName(*name), code) << code;
        const bool keypad = code == 65 || code == 67 || code == 69 || code == 75 || code == 78 || (code >= 81 && code <= 92);
        if (keypad || code == 10) continue;
        const std::optional<int> qtKey = qtKeyForKeyCode(code);
        ASSERT_TRUE(qtKey) << code;
        EXPECT_EQ(keyCodeForQtKey(*qtKey), code) << code;
    }
}

}  // namespace
}  // namespace tamso
