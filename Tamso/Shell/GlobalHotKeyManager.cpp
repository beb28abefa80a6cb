/*
 * Implements GlobalHotKeyManager over a KeyGrab. The constructor wires two callbacks into the
 * grab: one for presses and one for grab state after keyboard changes. registerShortcut checks a
 * shortcut, stores it as wanted_ and asks the grab for it.
 */
#include "Tamso/Shell/GlobalHotKeyManager.h"

#include "Tamso/Platform/KeyGrab.h"
#include "TamsoCore/Async/MainThread.h"

#include <utility>

namespace tamso {

GlobalHotKeyManager::GlobalHotKeyManager(Action action, RegistrationChanged registrationChanged)
    : action_(std::make_shared<Action>(std::move(action))),
      registrationChanged_(std::move(registrationChanged)),
      grab_(std::make_unique<KeyGrab>(
          // The action runs on a later turn of the main thread's event loop.
          [action = std::weak_ptr<Action>(action_)] {
              // The press callback holds only a weak pointer, so a post still queued after the
              // manager is gone finds nothing and runs nothing; an empty action is skipped too.
              postToMainThread([action] {
                  if (auto alive = action.lock(); alive && *alive) (*alive)();
              });
          },
          [this](bool grabbed) {
              // Only a change of state is reported: losing the grab sends inUseMessage, regaining
              // it sends none, and a repeat of the same state stays silent.
              const bool changed = grabbed != registered_.has_value();
              registered_ = grabbed ? wanted_ : std::nullopt;
              if (changed && registrationChanged_)
                  registrationChanged_(grabbed ? std::nullopt : std::optional<std::string>(inUseMessage));
          })) {}

GlobalHotKeyManager::~GlobalHotKeyManager() = default;

std::optional<std::string> GlobalHotKeyManager::registerShortcut(const std::optional<HotKeyShortcut>& shortcut) {
    grab_->release();
    registered_.reset();
    if (!shortcut) return std::nullopt;
    // At least one of Super, Alt or Ctrl is required, so a Shift-only shortcut fails here.
    if ((shortcut->carbonModifiers & CarbonModifier::commandOptionControl) == 0) return missingModifierMessage;
    if (isReservedShortcut(shortcut->keyCode, shortcut->carbonModifiers)) return reservedMessage;
    wanted_ = shortcut;
    switch (grab_->grab(shortcut->keyCode, qtModifiers(shortcut->carbonModifiers))) {
    case KeyGrab::Result::grabbed: registered_ = shortcut; return std::nullopt;
    case KeyGrab::Result::inUse: return inUseMessage;
    // With no X display the checked shortcut is accepted without a grab, so registered_ stays
    // empty.
    case KeyGrab::Result::noDisplay: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tamso
