// The shortcut recorder in a real window, clicked and typed into with xdotool as a person would.
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Shell/GlobalHotKeyManager.h"
#include "Tamso/Shell/ShortcutRecorder.h"
#include "ShellTestSupport.h"
#include "ShellX11TestSupport.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::clickOn;
using testing::runEventLoopUntil;
using testing::shell;

TEST(ShortcutRecorderX11Tests, RecordsWhatIsTypedAfterAClick) {
    SKIP_WITHOUT_DISPLAY();
    testing::SettingsFile file;
    AppPreferences preferences(file.open());
    preferences.setHotKey(std::nullopt);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    ShortcutRecorder* recorder = ShortcutRecorder::forHotKey(preferences);
    auto* other = new QLineEdit;
    layout->addWidget(recorder);
    layout->addWidget(other);
    window.show();
    ASSERT_TRUE(runEventLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ShortcutButton& button = recorder->button();
    EXPECT_EQ(button.text(), "None");

    // The shortcut is recorded even while it is the application's own global hot key; the hot
    // key works again once recording ends.
    int hotKeyPresses = 0;
    GlobalHotKeyManager hotKey([&] { ++hotKeyPresses; });
    ASSERT_EQ(hotKey.registerShortcut(HotKeyShortcut::defaultShortcut()), std::nullopt);
    clickOn(button);
    ASSERT_TRUE(runEventLoopUntil([&] { return button.isRecording(); }));
    EXPECT_EQ(button.text(), "Type shortcut");
    shell("xdotool key ctrl+alt+super+r");
    ASSERT_TRUE(runEventLoopUntil([&] { return !button.isRecording(); }));
    EXPECT_EQ(preferences.hotKey(), HotKeyShortcut::defaultShortcut());
    EXPECT_EQ(button.text(), "Ctrl+Alt+Super+R");
    shell("xdotool key ctrl+alt+super+r");
    ASSERT_TRUE(runEventLoopUntil([&] { return hotKeyPresses == 1; }));
    hotKey.registerShortcut(std::nullopt);

    // Refused keys keep recording: only Escape ends it, and nothing was recorded on the way.
    clickOn(button);
    ASSERT_TRUE(runEventLoopUntil([&] { return button.isRecording(); }));
    shell("xdotool key r shift+r super+shift+5 Escape");
    ASSERT_TRUE(runEventLoopUntil([&] { return !button.isRecording(); }));
    EXPECT_EQ(preferences.hotKey(), HotKeyShortcut::defaultShortcut());
    EXPECT_EQ(button.text(), "Ctrl+Alt+Super+R");

    clickOn(button);
    ASSERT_TRUE(runEventLoopUntil([&] { return button.isRecording(); }));
    shell("xdotool key ctrl+alt+space");
    ASSERT_TRUE(runEventLoopUntil([&] { return !button.isRecording(); }));
    EXPECT_EQ(preferences.hotKey(), (HotKeyShortcut{49, CarbonModifier::control | CarbonModifier::option, "Space"}));
    EXPECT_EQ(button.text(), "Ctrl+Alt+Space");

    // Clicking elsewhere stops recording and shows the shortcut again.
    clickOn(button);
    ASSERT_TRUE(runEventLoopUntil([&] { return button.isRecording(); }));
    clickOn(*other);
    ASSERT_TRUE(runEventLoopUntil([&] { return !button.isRecording(); }));
    EXPECT_EQ(button.text(), "Ctrl+Alt+Space");

    clickOn(button);
    ASSERT_TRUE(runEventLoopUntil([&] { return button.isRecording(); }));
    shell("xdotool key BackSpace");
    ASSERT_TRUE(runEventLoopUntil([&] { return !button.isRecording(); }));
    EXPECT_EQ(preferences.hotKey(), std::nullopt);
    EXPECT_EQ(button.text(), "None");
}

TEST(ShortcutRecorderX11Tests, RecordsThePressedKeysPositionLabelledByTheLayoutAndGrabsThatKey) {
    SKIP_WITHOUT_DISPLAY();
    using namespace CarbonModifier;
    std::optional<HotKeyShortcut> value;
    ShortcutRecorder recorder([&] { return value; }, [&](const std::optional<HotKeyShortcut>& shortcut) { value = shortcut; });
    recorder.show();
    ASSERT_TRUE(runEventLoopUntil([&] { return recorder.windowHandle() && recorder.windowHandle()->isExposed(); }));
    int presses = 0;
    GlobalHotKeyManager hotKey([&] { ++presses; });

    struct Case {
        const char* layout;
        const char* keys;
        HotKeyShortcut recorded;
    };
    testing::KeyboardLayoutSwitch keyboard("us");
    for (const Case& c : {
             Case{"fr", "ctrl+alt+parenleft", {23, control | option, "("}},  // the key marked "5 ("
             Case{"fr", "ctrl+alt+eacute", {19, control | option, "É"}},
             Case{"fr", "ctrl+alt+a", {12, control | option, "A"}},  // where a US keyboard has Q
             Case{"fr", "ctrl+alt+dead_circumflex", {33, control | option, "^"}},
             Case{"de", "ctrl+alt+udiaeresis", {33, control | option, "Ü"}},
             Case{"de", "ctrl+alt+z", {16, control | option, "Z"}},  // where a US keyboard has Y
             Case{"de", "ctrl+alt+less", {10, control | option, "<"}},  // the ISO key left of Y
         }) {
        keyboard.to(c.layout);
        clickOn(recorder.button());
        ASSERT_TRUE(runEventLoopUntil([&] { return recorder.button().isRecording(); })) << c.keys;
        shell(std::string("xdotool key ") + c.keys);
        ASSERT_TRUE(runEventLoopUntil([&] { return !recorder.button().isRecording(); })) << c.keys;
        EXPECT_EQ(value, c.recorded) << c.layout << " " << c.keys;

        // The hot key answers the key that was pressed.
        ASSERT_EQ(hotKey.registerShortcut(value), std::nullopt) << c.keys;
        const int before = presses;
        shell(std::string("xdotool key ") + c.keys);
        EXPECT_TRUE(runEventLoopUntil([&] { return presses > before; })) << c.layout << " " << c.keys;
        hotKey.registerShortcut(std::nullopt);
    }
}

TEST(ShortcutRecorderX11Tests, AnotherApplicationTakingTheFocusStopsRecording) {
    SKIP_WITHOUT_DISPLAY();
    std::optional<HotKeyShortcut> value;
    ShortcutRecorder recorder([&] { return value; }, [&](const std::optional<HotKeyShortcut>& shortcut) { value = shortcut; });
    recorder.show();
    ASSERT_TRUE(runEventLoopUntil([&] { return recorder.windowHandle() && recorder.windowHandle()->isExposed(); }));
    clickOn(recorder.button());
    ASSERT_TRUE(runEventLoopUntil([&] { return recorder.button().isRecording(); }));

    testing::Xterm xterm("Elsewhere", "40x10+600+400");
    // On a loaded machine the window manager may not manage the new window yet and ignore the
    // request: ask again until the focus has moved.
    const auto focusMovedAway = [&] {
        for (int attempt = 0; attempt < 20; ++attempt) {
            shell("xdotool windowactivate " + std::to_string(xterm.window()));
            if (runEventLoopUntil([&] { return !recorder.button().isRecording(); }, 500)) return true;
        }
        return false;
    };
    ASSERT_TRUE(focusMovedAway());
    // The keyboard is the other application's again.
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(recorder.button().text(), "None");
}

}  // namespace
}  // namespace tamso
