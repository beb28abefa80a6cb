// The shortcut recorder driven with Qt's key and mouse events: its titles, what it records,
// refuses, clears and abandons, and how it leaves recording.
#include "Tamso/Shell/AppPreferences.h"
#include "Tamso/Shell/ShortcutRecorder.h"

#include "ShellTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using namespace CarbonModifier;

// A button that counts alert sounds instead of playing them.
class CountingButton : public ShortcutButton {
public:
    using ShortcutButton::ShortcutButton;
    // Incremented once for each refused key press in place of a sound, so tests can count
    // refusals.
    int alerts = 0;

protected:
    void playAlertSound() override { ++alerts; }
};

// A recorder-like binding around a CountingButton, in a window with one other control.
class ShortcutButtonTests : public ::testing::Test {
protected:
    // The layout takes ownership of both widgets; the window must be active before QTest key
    // clicks reach the button, hence the wait at the end.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        button = new CountingButton;
        other = new QLineEdit;
        layout->addWidget(button);
        layout->addWidget(other);
        // Stands in for the settings pane's binding: records every change, stores it and hands it
        // back to the button. The title is refreshed only after recording ends, so the button
        // keeps showing "Type shortcut" while it still records.
        button->setOnChange([this](const std::optional<HotKeyShortcut>& shortcut) {
            changes.push_back(shortcut);
            bound = shortcut;
            // The binding tells the view of its new value, as the settings pane does.
            button->setShortcut(bound);
            if (!button->isRecording()) button->refreshTitle();
        });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Sets a shortcut as if it came from settings, straight onto the button and bound, not through
    // the change callback, so changes stays empty.
    void show(std::optional<HotKeyShortcut> shortcut) {
        bound = shortcut;
        button->setShortcut(shortcut);
        button->refreshTitle();
    }

    // A left click starts recording; the helper checks the recording title before a test types any
    // key.
    void startRecording() {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->isRecording());
        ASSERT_EQ(button->text(), "Type shortcut");
    }

    QWidget window;
    CountingButton* button = nullptr;
    QLineEdit* other = nullptr;
    std::optional<HotKeyShortcut> bound;
    std::vector<std::optional<HotKeyShortcut>> changes;
};

TEST_F(ShortcutButtonTests, ShowsNoneOrTheShortcutWithItsAccessibleTexts) {
    // Before show() is called the button has no shortcut: title and accessible description both
    // read None, while the accessible name stays fixed.
    EXPECT_EQ(button->text(), "None");
    EXPECT_EQ(button->accessibleName(), "Recording shortcut");
    EXPECT_EQ(button->accessibleDescription(), "None");
    EXPECT_EQ(button->toolTip(), "Click, then type a shortcut. Delete clears it.");
    show(HotKeyShortcut::defaultShortcut());
    EXPECT_EQ(button->text(), "Ctrl+Alt+Super+R");
    EXPECT_EQ(button->accessibleDescription(), "Ctrl+Alt+Super+R");
}

TEST_F(ShortcutButtonTests, RecordsAcceptedKeysWithTheirLabels) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        HotKeyShortcut expected;
        const char* title;
    };
    const Qt::KeyboardModifiers controlOptionCommand = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // The first two cases differ only by the layout-switch modifier and expect the same shortcut,
    // so that modifier is ignored; titles list Ctrl before Alt before Super whichever flags were
    // set.
    for (const Case& c : {
             // The stored mask's bits, with the layout switch held or not.
             Case{Qt::Key_R, controlOptionCommand, {15, 0x1900, "R"}, "Ctrl+Alt+Super+R"},
             Case{Qt::Key_R, controlOptionCommand | Qt::GroupSwitchModifier, {15, 0x1900, "R"}, "Ctrl+Alt+Super+R"},
             Case{Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, {49, control | option, "Space"}, "Ctrl+Alt+Space"},
             Case{Qt::Key_Return, Qt::MetaModifier | Qt::AltModifier, {36, command | option, "↩"}, "Alt+Super+↩"},
             Case{Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier, {48, control | option, "⇥"}, "Ctrl+Alt+⇥"},
             Case{Qt::Key_Left, Qt::ControlModifier, {123, control, "←"}, "Ctrl+←"},
             Case{Qt::Key_5, Qt::MetaModifier, {23, command, "5"}, "Super+5"},
             Case{Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, {96, 0x1200, "F5"}, "Ctrl+Shift+F5"},
             Case{Qt::Key_Slash, Qt::AltModifier, {44, option, "/"}, "Alt+/"},
         }) {
        // Each case starts its own recording, and changes must then hold exactly one value: an
        // accepted key ends recording after a single report.
        changes.clear();
        startRecording();
        QTest::keyClick(button, c.key, c.modifiers);
        ASSERT_EQ(changes.size(), 1u) << c.title;
        EXPECT_EQ(changes[0], c.expected) << c.title;
        EXPECT_FALSE(button->isRecording());
        EXPECT_EQ(button->text(), c.title);
    }
    // No accepted key may sound the alert.
    EXPECT_EQ(button->alerts, 0);
}

