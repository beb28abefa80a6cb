/*
 * Picks a settings program from a fixed table. A first pass keeps rows whose desktop appears in
 * XDG_CURRENT_DESKTOP and returns the first one found on the PATH. A second pass takes any
 * installed row in table order. openPrivacySettings starts the result detached.
 */
#include "Tamso/Platform/SettingsPrograms.h"

#include <QProcess>
#include <QStandardPaths>

#include <array>

namespace tamso {
namespace {

struct KnownSettings {
    const char* desktop;  // as XDG_CURRENT_DESKTOP names it
    const char* program;
    QStringList arguments;
};

// Privacy pages where the desktop has one, display settings elsewhere.
const std::array<KnownSettings, 7>& knownSettings() {
    // KDE has two rows so that either program name is found; table order decides which wins when
    // several are installed.
    static const std::array<KnownSettings, 7> table{{
        {"GNOME", "gnome-control-center", {"privacy"}},
        {"KDE", "systemsettings", {"kcm_kscreen"}},
        {"KDE", "systemsettings5", {"kcm_kscreen"}},
        {"X-Cinnamon", "cinnamon-settings", {"privacy"}},
        {"XFCE", "xfce4-display-settings", {}},
        {"MATE", "mate-display-properties", {}},
        {"LXQt", "lxqt-config-monitor", {}},
    }};
    return table;
}

std::optional<DesktopSettingsCommand> installed(const KnownSettings& settings) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(settings.program));
    if (program.isEmpty()) return std::nullopt;
    return DesktopSettingsCommand{program, settings.arguments};
}

}  // namespace

std::optional<DesktopSettingsCommand> privacySettingsCommand(const QString& currentDesktops) {
    // Example: "ubuntu:GNOME" splits into ["ubuntu", "GNOME"] and matches the GNOME row,
    // case-insensitively. An empty value matches no row, so only the second pass decides.
    const QStringList desktops = currentDesktops.split(u':', Qt::SkipEmptyParts);
    for (const KnownSettings& settings : knownSettings()) {
        if (!desktops.contains(QString::fromLatin1(settings.desktop), Qt::CaseInsensitive)) continue;
        if (auto command = installed(settings)) return command;
    }
    // Rows the first pass skipped or found missing are checked again here, in table order.
    for (const KnownSettings& settings : knownSettings())
        if (auto command = installed(settings)) return command;
    return std::nullopt;
}

void openPrivacySettings() {
    const auto command = privacySettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (command) QProcess::startDetached(command->program, command->arguments);
}

}  // namespace tamso
