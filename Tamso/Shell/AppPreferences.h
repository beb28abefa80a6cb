#pragma once

#include "Tamso/Shell/HotKeyShortcut.h"
#include "TamsoCore/Capture/CaptureTarget.h"
#include "TamsoCore/Clock/CaptureCountdown.h"
#include "TamsoCore/Export/ExportPreferences.h"

#include <QObject>
#include <QSettings>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamso {

// The application's own capture settings — countdown, global hot key, save folder and last
// target — kept in the settings store the moment they are assigned, and the shared export
// settings over the same store. One per run, created at launch; use on the main thread.
//
// Keys: "captureCountdown" (integer seconds), "captureHotKey" (JSON bytes of an optional
// shortcut), "captureSaveDirectory" (path text), "captureLastTarget" (JSON bytes of an optional
// target). Unreadable values fall back to the defaults and never fail construction.
//
// Observable: each property's signal is emitted when an assignment changes its value. Every
// assignment, changed or not, writes its key; every assignment of the hot key also calls the
// hot-key hook.
class AppPreferences : public QObject {
    Q_OBJECT

public:
    using HotKeyObserver = std::function<void(const std::optional<HotKeyShortcut>&)>;

    // Reads the four keys from `defaults` (and lets the export settings read theirs). Writes
    // nothing, except that a stored last target is written back re-encoded, or as JSON null when
    // it cannot be read.
    explicit AppPreferences(std::shared_ptr<QSettings> defaults, QObject* parent = nullptr);

    const std::shared_ptr<QSettings>& defaults() const { return defaults_; }

    CaptureCountdown countdown() const { return countdown_; }
    const std::optional<HotKeyShortcut>& hotKey() const { return hotKey_; }
    const std::filesystem::path& saveDirectory() const { return saveDirectory_; }
    const std::optional<CaptureTarget>& lastTarget() const { return lastTarget_; }
    const std::shared_ptr<ExportPreferences>& exports() const { return exports_; }

    void setCountdown(CaptureCountdown countdown);
    // None turns the global hot key off.
    void setHotKey(std::optional<HotKeyShortcut> hotKey);
    void setSaveDirectory(std::filesystem::path saveDirectory);
    void setLastTarget(std::optional<CaptureTarget> lastTarget);

    // Called with the hot key after every assignment of it (set once by the application hub).
    void setHotKeyDidChange(HotKeyObserver hotKeyDidChange) { hotKeyDidChange_ = std::move(hotKeyDidChange); }

    // The folders the menu offers to save into: the default save folder, the Desktop folder and
    // the videos folder, worked out once.
    static const std::vector<std::filesystem::path>& saveDirectoryChoices();

signals:
    void countdownChanged();
    void hotKeyChanged();
    void saveDirectoryChanged();
    void lastTargetChanged();

private:
    void storeCountdown();
    void storeHotKey();
    void storeSaveDirectory();
    void storeLastTarget();

    std::shared_ptr<QSettings> defaults_;
    CaptureCountdown countdown_ = CaptureCountdown::three;
    std::optional<HotKeyShortcut> hotKey_;
    std::filesystem::path saveDirectory_;
    std::optional<CaptureTarget> lastTarget_;
    std::shared_ptr<ExportPreferences> exports_;
    HotKeyObserver hotKeyDidChange_;
};

}  // namespace tamso
