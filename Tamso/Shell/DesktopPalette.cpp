/*
 * Chooses the application's palette from the desktop's light or dark look. followDesktopAppearance
 * feeds DesktopAppearance from GNOME's color-scheme key with GTK's settings.ini, and from the
 * XSETTINGS manager's theme name. It re-applies appearancePalette whenever DesktopAppearance
 * signals a change. appearancePalette keeps the toolkit palette captured at the first call when
 * that palette already has the scheme's look; otherwise it substitutes the style's standard light
 * palette or darkPalette.
 */
#include "Tamso/Shell/DesktopPalette.h"

#include "Tamso/Platform/GnomeSettings.h"
#include "Tamso/Platform/SelectionOwnerWatch.h"
#include "Tamso/Platform/XSettings.h"

#include <QApplication>
#include <QStyle>

#include <string_view>

namespace tamso {
namespace {

// Dark means the window is less light than its text; in a light theme the text is darker than the
// window, so the comparison flips.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

QColor withAlpha(QColor color, float alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Secondary text: the window's text, faded toward the window.
void setSecondaryText(QPalette& palette) {
    // All three groups are set, so inactive and disabled windows fade their own group's window
    // text to 55% opacity.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText, withAlpha(palette.color(group, QPalette::WindowText), 0.55f));
}

// Returns none when the XSETTINGS bytes don't parse or carry no Net/ThemeName string; the caller
// passes that none on unchanged.
std::optional<QString> xsettingsThemeName(const QByteArray& contents) {
    const auto settings = x11::parseXSettings(std::string_view(contents.constData(), std::size_t(contents.size())));
    if (!settings) return std::nullopt;
    const auto theme = settings->strings.find("Net/ThemeName");
    if (theme == settings->strings.end()) return std::nullopt;
    return QString::fromStdString(theme->second);
}

}  // namespace

QPalette darkPalette(const QPalette& base) {
    QPalette dark = base;
    const QColor text(0xf2, 0xf2, 0xf4);
    const QColor dimmed(0x6e, 0x6e, 0x73);
    const struct {
        QPalette::ColorRole role;
        QColor color;
    } colours[] = {
        {QPalette::Window, QColor(0x28, 0x28, 0x2b)},   {QPalette::WindowText, text},
        {QPalette::Base, QColor(0x1e, 0x1e, 0x20)},     {QPalette::AlternateBase, QColor(0x2e, 0x2e, 0x31)},
        {QPalette::Text, text},                         {QPalette::Button, QColor(0x3a, 0x3a, 0x3d)},
        {QPalette::ButtonText, text},                   {QPalette::BrightText, Qt::white},
        {QPalette::ToolTipBase, QColor(0x2e, 0x2e, 0x31)}, {QPalette::ToolTipText, text},
        {QPalette::Light, QColor(0x55, 0x55, 0x59)},    {QPalette::Midlight, QColor(0x44, 0x44, 0x48)},
        {QPalette::Mid, QColor(0x48, 0x48, 0x4a)},      {QPalette::Dark, QColor(0x18, 0x18, 0x1a)},
        {QPalette::Shadow, Qt::black},
    };
    // Every listed role gets the same colour in all three groups; roles not in the table, such as
    // Highlight and Link, keep base's colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto& [role, color] : colours) dark.setColor(group, role, color);
    // Disabled text in the three text roles is dimmed afterwards, overriding the table's value for
    // that group only.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, dimmed);
    // Styles etch disabled text with the light colour beneath it: unseen on a dark window.
    dark.setColor(QPalette::Disabled, QPalette::Light, dark.color(QPalette::Window));
    setSecondaryText(dark);
    return dark;
}

QPalette appearancePalette(ColorScheme scheme, const QPalette& toolkit) {
    // For the dark scheme, a toolkit palette that is already dark is returned as it is; otherwise
    // Tamso's dark colours are laid over it.
    if (scheme == ColorScheme::dark) return isDark(toolkit) ? toolkit : darkPalette(toolkit);
    // For the light scheme over a dark toolkit palette, the style's standard palette stands in,
    // because the toolkit's own has the wrong look.
    QPalette light = isDark(toolkit) ? QApplication::style()->standardPalette() : toolkit;
    setSecondaryText(light);
    return light;
}

void followDesktopAppearance() {
    static bool following = false;
    if (following) return;
    following = true;
    // The toolkit's colours before any of Tamso's: the desktop's, where the toolkit reads them.
    const QPalette toolkit = QGuiApplication::palette();
    DesktopAppearance& appearance = DesktopAppearance::shared();
    appearance.setToolkitPaletteDark(isDark(toolkit));
    auto* gnome = new GnomeSettings("org.gnome.desktop.interface", qApp);
    const auto readGnome = [gnome] {
        DesktopAppearance::shared().setDesktopSettings(gnome->string("color-scheme"), gtkSettingsIni());
    };
    // Only the color-scheme key triggers a reread; changes to other interface keys are ignored.
    QObject::connect(gnome, &GnomeSettings::changed, qApp, [readGnome](const QString& key) {
        if (key == u"color-scheme") readGnome();
    });
    readGnome();
    const auto apply = [toolkit] {
        QApplication::setPalette(appearancePalette(DesktopAppearance::shared().colorScheme(), toolkit));
    };
    // Connected before the XSETTINGS watch starts following, so a theme name it reports reaches
    // apply through DesktopAppearance::changed.
    QObject::connect(&appearance, &DesktopAppearance::changed, qApp, apply);
    auto* xsettings = new SelectionOwnerWatch("_XSETTINGS_S", qApp);
    QObject::connect(xsettings, &SelectionOwnerWatch::ownerPropertyChanged, qApp, [](const QByteArray& contents) {
        DesktopAppearance::shared().setXSettingsThemeName(xsettingsThemeName(contents));
    });
    xsettings->followOwnerProperty("_XSETTINGS_SETTINGS");
    // Applied once directly, so a palette is set even if no changed signal arrives.
    apply();
}

}  // namespace tamso
