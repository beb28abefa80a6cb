// The global hot key on a real X server: key presses sent with xdotool as a person would type
// them, and another X client competing for the same combination.
#include "Tamso/Capture/tests/X11TestSupport.h"
#include "Tamso/Shell/GlobalHotKeyManager.h"
#include "ShellTestSupport.h"
#include "X11Client.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using namespace CarbonModifier;
using testing::OtherXClient;
using testing::drainMainThread;
using testing::runEventLoopUntil;
using testing::shell;

// Counts the actions and where they ran.
struct Presses {
    int count = 0;
    bool allOnMainThread = true;

    GlobalHotKeyManager::Action action() {
        return [this] {
            ++count;
            allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
};

TEST(GlobalHotKeyX11Tests, RegisteredShortcutRunsTheActionOncePerPressOnTheMainThread) {
    SKIP_WITHOUT_DISPLAY();
    Presses presses;
    GlobalHotKeyManager manager(presses.action());
    ASSERT_EQ(manager.registerShortcut(HotKeyShortcut::defaultShortcut()), std::nullopt);
    EXPECT_EQ(manager.registeredShortcut(), HotKeyShortcut::defaultShortcut());

    shell("xdotool key ctrl+alt+super+r");
    ASSERT_TRUE(runEventLoopUntil([&] { return presses.count >= 1; }));
    drainMainThread();
    EXPECT_EQ(presses.count, 1);

    // Two presses in a row are two actions; with NumLock or CapsLock on the key still works.
    shell("xdotool key ctrl+alt+super+r ctrl+alt+super+r");
    ASSERT_TRUE(runEventLoopUntil([&] { return presses.count >= 3; }));
    shell("xdotool key Num_Lock ctrl+alt+super+r Num_Lock Caps_Lock ctrl+alt+super+r Caps_Lock");
    ASSERT_TRUE(runEventLoopUntil([&] { return presses.count >= 5; }));
    // Other combinations of the key pass by.
    shell("xdotool key ctrl+alt+r super+r ctrl+alt+super+shift+r ctrl+alt+super+r");
    ASSERT_TRUE(runEventLoopUntil([&] { return presses.count >= 6; }));
    drainMainThread();
    EXPECT_EQ(presses.count, 6);
    EXPECT_TRUE(presses.allOnMainThread);
}

TEST(GlobalHotKeyX11Tests, HeldKeyIsOnePress) {
    SKIP_WITHOUT_DISPLAY();
    Presses presses;
    GlobalHotKeyManager manager(presses.action());
    ASSERT_EQ(manager.registerShortcut(HotKeyShortcut::defaultShortcut()), std::nullopt);
    // Held well past the keyboard's auto-repeat delay.
    shell("xdotool keydown ctrl+alt+super+r sleep 1.5 keyup ctrl+alt+super+r key ctrl+alt+super+r");
    ASSERT_TRUE(runEventLoopUntil([&] { return presses.count >= 2; }));
    drainMainThread();
    EXPECT_EQ(presses.count, 2);
}

TEST(GlobalHotKeyX11Tests, PressesWhileOwnWindowHasTheFocusAreEachAnAction) {
    SKIP_WITHOUT_DISPLAY();
    Presses presses;
    GlobalHotKeyManager manager(presses.action());
    ASSERT_EQ(manager.registerShortcut(HotKeyShortcut::defaultShortcut()), std::nullopt);
    // With the application's own window focused, the grab reports each release to that window.
    QWidget window;
    window.setWindowTitle(QStringLiteral("hot-key-focus-window"));
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(runEventLoopUntil([&] { return window.isActiveWindow(); }));
    for (int press = 1; press <= 3; ++press) {
        shell("xdotool key ctrl+alt+super+r");
        ASSERT_TRUE(runEventLoopUntil([&] { return presses.count >= press; })) << "press " << press;
    }
}

// Presses `keys` until the action has run: after a keyboard change the key is grabbed anew on a
// later turn of the event loop, and a press before that goes elsewhere.
bool pressUntilRun(const Presses& presses, const std::string& keys) {
    const int before = presses.count;
    for (int attempt = 0; attempt < 50; ++attempt) {
        shell("xdotool key " + keys);
        if (runEventLoopUntil([&] { return presses.count > before; }, 200)) return true;
    }
    return false;
}

TEST(GlobalHotKeyX11Tests, GrabsTheKeyAtTheShortcutsPositionWhateverTheLayoutTypes) {
    SKIP_WITHOUT_DISPLAY();
    testing::KeyboardLayoutSwitch keyboard("fr");
    Presses presses;
    GlobalHotKeyManager manager(presses.action());
    struct Case {
        HotKeyShortcut shortcut;
        const char* press;       // on the French layout
        const char* otherKey;    // what the layout types where a US layout has the key
    };
    for (const Case& c : {
             Case{{12, control | option, "A"}, "ctrl+alt+a", "ctrl+alt+q"},  // the Q position
             Case{{23, control | option, "("}, "ctrl+alt+parenleft", "ctrl+alt+9"},  // 5: "(" and, shifted, 5
             Case{{19, control | option | command, "É"}, "ctrl+alt+super+eacute", "ctrl+alt+super+2"},
         }) {
        ASSERT_EQ(manager.registerShortcut(c.shortcut), std::nullopt) << c.press;
        const int before = presses.count;
        shell(std::string("xdotool key ") + c.press + " " + c.otherKey + " " + c.press);
        ASSERT_TRUE(runEventLoopUntil([&] { return presses.count >= before + 2; })) << c.press;
        drainMainThread();
        EXPECT_EQ(presses.count, before + 2) << c.press;
    }

    // Another layout while the hot key is registered: the same key still answers.
    ASSERT_EQ(manager.registerShortcut(HotKeyShortcut{12, control | option, "A"}), std::nullopt);
    keyboard.to("de");
    EXPECT_TRUE(pressUntilRun(presses, "ctrl+alt+q"));
    // A keyboard whose key codes differ: the key is found again at its new code.
    ASSERT_EQ(manager.registerShortcut(HotKeyShortcut{115, control | option, "Home"}), std::nullopt);
    keyboard.to("-keycodes xfree86 -layout us");
    EXPECT_TRUE(pressUntilRun(presses, "ctrl+alt+Home"));
    EXPECT_EQ(manager.registeredShortcut(), (HotKeyShortcut{115, control | option, "Home"}));
    EXPECT_TRUE(presses.allOnMainThread);
}

TEST(GlobalHotKeyX11Tests, RefusedShortcutsLeaveNothingRegistered) {
    SKIP_WITHOUT_DISPLAY();
    struct Case {
        HotKeyShortcut shortcut;
        const char* message;
    };
    Presses presses;
    GlobalHotKeyManager manager(presses.action());
    for (const Case& c : {
             Case{{15, shift, "R"}, GlobalHotKeyManager::missingModifierMessage},
             Case{{15, 0, "R"}, GlobalHotKeyManager::missingModifierMessage},
             Case{{23, command | shift, "5"}, GlobalHotKeyManager::reservedMessage},
             Case{{23, command | option | shift, "5"}, GlobalHotKeyManager::reservedMessage},
             Case{{53, command | control, "Esc"}, GlobalHotKeyManager::reservedMessage},
         }) {
        ASSERT_EQ(manager.registerShortcut(HotKeyShortcut::defaultShortcut()), std::nullopt);
        EXPECT_EQ(manager.registerShortcut(c.shortcut), c.message) << c.shortcut.displayText();
        EXPECT_EQ(manager.registeredShortcut(), std::nullopt);
        // The previous grab is gone: another client can take the combination.
        OtherXClient other;
        EXPECT_TRUE(other.grab('r', OtherXClient::controlOptionCommand)) << c.shortcut.displayText();
    }
    EXPECT_EQ(manager.registerShortcut(HotKeyShortcut{23, command, "5"}), std::nullopt);
    EXPECT_EQ(manager.registerShortcut(std::nullopt), std::nullopt);
    EXPECT_EQ(manager.registeredShortcut(), std::nullopt);
}

TEST(GlobalHotKeyX11Tests, CombinationHeldByAnotherClientIsInUseUntilItLetsGo) {
    SKIP_WITHOUT_DISPLAY();
    Presses presses;
    OtherXClient other;
    ASSERT_TRUE(other.grab('r', OtherXClient::controlOptionCommand));
    {
        GlobalHotKeyManager manager(presses.action());
        EXPECT_EQ(manager.registerShortcut(HotKeyShortcut::defaultShortcut()), GlobalHotKeyManager::inUseMessage);
        EXPECT_EQ(manager.registeredShortcut(), std::nullopt);

        other.ungrab('r', OtherXClient::controlOptionCommand);
        EXPECT_EQ(manager.registerShortcut(HotKeyShortcut::defaultShortcut()), std::nullopt);
        // The same shortcut again: the first grab is released before the second.
        EXPECT_EQ(manager.registerShortcut(HotKeyShortcut::defaultShortcut()), std::nullopt);
        EXPECT_FALSE(other.grab('r', OtherXClient::controlOptionCommand));
    }
    // Releasing the manager gives the combination back.
    EXPECT_TRUE(other.grab('r', OtherXClient::controlOptionCommand));
    EXPECT_EQ(presses.count, 0);
}

}  // namespace
}  // namespace tamso
