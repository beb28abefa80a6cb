#pragma once

#include "Tamso/Shell/HotKeyShortcut.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QKeyEvent;

namespace tamso {

class AppPreferences;

// A push button that shows a global shortcut and, after a click (or Space while focused), records
// the next key press as the new one. Escape abandons recording, Delete or Backspace clears the
// shortcut; a key without Ctrl, Alt or Super, or a reserved combination, plays the alert sound
// and keeps recording. Losing keyboard focus stops recording.
class ShortcutButton : public QPushButton {
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(const std::optional<HotKeyShortcut>&)>;

    explicit ShortcutButton(QWidget* parent = nullptr);

    // Called with a recorded shortcut, or none when the user clears it.
    void setOnChange(ChangeHandler onChange) { onChange_ = std::move(onChange); }
    const std::optional<HotKeyShortcut>& shortcut() const { return shortcut_; }
    // Only stores it; the title follows at the next refreshTitle().
    void setShortcut(std::optional<HotKeyShortcut> shortcut) { shortcut_ = std::move(shortcut); }
    bool isRecording() const { return isRecording_; }

    // Waits for a key press: the title reads "Type shortcut" and the button takes the focus.
    void beginRecording();
    // The shortcut's display text under the layout in use, or "None". It is refreshed when the
    // keyboard's layout changes, unless the button is recording.
    void refreshTitle();

    // The label a key is recorded with: keyLabel() (HotKeyShortcut.h) under the layout in use,
    // else "Key " and the code.
    static std::string keyLabel(std::uint32_t keyCode);
    // The virtual key code of a key event: the position of the pressed key on an X keyboard;
    // elsewhere from its keysym or its Qt key as a US layout types them. None for a key the code
    // table does not know.
    static std::optional<std::uint32_t> keyCode(const QKeyEvent& event);

    // Wide enough for the usual shortcuts and the recording prompt, so the button keeps its width
    // while the user records one; longer titles widen it.
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    // While recording the button is drawn pressed and focused, so the waiting is visible.
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The desktop's alert sound.
    virtual void playAlertSound();

private:
    void stopRecording();

    ChangeHandler onChange_;
    std::optional<HotKeyShortcut> shortcut_;
    bool isRecording_ = false;
};

// The shortcut recorder of the settings: a ShortcutButton bound to an optional shortcut value,
// read through `get` and assigned through `set`. Call updateView() whenever the bound value changes
// (forHotKey does that for the preferences' hot key).
class ShortcutRecorder : public QWidget {
    Q_OBJECT

public:
    using Getter = std::function<std::optional<HotKeyShortcut>()>;
    using Setter = std::function<void(const std::optional<HotKeyShortcut>&)>;

    ShortcutRecorder(Getter get, Setter set, QWidget* parent = nullptr);

    // A recorder bound to `preferences`' hot key, kept up to date with it.
    static ShortcutRecorder* forHotKey(AppPreferences& preferences, QWidget* parent = nullptr);

    // Shows the bound value (the title changes only while not recording).
    void updateView();

    ShortcutButton& button() { return *button_; }

private:
    Getter get_;
    Setter set_;
    ShortcutButton* button_;
};

}  // namespace tamso
