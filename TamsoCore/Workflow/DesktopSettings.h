#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamso {

// The desktop's accessibility display options that change how Tamso's windows look and move.
struct AccessibilitySettings {
    bool reduceMotion = false;        // no animations: views and windows jump to their new state
    bool reduceTransparency = false;  // opaque surfaces instead of see-through glass
    bool increasedContrast = false;   // stronger outlines and selection backgrounds

    friend bool operator==(const AccessibilitySettings&, const AccessibilitySettings&) = default;
};

// What the desktop's own settings say, as far as each was found: GNOME's interface settings
// (GSettings) and GTK's settings.ini.
struct DesktopAccessibilityValues {
    std::optional<bool> enableAnimations;  // org.gnome.desktop.interface enable-animations
    std::optional<bool> highContrast;      // org.gnome.desktop.a11y.interface high-contrast
    QString gtkTheme;                      // org.gnome.desktop.interface gtk-theme
    QString gtkSettingsIni;                // contents of GTK's settings.ini, empty when missing
};

// The settings the desktop's values ask for: motion is reduced when either GNOME or GTK turns
// animations off, contrast is increased by GNOME's high-contrast switch or a high-contrast GTK
// theme. Neither desktop has a reduce-transparency option, so that one is never on here.
// `environment` may override each of the three: TAMSO_REDUCE_MOTION, TAMSO_REDUCE_TRANSPARENCY
// and TAMSO_INCREASE_CONTRAST set to 1 or 0 (any other value is ignored).
AccessibilitySettings accessibilitySettings(const DesktopAccessibilityValues& values,
                                            const QStringList& environment);

// The process's view of the desktop's accessibility settings, as the application's desktop layer
// passes them in: at launch and again as the desktop changes them. Until then the desktop says
// nothing, and only the environment counts. Main thread only.
class DesktopAccessibility : public QObject {
    Q_OBJECT

public:
    static DesktopAccessibility& shared();

    // What the desktop's own settings say now.
    void setDesktopValues(const DesktopAccessibilityValues& values);

    AccessibilitySettings settings() const;
    bool reduceMotion() const { return settings().reduceMotion; }
    bool reduceTransparency() const { return settings().reduceTransparency; }
    bool increasedContrast() const { return settings().increasedContrast; }

    // Replaces what the desktop says by `settings` (for tests and pictures of each look) until
    // called with none. Emits `changed` when the effective settings change.
    void force(std::optional<AccessibilitySettings> settings);

signals:
    void changed();

private:
    DesktopAccessibility();
    void update(std::optional<AccessibilitySettings> forced, AccessibilitySettings desktop);

    AccessibilitySettings desktop_;
    std::optional<AccessibilitySettings> forced_;
};

// Whether the desktop draws its windows light or dark.
enum class ColorScheme { light, dark };

// What the desktop's own settings say about its look, as far as each was found.
struct DesktopAppearanceValues {
    // Net/ThemeName of the desktop's XSETTINGS manager (XFCE's xfsettingsd, GNOME's, MATE's,
    // Cinnamon's and KDE's settings daemons publish the GTK theme there); none without a manager.
    std::optional<QString> xsettingsThemeName;
    QString gnomeColorScheme;  // org.gnome.desktop.interface color-scheme
    QString gtkSettingsIni;    // contents of GTK's settings.ini, empty when missing
    // The toolkit's own colours are dark (Qt reads KDE's colour scheme itself).
    bool toolkitPaletteDark = false;
};

// Dark when the desktop asks for it anywhere: GNOME's color-scheme prefers dark; the GTK theme
// is a dark one (its name says "dark"): the XSETTINGS manager's, or where none runs, the one GTK
// takes from settings.ini, whose gtk-application-prefer-dark-theme counts too; or, where none of
// those says anything, the toolkit's colours are dark already. Light otherwise.
ColorScheme colorScheme(const DesktopAppearanceValues& values);

// The process's view of the desktop's light or dark look, one for every window, as the
// application's desktop layer passes in what the desktop says: at start and again as the desktop
// changes it. Main thread only.
class DesktopAppearance : public QObject {
    Q_OBJECT

public:
    static DesktopAppearance& shared();

    ColorScheme colorScheme() const;

    // What GNOME's color-scheme and GTK's settings.ini say now.
    void setDesktopSettings(QString gnomeColorScheme, QString gtkSettingsIni);
    // What the desktop's XSETTINGS manager says its theme is; none when no manager runs.
    void setXSettingsThemeName(std::optional<QString> name);
    void setToolkitPaletteDark(bool dark);

    // Replaces what the desktop says by `scheme` (for tests and pictures of each look) until
    // called with none. Emits `changed` when the effective scheme changes.
    void force(std::optional<ColorScheme> scheme);

signals:
    void changed();

private:
    DesktopAppearance() = default;
    void update();

    DesktopAppearanceValues values_;
    ColorScheme desktop_ = ColorScheme::light;
    std::optional<ColorScheme> forced_;
};

}  // namespace tamso
