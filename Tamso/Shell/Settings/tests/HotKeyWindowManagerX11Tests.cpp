// The global hot key on desktops whose window manager binds key combinations of its own (IceWM,
// xfwm4), set as a person sets it: the shortcut recorder of the settings clicked, and the keys
// typed with xdotool.
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Settings/GeneralSettingsPane.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "Tamso/Shell/ShortcutRecorder.h"
#include "Tamso/Shell/tests/ShellTestSupport.h"
#include "Tamso/Shell/tests/ShellX11TestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using namespace CarbonModifier;
using testing::runEventLoopUntil;

// Whether a label of `window` reads `text` and is shown.
bool shows(const QWidget& window, const QString& text) {
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == text) return label->isVisibleTo(&window);
    return false;
}

// Both window managers switch to the desktop with Ctrl+Alt+D: another client's grab of it is
// refused, and so is Tamso's. The hub says so, and the general settings show it where the caption
// was, until a free combination is recorded.
TEST(HotKeyWindowManagerX11Tests, ACombinationTheWindowManagerHoldsIsRefusedAndTheSettingsSaySo) {
    SKIP_WITHOUT_DISPLAY();
    testing::SettingsFile file;
    auto preferences = std::make_shared<AppPreferences>(file.open());
    AppController app(preferences, nullptr, nullptr);
    ASSERT_EQ(app.hotKeyRegistrationError(), std::nullopt);
    SettingsWindowController::show(app, SettingsTab::general);
    QWidget& window = *SettingsWindowController::current()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* button = window.findChild<ShortcutButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(shows(window, GeneralSettingsPane::shortcutCaption));

    const auto record = [&](const std::string& keys) {
        testing::clickOn(*button);
        ASSERT_TRUE(runEventLoopUntil([&] { return button->isRecording(); })) << keys;
        testing::shell("xdotool key " + keys);
        ASSERT_TRUE(runEventLoopUntil([&] { return !button->isRecording(); })) << keys;
    };
    record("ctrl+alt+d");
    EXPECT_EQ(preferences->hotKey(), (HotKeyShortcut{2, control | option, "D"}));
    EXPECT_EQ(app.hotKeyRegistrationError(), GlobalHotKeyManager::inUseMessage);
    EXPECT_EQ(app.hotKeyManager().registeredShortcut(), std::nullopt);
    EXPECT_TRUE(runEventLoopUntil([&] { return shows(window, GlobalHotKeyManager::inUseMessage); }));
    EXPECT_FALSE(shows(window, GeneralSettingsPane::shortcutCaption));
    EXPECT_EQ(button->text(), "Ctrl+Alt+D");

    record("ctrl+alt+shift+d");
    EXPECT_EQ(app.hotKeyRegistrationError(), std::nullopt);
    EXPECT_EQ(app.hotKeyManager().registeredShortcut(), (HotKeyShortcut{2, control | option | shift, "D"}));
    EXPECT_TRUE(runEventLoopUntil([&] { return shows(window, GeneralSettingsPane::shortcutCaption); }));
    EXPECT_FALSE(shows(window, GlobalHotKeyManager::inUseMessage));
    SettingsWindowController::current()->close();
}

}  // namespace
}  // namespace tamso
