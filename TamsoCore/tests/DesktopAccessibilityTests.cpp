// The desktop's accessibility settings and its light or dark look: how GNOME's, GTK's and the
// XSETTINGS manager's values (and for accessibility the environment) combine, and a live change of
// a GNOME setting reaching the process.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "EventLoop.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tamso {
namespace {

TEST(DesktopAccessibilityTest, DesktopValuesAndTheEnvironmentCombine) {
    const auto gtk = [](const char* ini) { return DesktopAccessibilityValues{{}, {}, {}, QString::fromUtf8(ini)}; };
    const struct {
        const char* name;
        DesktopAccessibilityValues values;
        QStringList environment;
        AccessibilitySettings expected;
    } cases[] = {
        {"nothing said: all off", {}, {}, {}},
        {"GNOME defaults", {true, false, "Adwaita", {}}, {}, {}},
        {"GNOME animations off", {false, false, {}, {}}, {}, {.reduceMotion = true}},
        {"GNOME high contrast", {true, true, {}, {}}, {}, {.increasedContrast = true}},
        {"high-contrast GTK theme", {true, false, "HighContrastInverse", {}}, {}, {.increasedContrast = true}},
        {"settings.ini animations off",
         gtk("[Settings]\ngtk-theme-name=Adwaita\ngtk-enable-animations = 0\n"), {}, {.reduceMotion = true}},
        {"settings.ini: the last value counts",
         gtk("[Settings]\ngtk-enable-animations=false\ngtk-enable-animations=true\n"), {}, {}},
        {"settings.ini high-contrast theme", gtk("gtk-theme-name=HighContrast\n"), {}, {.increasedContrast = true}},
        {"environment forces each on",
         {},
         {"TAMSO_REDUCE_MOTION=1", "TAMSO_REDUCE_TRANSPARENCY=1", "TAMSO_INCREASE_CONTRAST=1"},
         {true, true, true}},
        {"environment turns the desktop's off; other values ignored",
         {false, true, {}, {}},
         {"TAMSO_REDUCE_MOTION=0", "TAMSO_INCREASE_CONTRAST=yes"},
         {.increasedContrast = true}},
    };
    for (const auto& [name, values, environment, expected] : cases)
        EXPECT_EQ(accessibilitySettings(values, environment), expected) << name;
}

// GNOME's settings through GSettings' in-memory backend, so the user's own settings stay as they
// are: a change on the desktop reaches the process as it runs; forcing wins until lifted.
TEST(DesktopAccessibilityTest, FollowsTheDesktopAndCanBeForced) {
    qputenv("GSETTINGS_BACKEND", "memory");
    QTemporaryDir config;  // no GTK settings.ini of the user's
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    for (const char* name : {"TAMSO_REDUCE_MOTION", "TAMSO_REDUCE_TRANSPARENCY", "TAMSO_INCREASE_CONTRAST"})
        qunsetenv(name);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "GNOME's interface settings schema is not installed";
    g_settings_schema_unref(schema);

    DesktopAccessibility& accessibility = DesktopAccessibility::shared();
    EXPECT_EQ(accessibility.settings(), AccessibilitySettings{});
    int changes = 0;
    QObject::connect(&accessibility, &DesktopAccessibility::changed, [&] { ++changes; });

    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(interface, "enable-animations", FALSE);
    EXPECT_TRUE(testing::runEventLoopUntil([&] { return accessibility.reduceMotion(); }));
    EXPECT_EQ(changes, 1);

    accessibility.force(AccessibilitySettings{.reduceTransparency = true});
    EXPECT_FALSE(accessibility.reduceMotion());
    EXPECT_TRUE(accessibility.reduceTransparency());
    EXPECT_EQ(changes, 2);
    accessibility.force(AccessibilitySettings{.reduceTransparency = true});  // no change, no signal
    EXPECT_EQ(changes, 2);
    accessibility.force(std::nullopt);
    EXPECT_TRUE(accessibility.reduceMotion());
    EXPECT_FALSE(accessibility.reduceTransparency());
    EXPECT_EQ(changes, 3);

    g_settings_set_boolean(interface, "enable-animations", TRUE);
    EXPECT_TRUE(testing::runEventLoopUntil([&] { return !accessibility.reduceMotion(); }));
    g_object_unref(interface);
}

TEST(DesktopAppearanceTest, TheDesktopsValuesDecideLightOrDark) {
    const auto xsettings = [](const char* theme) { return DesktopAppearanceValues{QString::fromUtf8(theme), {}, {}, false}; };
    const auto gtk = [](const char* ini) { return DesktopAppearanceValues{std::nullopt, {}, QString::fromUtf8(ini), false}; };
    const struct {
        const char* name;
        DesktopAppearanceValues values;
        ColorScheme expected;
    } cases[] = {
        {"nothing said", {}, ColorScheme::light},
        {"XFCE's default theme", xsettings("Xfce"), ColorScheme::light},
        {"XFCE with Adwaita-dark", xsettings("Adwaita-dark"), ColorScheme::dark},
        {"KDE's GTK theme", xsettings("Breeze-Dark"), ColorScheme::dark},
        {"GNOME prefers dark over a light GTK theme", {QString("Adwaita"), "prefer-dark", {}, false}, ColorScheme::dark},
        {"GNOME's default", {QString("Adwaita"), "default", {}, false}, ColorScheme::light},
        {"without a manager, GTK's own theme", gtk("[Settings]\ngtk-theme-name = Arc-Dark\n"), ColorScheme::dark},
        {"the running manager's theme wins over settings.ini's",
         {QString("Adwaita"), {}, "gtk-theme-name=Adwaita-dark\n", false}, ColorScheme::light},
        {"GTK asked to prefer dark", gtk("gtk-application-prefer-dark-theme=1\n"), ColorScheme::dark},
        {"GTK's last word counts", gtk("gtk-application-prefer-dark-theme=true\ngtk-application-prefer-dark-theme=false\n"),
         ColorScheme::light},
        {"the toolkit's colours from KDE are dark", {std::nullopt, {}, {}, true}, ColorScheme::dark},
        {"the desktop turned light after the toolkit read its dark colours", {QString("Breeze"), {}, {}, true},
         ColorScheme::light},
    };
    for (const auto& [name, values, expected] : cases) EXPECT_EQ(colorScheme(values), expected) << name;
}

// GNOME's color-scheme through GSettings' in-memory backend and the XSETTINGS manager's theme as the
// platform layer passes it: the look follows both as they change; forcing wins until lifted.
TEST(DesktopAppearanceTest, FollowsTheDesktopAndCanBeForced) {
    qputenv("GSETTINGS_BACKEND", "memory");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema || !g_settings_schema_has_key(schema, "color-scheme")) GTEST_SKIP() << "no GNOME color-scheme setting";
    g_settings_schema_unref(schema);

    DesktopAppearance& appearance = DesktopAppearance::shared();
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    int changes = 0;
    QObject::connect(&appearance, &DesktopAppearance::changed, [&] { ++changes; });

    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(interface, "color-scheme", "prefer-dark");
    EXPECT_TRUE(testing::runEventLoopUntil([&] { return appearance.colorScheme() == ColorScheme::dark; }));
    g_settings_set_string(interface, "color-scheme", "default");
    EXPECT_TRUE(testing::runEventLoopUntil([&] { return appearance.colorScheme() == ColorScheme::light; }));
    EXPECT_EQ(changes, 2);

    appearance.setXSettingsThemeName(QStringLiteral("Adwaita-dark"));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    appearance.force(ColorScheme::light);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    appearance.force(std::nullopt);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    appearance.setXSettingsThemeName(std::nullopt);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    EXPECT_EQ(changes, 6);
    g_object_unref(interface);
}

}  // namespace
}  // namespace tamso
