/*
 * Turns what the desktop reports (GNOME values, the text of GTK's settings.ini, the XSETTINGS
 * theme name, the toolkit palette and the process environment) into the effective accessibility
 * options and the light or dark scheme. It also keeps one process-wide holder for each. A holder
 * keeps what the desktop says beside an optional forced value, and its getter prefers the forced
 * one. Every setter recomputes, compares the effective value before and after, and emits `changed`
 * only when that value really differs.
 */
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QProcessEnvironment>

namespace tamso {
namespace {

// GTK's settings.ini: "key = value" lines; the last value of a key counts, as GTK reads it.
std::optional<QString> iniValue(const QString& contents, QLatin1StringView key) {
    // Each line is split at its first '=' and its trimmed key is compared case-sensitively; lines
    // without '=' (such as "[Settings]") are skipped, so a key counts whatever section it sits in.
    // A later match overwrites an earlier one: "gtk-theme-name=A" then "gtk-theme-name = B" yields
    // "B". A key with nothing after '=' yields an empty string, not none.
    std::optional<QString> value;
    for (const QString& line : contents.split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed() != key) continue;
        value = line.mid(equals + 1).trimmed();
    }
    return value;
}

// A case-insensitive substring test, so "HighContrast", "highcontrast" and "HighContrastInverse"
// all count.
bool isHighContrastTheme(const QString& theme) { return theme.contains(u"HighContrast", Qt::CaseInsensitive); }

// "1" or "0" in the environment variable `name`; none when unset or anything else.
std::optional<bool> environmentSwitch(const QStringList& environment, const QString& name) {
    // The '=' in the prefix keeps a longer name such as "TAMSO_REDUCE_MOTION_X=1" from matching.
    // An entry of the right name whose value is neither "1" nor "0" is skipped and the search goes
    // on.
    const QString prefix = name + u'=';
    for (const QString& entry : environment) {
        if (!entry.startsWith(prefix)) continue;
        const QString value = entry.mid(prefix.size());
        if (value == u"1") return true;
        if (value == u"0") return false;
    }
    return std::nullopt;
}

}  // namespace

AccessibilitySettings accessibilitySettings(const DesktopAccessibilityValues& values,
                                            const QStringList& environment) {
    AccessibilitySettings settings;
    const auto iniAnimations = iniValue(values.gtkSettingsIni, QLatin1StringView("gtk-enable-animations"));
    // Only "false" in any case or "0" turns animations off; "true", any other text or a missing
    // key leaves GTK saying nothing against them.
    const bool iniAnimationsOff = iniAnimations && (iniAnimations->compare(u"false", Qt::CaseInsensitive) == 0 ||
                                                    *iniAnimations == u"0");
    // Comparing the optional with false is true only for an engaged false, so an unknown GNOME
    // value never reduces motion; the same holds for `highContrast == true` below.
    settings.reduceMotion = values.enableAnimations == false || iniAnimationsOff;
    settings.increasedContrast =
        values.highContrast == true || isHighContrastTheme(values.gtkTheme) ||
        isHighContrastTheme(iniValue(values.gtkSettingsIni, QLatin1StringView("gtk-theme-name")).value_or(QString()));

    // The environment is applied last, so it wins in both directions: TAMSO_REDUCE_MOTION=0 turns
    // motion back on even when GNOME disabled animations. reduceTransparency can only become true
    // here.
    if (auto value = environmentSwitch(environment, "TAMSO_REDUCE_MOTION")) settings.reduceMotion = *value;
    if (auto value = environmentSwitch(environment, "TAMSO_REDUCE_TRANSPARENCY")) settings.reduceTransparency = *value;
    if (auto value = environmentSwitch(environment, "TAMSO_INCREASE_CONTRAST")) settings.increasedContrast = *value;
    return settings;
}

DesktopAccessibility& DesktopAccessibility::shared() {
    // Lives for the process: windows may still ask for it while other statics go away.
    static DesktopAccessibility* instance = new DesktopAccessibility;
    return *instance;
}

// Starting from empty desktop values lets the environment overrides take effect before the desktop
// layer reports anything.
DesktopAccessibility::DesktopAccessibility() { setDesktopValues({}); }