TEST_F(ShortcutButtonTests, RefusedKeysBeepAndKeepRecording) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // One recording serves every refused key, since a refusal leaves the button recording.
    startRecording();
    int expectedAlerts = 0;
    // Refused here: a key with no modifier or with Shift alone, Shift with Super with or without
    // Alt, and a key with no stored code; each adds exactly one alert and keeps the recording
    // title.
    for (const Case& c : {
             Case{Qt::Key_R, Qt::NoModifier},
             Case{Qt::Key_R, Qt::ShiftModifier},
             Case{Qt::Key_5, Qt::MetaModifier | Qt::ShiftModifier},
             Case{Qt::Key_Percent, Qt::MetaModifier | Qt::ShiftModifier},  // what shift+5 types
             Case{Qt::Key_Percent, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier},
             Case{Qt::Key_VolumeUp, Qt::ControlModifier | Qt::AltModifier},  // no stored code for it
         }) {
        QTest::keyClick(button, c.key, c.modifiers);
        EXPECT_EQ(button->alerts, ++expectedAlerts) << c.key;
        EXPECT_TRUE(button->isRecording());
        EXPECT_EQ(button->text(), "Type shortcut");
    }
    // Modifier keys alone are no key press.
    QTest::keyClick(button, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(button, Qt::Key_Meta, Qt::MetaModifier);
    // The modifier-only presses add no alert.
    EXPECT_EQ(button->alerts, expectedAlerts);
    EXPECT_TRUE(button->isRecording());
    // Nothing refused here ever reached the change callback.
    EXPECT_TRUE(changes.empty());
}

TEST_F(ShortcutButtonTests, EscapeRestoresAndDeleteClears) {
    show(HotKeyShortcut::defaultShortcut());
    startRecording();
    // Escape ends recording even with modifiers held, restoring the shown shortcut without
    // reporting a change.
    QTest::keyClick(button, Qt::Key_Escape, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_FALSE(button->isRecording());
    EXPECT_EQ(button->text(), "Ctrl+Alt+Super+R");
    EXPECT_TRUE(changes.empty());

    // Backspace and Delete each report a single cleared value, end recording and sound no alert.
    for (Qt::Key clear : {Qt::Key_Backspace, Qt::Key_Delete}) {
        show(HotKeyShortcut::defaultShortcut());
        changes.clear();
        startRecording();
        QTest::keyClick(button, clear);
        EXPECT_EQ(changes, std::vector<std::optional<HotKeyShortcut>>{std::nullopt});
        EXPECT_FALSE(button->isRecording());
        EXPECT_EQ(button->text(), "None");
        EXPECT_EQ(button->alerts, 0);
    }
}

TEST_F(ShortcutButtonTests, SpaceStartsRecordingAndLosingFocusStopsIt) {
    show(HotKeyShortcut::defaultShortcut());
    // Space reaches the button only when it has focus; it then starts recording as a click does.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(button->isRecording());

    // Moving focus away ends recording and restores the title, and the keys typed into the other
    // control reach no callback.
    other->setFocus();
    EXPECT_FALSE(button->isRecording());
    EXPECT_EQ(button->text(), "Ctrl+Alt+Super+R");
    QTest::keyClick(other, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    EXPECT_TRUE(changes.empty());
}

// forHotKey binds the recorder to the preferences: its title follows the stored hot key, and a
// recorded change is written back to them.
TEST(ShortcutRecorderTests, FollowsAndSetsThePreferencesHotKey) {
    testing::SettingsFile file;
    AppPreferences preferences(file.open());
    // The returned recorder is owned here through unique_ptr.
    std::unique_ptr<ShortcutRecorder> recorder(ShortcutRecorder::forHotKey(preferences));
    EXPECT_EQ(recorder->button().text(), "Ctrl+Alt+Super+R");

    // Changing the preference afterwards retitles the button without any call on the recorder.
    preferences.setHotKey(HotKeyShortcut{1, control, "S"});
    EXPECT_EQ(recorder->button().text(), "Ctrl+S");

    recorder->show();
    recorder->activateWindow();
    // The window must be active before the click and key reach the button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(recorder.get()));
    QTest::mouseClick(&recorder->button(), Qt::LeftButton);
    // Delete while recording clears the stored preference itself, not just the title.
    QTest::keyClick(&recorder->button(), Qt::Key_Delete);
    EXPECT_EQ(preferences.hotKey(), std::nullopt);
    EXPECT_EQ(recorder->button().text(), "None");
}

}  // namespace
}  // namespace tamso
