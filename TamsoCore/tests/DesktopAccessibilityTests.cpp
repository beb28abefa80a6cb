// The desktop's accessibility settings and its light or dark look: how GNOME's, GTK's and the
// XSETTINGS manager's values (and for accessibility the environment) combine, and the process's
// view of them following what the desktop layer passes in until a look is forced.
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <gtest/gtest.h>

namespace tamso {
namespace {

TEST(DesktopAccessibilityTest, DesktopValuesAndTheEnvironmentCombine) {
    // Builds values that carry only settings.ini text.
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
    // Each case's name is printed on failure. "GNOME defaults" (animations on, no high contrast,
    // Adwaita) leaves everything off. In settings.ini, spaces around "=" are allowed, "0" and
    // "false" both turn animations off, and the last assignment wins. Both HighContrast and
    // HighContrastInverse count as high contrast. An environment value of "1" turns a setting on
    // and "0" turns the desktop's value off, while "yes" is ignored and the desktop's value
    // stands.
    for (const auto& [name, values, environment, expected] : cases)
        EXPECT_EQ(accessibilitySettings(values, environment), expected) << name;
}

// What the desktop says reaches every window as it changes; forcing wins until lifted. Each
// change that shows is announced once.
TEST(DesktopAccessibilityTest, FollowsTheDesktopAndCanBeForced) {
    // The environment overrides the desktop, so these variables are cleared first to keep them
    // from changing the results.
    for (const char* name : {"TAMSO_REDUCE_MOTION", "TAMSO_REDUCE_TRANSPARENCY", "TAMSO_INCREASE_CONTRAST"})
        qunsetenv(name);
    // The shared instance lives for the whole process, and this test expects it to be untouched so
    // far.
    DesktopAccessibility& accessibility = DesktopAccessibility::shared();
    EXPECT_EQ(accessibility.settings(), AccessibilitySettings{}) << "nothing said yet";
    int changes = 0;
    QObject::connect(&accessibility, &DesktopAccessibility::changed, [&] { ++changes; });

    accessibility.setDesktopValues({false, false, {}, {}});
    EXPECT_TRUE(accessibility.reduceMotion());
    EXPECT_EQ(changes, 1);
    // Only a visible change is announced. A new theme name that leaves the settings the same emits
    // nothing.
    accessibility.setDesktopValues({false, false, "Adwaita", {}});  // the same look: no signal
    EXPECT_EQ(changes, 1);

    // Forcing replaces the desktop's settings completely: reduceMotion goes off even though the
    // desktop asked for it.
    accessibility.force(AccessibilitySettings{.reduceTransparency = true});
    EXPECT_FALSE(accessibility.reduceMotion());
    EXPECT_TRUE(accessibility.reduceTransparency());
    EXPECT_EQ(changes, 2);
    // Desktop values heard while forced are stored without a signal. Lifting the force shows the
    // latest of them with one signal.
    accessibility.setDesktopValues({true, true, {}, {}});  // heard while forced, shown once lifted
    EXPECT_EQ(accessibility.settings(), AccessibilitySettings{.reduceTransparency = true});
    EXPECT_EQ(changes, 2);
    accessibility.force(std::nullopt);
    EXPECT_EQ(accessibility.settings(), AccessibilitySettings{.increasedContrast = true});
    EXPECT_EQ(changes, 3);

    // The variable is set before the next setDesktopValues, which reads it when the desktop values
    // are combined. It is removed afterwards so later tests start clean.
    qputenv("TAMSO_INCREASE_CONTRAST", "0");
    accessibility.setDesktopValues({true, true, {}, {}});
    EXPECT_FALSE(accessibility.increasedContrast()) << "the environment still overrides the desktop";
    qunsetenv("TAMSO_INCREASE_CONTRAST");
}

TEST(DesktopAppearanceTest, TheDesktopsValuesDecideLightOrDark) {
    // Builds values that carry only the manager's theme name, or only settings.ini text.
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
    // Any of the following makes the look dark: GNOME's "prefer-dark" over a light theme, a dark
    // theme name from the manager or from settings.ini, settings.ini's prefer-dark flag, or the
    // toolkit's dark colours. The running manager's theme beats settings.ini's theme, and in
    // settings.ini the last assignment wins. A light manager theme ("Breeze") outweighs dark
    // toolkit colours.
    for (const auto& [name, values, expected] : cases) EXPECT_EQ(colorScheme(values), expected) << name;
}

// GNOME's color-scheme with GTK's settings.ini and the XSETTINGS manager's theme, as the desktop
// layer passes them in: the look follows each as it changes; forcing wins until lifted.
TEST(DesktopAppearanceTest, FollowsTheDesktopAndCanBeForced) {
    // The shared instance is expected to start light, with nothing yet said by the desktop.
    DesktopAppearance& appearance = DesktopAppearance::shared();
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    int changes = 0;
    QObject::connect(&appearance, &DesktopAppearance::changed, [&] { ++changes; });

    appearance.setDesktopSettings("prefer-dark", {});
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    // The settings.ini text keeps the look dark, so the second call emits nothing. changed fires
    // only when the scheme flips.
    appearance.setDesktopSettings("default", "gtk-application-prefer-dark-theme=1\n");
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    appearance.setDesktopSettings("default", {});
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    EXPECT_EQ(changes, 2);

    appearance.setXSettingsThemeName(QStringLiteral("Adwaita-dark"));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    appearance.force(ColorScheme::light);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    appearance.force(std::nullopt);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    appearance.setXSettingsThemeName(std::nullopt);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    // Six flips in all: dark, light, the manager's dark theme, forced light, lifting the force
    // back to dark, and dropping the manager's theme to light.
    EXPECT_EQ(changes, 6);
}

}  // namespace
}  // namespace tamso