// A forced value replaces all three options at once; it is not merged field by field with the
// desktop's.
AccessibilitySettings DesktopAccessibility::settings() const { return forced_.value_or(desktop_); }

// Keeps what the desktop says, so forcing none restores it without asking the desktop again.
void DesktopAccessibility::force(std::optional<AccessibilitySettings> settings) { update(settings, desktop_); }

void DesktopAccessibility::setDesktopValues(const DesktopAccessibilityValues& values) {
    // The environment is read anew on each call, not cached at construction.
    update(forced_, accessibilitySettings(values, QProcessEnvironment::systemEnvironment().toStringList()));
}

// `before` is taken from the old fields, so a desktop change made while a forced value is set
// emits nothing, and dropping the forced value emits only if the desktop's settings differ from
// it.
void DesktopAccessibility::update(std::optional<AccessibilitySettings> forced, AccessibilitySettings desktop) {
    const AccessibilitySettings before = settings();
    forced_ = forced;
    desktop_ = desktop;
    if (settings() != before) emit changed();
}

namespace {

// Case-insensitive substring, so "Adwaita-dark" and "Dark-Blue" both count.
bool isDarkThemeName(const QString& name) { return name.contains(u"dark", Qt::CaseInsensitive); }

bool isTrue(const std::optional<QString>& value) {
    // None, an empty value or any other text is false.
    return value && (value->compare(u"true", Qt::CaseInsensitive) == 0 || *value == u"1");
}

}  // namespace

ColorScheme colorScheme(const DesktopAppearanceValues& values) {
    // An XSETTINGS name, even an empty one, takes precedence over settings.ini whenever a manager
    // reported one.
    const std::optional<QString> theme =
        values.xsettingsThemeName ? values.xsettingsThemeName
                                  : iniValue(values.gtkSettingsIni, QLatin1StringView("gtk-theme-name"));
    const std::optional<QString> preferDark =
        iniValue(values.gtkSettingsIni, QLatin1StringView("gtk-application-prefer-dark-theme"));
    const bool dark = values.gnomeColorScheme == u"prefer-dark" || isDarkThemeName(theme.value_or(QString())) ||
                      isTrue(preferDark);
    // The toolkit's colours are read once, at start: they decide only where the desktop's settings,
    // which are followed as they change, say nothing.
    const bool desktopSays = theme || preferDark || values.gnomeColorScheme == u"prefer-light";
    if (!dark && !desktopSays) return values.toolkitPaletteDark ? ColorScheme::dark : ColorScheme::light;
    return dark ? ColorScheme::dark : ColorScheme::light;
}

DesktopAppearance& DesktopAppearance::shared() {
    // Lives for the process: windows may still ask for it while other statics go away.
    static DesktopAppearance* instance = new DesktopAppearance;
    return *instance;
}

ColorScheme DesktopAppearance::colorScheme() const { return forced_.value_or(desktop_); }

// Both values are replaced together, then the scheme is recomputed once.
void DesktopAppearance::setDesktopSettings(QString gnomeColorScheme, QString gtkSettingsIni) {
    values_.gnomeColorScheme = std::move(gnomeColorScheme);
    values_.gtkSettingsIni = std::move(gtkSettingsIni);
    update();
}

void DesktopAppearance::setXSettingsThemeName(std::optional<QString> name) {
    values_.xsettingsThemeName = std::move(name);
    update();
}

void DesktopAppearance::setToolkitPaletteDark(bool dark) {
    values_.toolkitPaletteDark = dark;
    update();
}

// Emits only when the effective scheme differs; forcing the scheme the desktop already gives emits
// nothing.
void DesktopAppearance::force(std::optional<ColorScheme> scheme) {
    const ColorScheme before = colorScheme();
    forced_ = scheme;
    if (colorScheme() != before) emit changed();
}

void DesktopAppearance::update() {
    const ColorScheme before = colorScheme();
    // Recomputes from all stored values, so each setter above needs only to change its own field.
    desktop_ = tamso::colorScheme(values_);
    if (colorScheme() != before) emit changed();
}

}  // namespace tamso
