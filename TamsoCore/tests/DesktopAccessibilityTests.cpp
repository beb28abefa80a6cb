// The desktop's accessibility settings: how GNOME's and GTK's values and the environment combine,
// and a live change of a GNOME setting reaching the process.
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

}  // namespace
}  // namespace tamso
