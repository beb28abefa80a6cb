#include "TamsoCore/Workflow/DesktopSettings.h"

// GIO's headers have a struct member named like Qt's `signals` keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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
    const QStringList desktops = currentDesktops.split(u':', Qt::SkipEmptyParts);
    for (const KnownSettings& settings : knownSettings()) {
        if (!desktops.contains(QString::fromLatin1(settings.desktop), Qt::CaseInsensitive)) continue;
        if (auto command = installed(settings)) return command;
    }
    for (const KnownSettings& settings : knownSettings())
        if (auto command = installed(settings)) return command;
    return std::nullopt;
}

void openPrivacySettings() {
    const auto command = privacySettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (command) QProcess::startDetached(command->program, command->arguments);
}

namespace {

// GTK's settings.ini: "key = value" lines; the last value of a key counts, as GTK reads it.
std::optional<QString> iniValue(const QString& contents, QLatin1StringView key) {
    std::optional<QString> value;
    for (const QString& line : contents.split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed() != key) continue;
        value = line.mid(equals + 1).trimmed();
    }
    return value;
}

bool isHighContrastTheme(const QString& theme) { return theme.contains(u"HighContrast", Qt::CaseInsensitive); }

// "1" or "0" in the environment variable `name`; none when unset or anything else.
std::optional<bool> environmentSwitch(const QStringList& environment, const QString& name) {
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
    const bool iniAnimationsOff = iniAnimations && (iniAnimations->compare(u"false", Qt::CaseInsensitive) == 0 ||
                                                    *iniAnimations == u"0");
    settings.reduceMotion = values.enableAnimations == false || iniAnimationsOff;
    settings.increasedContrast =
        values.highContrast == true || isHighContrastTheme(values.gtkTheme) ||
        isHighContrastTheme(iniValue(values.gtkSettingsIni, QLatin1StringView("gtk-theme-name")).value_or(QString()));

    if (auto value = environmentSwitch(environment, "TAMSO_REDUCE_MOTION")) settings.reduceMotion = *value;
    if (auto value = environmentSwitch(environment, "TAMSO_REDUCE_TRANSPARENCY")) settings.reduceTransparency = *value;
    if (auto value = environmentSwitch(environment, "TAMSO_INCREASE_CONTRAST")) settings.increasedContrast = *value;
    return settings;
}

namespace {

// GSettings of a schema; none where the schema is not installed (GSettings aborts the process on
// a schema it does not know).
GSettings* openSettings(const char* schemaID) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    if (!schema) return nullptr;
    g_settings_schema_unref(schema);
    return g_settings_new(schemaID);
}

std::optional<bool> booleanSetting(GSettings* settings, const char* key) {
    if (!settings) return std::nullopt;
    return g_settings_get_boolean(settings, key) != FALSE;
}

// A string key; empty when the settings or the key are missing (older schemas lack newer keys).
QString stringSetting(GSettings* settings, const char* key) {
    if (!settings) return {};
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    const bool hasKey = schema && g_settings_schema_has_key(schema, key);
    if (schema) g_settings_schema_unref(schema);
    if (!hasKey) return {};
    gchar* value = g_settings_get_string(settings, key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// GTK's settings.ini as GTK reads it: the system's, then the user's for GTK 3 and 4.
QString gtkSettingsIni() {
    QString contents;
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString& path : {QStringLiteral("/etc/gtk-3.0/settings.ini"), configHome + "/gtk-3.0/settings.ini",
                                configHome + "/gtk-4.0/settings.ini"}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) contents += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return contents;
}

}  // namespace

// The GSettings objects of GNOME's interface settings, each none where its schema is missing.
struct DesktopAccessibility::Sources {
    GSettings* interface = nullptr;
    GSettings* a11y = nullptr;
};

DesktopAccessibility& DesktopAccessibility::shared() {
    // Lives for the process: GSettings may still call back while other statics go away.
    static DesktopAccessibility* instance = new DesktopAccessibility;
    return *instance;
}

