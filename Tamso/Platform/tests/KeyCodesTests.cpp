// The table between stored key codes, the keyboard's positions, X keysyms and Qt keys.
#include "Tamso/Platform/KeyCodes.h"

#include <Qt>

#include <gtest/gtest.h>

namespace tamso {
namespace {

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
