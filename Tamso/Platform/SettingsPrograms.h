#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tamso {

// A desktop's settings program, found on the PATH, and the arguments that open the page to show.
struct DesktopSettingsCommand {
    QString program;
    QStringList arguments;

    friend bool operator==(const DesktopSettingsCommand&, const DesktopSettingsCommand&) = default;
};

// The settings page closest to a screen-recording permission that this machine offers. X11
// lets every client read the screen, so no desktop has such a page: this is the privacy page
// where a desktop has one, else its display settings. The current desktop's program comes first
// (`currentDesktops` is XDG_CURRENT_DESKTOP's colon-separated list), then any other known one
// that is installed; none when no known program is on the PATH.
std::optional<DesktopSettingsCommand> privacySettingsCommand(const QString& currentDesktops);

// Starts `privacySettingsCommand` for the running desktop, detached; does nothing without one.
void openPrivacySettings();

}  // namespace tamso