DesktopAccessibility::DesktopAccessibility() : sources_(new Sources) {
    sources_->interface = openSettings("org.gnome.desktop.interface");
    sources_->a11y = openSettings("org.gnome.desktop.a11y.interface");
    const auto changed = +[](GSettings*, gchar*, gpointer self) { static_cast<DesktopAccessibility*>(self)->reload(); };
    for (GSettings* settings : {sources_->interface, sources_->a11y})
        if (settings) g_signal_connect(settings, "changed", G_CALLBACK(changed), this);
    reload();
}

DesktopAccessibility::~DesktopAccessibility() {
    for (GSettings* settings : {sources_->interface, sources_->a11y})
        if (settings) g_object_unref(settings);
    delete sources_;
}

AccessibilitySettings DesktopAccessibility::settings() const { return forced_.value_or(desktop_); }

void DesktopAccessibility::force(std::optional<AccessibilitySettings> settings) { update(settings, desktop_); }

void DesktopAccessibility::reload() {
    DesktopAccessibilityValues values;
    values.enableAnimations = booleanSetting(sources_->interface, "enable-animations");
    values.highContrast = booleanSetting(sources_->a11y, "high-contrast");
    values.gtkTheme = stringSetting(sources_->interface, "gtk-theme");
    values.gtkSettingsIni = gtkSettingsIni();
    update(forced_, accessibilitySettings(values, QProcessEnvironment::systemEnvironment().toStringList()));
}

void DesktopAccessibility::update(std::optional<AccessibilitySettings> forced, AccessibilitySettings desktop) {
    const AccessibilitySettings before = settings();
    forced_ = forced;
    desktop_ = desktop;
    if (settings() != before) emit changed();
}

namespace {

bool isDarkThemeName(const QString& name) { return name.contains(u"dark", Qt::CaseInsensitive); }

bool isTrue(const std::optional<QString>& value) {
    return value && (value->compare(u"true", Qt::CaseInsensitive) == 0 || *value == u"1");
}

}  // namespace

ColorScheme colorScheme(const DesktopAppearanceValues& values) {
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

struct DesktopAppearance::Sources {
    GSettings* interface = nullptr;
};

DesktopAppearance& DesktopAppearance::shared() {
    // Lives for the process: GSettings may still call back while other statics go away.
    static DesktopAppearance* instance = new DesktopAppearance;
    return *instance;
}

DesktopAppearance::DesktopAppearance() : sources_(new Sources) {
    sources_->interface = openSettings("org.gnome.desktop.interface");
    if (sources_->interface) {
        const auto changed = +[](GSettings*, gchar*, gpointer self) { static_cast<DesktopAppearance*>(self)->reload(); };
        g_signal_connect(sources_->interface, "changed::color-scheme", G_CALLBACK(changed), this);
    }
    reload();
}

DesktopAppearance::~DesktopAppearance() {
    if (sources_->interface) g_object_unref(sources_->interface);
    delete sources_;
}

ColorScheme DesktopAppearance::colorScheme() const { return forced_.value_or(desktop_); }

void DesktopAppearance::setXSettingsThemeName(std::optional<QString> name) {
    values_.xsettingsThemeName = std::move(name);
    update();
}

void DesktopAppearance::setToolkitPaletteDark(bool dark) {
    values_.toolkitPaletteDark = dark;
    update();
}

void DesktopAppearance::force(std::optional<ColorScheme> scheme) {
    const ColorScheme before = colorScheme();
    forced_ = scheme;
    if (colorScheme() != before) emit changed();
}

void DesktopAppearance::reload() {
    values_.gnomeColorScheme = stringSetting(sources_->interface, "color-scheme");
    values_.gtkSettingsIni = gtkSettingsIni();
    update();
}

void DesktopAppearance::update() {
    const ColorScheme before = colorScheme();
    desktop_ = tamso::colorScheme(values_);
    if (colorScheme() != before) emit changed();
}

}  // namespace tamso
