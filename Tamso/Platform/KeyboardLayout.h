#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tamso {

// The X server's keyboard as it is now: which of its key codes sits at each stored key position
// (KeyCodes.h), found through the XKB names of the positions, and what the layout in use types on
// each key. It works over Qt's own X connection and is a snapshot: build a new one after the
// keyboard changes (KeyboardWatch tells when).
class KeyboardLayout {
public:
    // The keyboard now; none when the application does not run on X11 or the server lacks XKB.
    static std::optional<KeyboardLayout> current();
    // A keyboard with `layout` and `variant` as setxkbmap names them ("dvorak", or "us" and
    // "dvorak"), compiled from the system's XKB data without an X server, in its first layout;
    // none when the data lacks the layout.
    static std::optional<KeyboardLayout> named(const std::string& layout, const std::string& variant = {});

    KeyboardLayout(KeyboardLayout&&) noexcept;
    KeyboardLayout& operator=(KeyboardLayout&&) noexcept;
    ~KeyboardLayout();

    // The X key code at the position of `keyCode`; none when this keyboard has no such key.
    std::optional<std::uint8_t> xKeycode(std::uint32_t keyCode) const;
    // The stored key code of the key at X key code `xKeycode`; none for a key outside the table
    // (media keys, for example).
    std::optional<std::uint32_t> keyCode(std::uint32_t xKeycode) const;
    // What the key at `keyCode` types without modifiers in the layout in use, upper-cased ("R",
    // "É", "(" on a French layout's 5 key; a dead key gives its accent); none when it types no
    // character (F5, Home, Tab) or the keyboard lacks the key.
    std::optional<std::string> characters(std::uint32_t keyCode) const;

private:
    struct Keymap;
    explicit KeyboardLayout(std::unique_ptr<Keymap> keymap);
    std::unique_ptr<Keymap> keymap_;
};

// Tells when the X server's keyboard changes, on a later turn of the main loop, once for the
// notifications that one change sends together. It listens on Qt's own X connection; where the
// application does not run on X11 it never signals. Main thread only.
class KeyboardWatch : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit KeyboardWatch(QObject* parent = nullptr);
    ~KeyboardWatch() override;

signals:
    // The keyboard mapping, its modifiers or the keyboard itself changed: key codes and modifier
    // bits found before may be stale.
    void keyboardChanged();
    // What the keys type may have changed: after every keyboard change, and when another layout
    // of the keyboard's list comes into use.
    void layoutChanged();

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void deliverLater();

    std::optional<std::uint8_t> xkbEvent_;  // the XKB extension's event code on Qt's connection
    bool keyboardChanged_ = false;
    bool layoutChanged_ = false;
    bool delivering_ = false;
};

}  // namespace tamso
