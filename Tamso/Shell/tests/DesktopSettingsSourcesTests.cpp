// What the desktop says reaches the process's accessibility settings and light or dark look, and
// follows the desktop as it changes: GNOME's settings through GSettings' in-memory backend (so
// the user's own settings stay as they are) and GTK's settings.ini in a configuration folder of
// the test's own.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Tamso/Shell/DesktopAccessibilitySource.h"
#include "Tamso/Shell/DesktopPalette.h"
#include "TamsoCore/Workflow/DesktopSettings.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using tamso::testing::runEventLoopUntil;

// Whether GSettings has `key` of `schema` here.
bool hasGnomeSetting(const char* schemaID, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr;
    const bool has = schema && g_settings_schema_has_key(schema, key);
    if (schema) g_settings_schema_unref(schema);
    return has;
}

// GNOME's settings in memory and a configuration folder whose GTK settings.ini says `ini`.
class DesktopSettingsSources : public ::testing::Test {
protected:
    void useDesktop(const char* ini) {
        qputenv("GSETTINGS_BACKEND", "memory");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        for (const char* name : {"TAMSO_REDUCE_MOTION", "TAMSO_REDUCE_TRANSPARENCY", "TAMSO_INCREASE_CONTRAST"})
            qunsetenv(name);
        QDir(config.path()).mkpath("gtk-3.0");
        QFile file(config.filePath("gtk-3.0/settings.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }

    QTemporaryDir config;
};

TEST_F(DesktopSettingsSources, AccessibilityFollowsGnomeAndReadsGtk) {
    useDesktop("[Settings]\ngtk-theme-name=HighContrast\n");
    if (!hasGnomeSetting("org.gnome.desktop.interface", "enable-animations"))
        GTEST_SKIP() << "GNOME's interface settings schema is not installed";

    DesktopAccessibility& accessibility = DesktopAccessibility::shared();
    followDesktopAccessibility();
    EXPECT_EQ(accessibility.settings(), AccessibilitySettings{.increasedContrast = true})
        << "GTK's high-contrast theme, read at start";

    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(interface, "enable-animations", FALSE);
    EXPECT_TRUE(runEventLoopUntil([&] { return accessibility.reduceMotion(); }));
    g_settings_set_boolean(interface, "enable-animations", TRUE);
    EXPECT_TRUE(runEventLoopUntil([&] { return !accessibility.reduceMotion(); }));
    g_object_unref(interface);
}

TEST_F(DesktopSettingsSources, AppearanceFollowsGnomesColorScheme) {
    useDesktop("");
    if (!hasGnomeSetting("org.gnome.desktop.interface", "color-scheme"))
        GTEST_SKIP() << "no GNOME color-scheme setting";

    DesktopAppearance& appearance = DesktopAppearance::shared();
    followDesktopAppearance();
    appearance.setXSettingsThemeName(std::nullopt);  // whatever the test's X server says
    ASSERT_EQ(appearance.colorScheme(), ColorScheme::light);

    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(interface, "color-scheme", "prefer-dark");
    EXPECT_TRUE(runEventLoopUntil([&] { return appearance.colorScheme() == ColorScheme::dark; }));
    EXPECT_TRUE(runEventLoopUntil([] { return QApplication::palette().color(QPalette::Window).lightness() < 128; }))
        << "the windows' colours follow";
    g_settings_set_string(interface, "color-scheme", "default");
    EXPECT_TRUE(runEventLoopUntil([&] { return appearance.colorScheme() == ColorScheme::light; }));
    g_object_unref(interface);
}

}  // namespace
}  // namespace tamso
