#pragma once

#include "Tamso/Shell/HotKeyShortcut.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamso {

class KeyGrab;

// The one system-wide shortcut that starts and stops recording from any application: a passive
// grab, on the X root window, of the key at the shortcut's position, whatever the layout types on
// it; when the keyboard mapping or the keyboard changes, the key is looked up and grabbed again.
// It checks a shortcut before grabbing it, and runs its action on
// the main thread, on a later turn of the event loop, once per press (holding the keys down is
// one press). It works over Qt's own X connection; when the application does not run on X11 (the
// offscreen platform of tests) nothing is grabbed and registering only checks the shortcut.
// Create, use and release on the main thread.
class GlobalHotKeyManager {
public:
    using Action = std::function<void()>;

    static constexpr const char* missingModifierMessage = "Use Super, Alt, or Ctrl in a global shortcut.";
    static constexpr const char* reservedMessage = "That shortcut is reserved by the desktop's screen recording.";
    static constexpr const char* inUseMessage = "That shortcut is already in use.";

    // Runs when a keyboard change takes the registered shortcut away (with inUseMessage: its key
    // is held by another client at its new place, or is not on the new keyboard), or grabs a
    // shortcut that was taken away or refused as in use (with none).
    using RegistrationChanged = std::function<void(const std::optional<std::string>& error)>;

    // Starts listening for presses; nothing is grabbed yet.
    explicit GlobalHotKeyManager(Action action, RegistrationChanged registrationChanged = {});
    // Releases the grab, if any, and stops listening.
    ~GlobalHotKeyManager();
    GlobalHotKeyManager(const GlobalHotKeyManager&) = delete;
    GlobalHotKeyManager& operator=(const GlobalHotKeyManager&) = delete;

    // Releases the current grab (so after any failed attempt no hot key is active), then grabs
    // `shortcut`. Returns none on success or when `shortcut` is none (the hot key is off), else
    // the message to show: missingModifierMessage, reservedMessage or inUseMessage (another
    // client holds the combination, or the key is not on this keyboard). A shortcut refused as in
    // use stays wanted: the next keyboard change tries again.
    std::optional<std::string> registerShortcut(const std::optional<HotKeyShortcut>& shortcut);

    // The shortcut grabbed now; none when no hot key is active (also while it is refused as in
    // use; each keyboard change tries again).
    const std::optional<HotKeyShortcut>& registeredShortcut() const { return registered_; }

private:
    std::shared_ptr<Action> action_;  // presses hold it weakly, so a late one after release runs nothing
    RegistrationChanged registrationChanged_;
    std::unique_ptr<KeyGrab> grab_;
    std::optional<HotKeyShortcut> wanted_;  // last passed to the grab: grabbed again after a keyboard change
    std::optional<HotKeyShortcut> registered_;
};

}  // namespace tamso
