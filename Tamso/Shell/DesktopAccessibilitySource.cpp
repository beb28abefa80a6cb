/*
 * Feeds the process-wide DesktopAccessibility from two GNOME settings schemas, and a static flag
 * makes any second call do nothing. One reload gathers animations, high contrast, the GTK theme
 * and settings.ini into a single update.
 */
#include "Tamso/Shell/DesktopAccessibilitySource.h"

#include "Tamso/Platform/GnomeSettings.h"
#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QCoreApplication>

namespace tamso {

void followDesktopAccessibility() {
    static bool following = false;
    if (following) return;
    following = true;
    auto* interface = new GnomeSettings("org.gnome.desktop.interface", qApp);
    auto* a11y = new GnomeSettings("org.gnome.desktop.a11y.interface", qApp);
    const auto reload = [interface, a11y] {
        DesktopAccessibility::shared().setDesktopValues(DesktopAccessibilityValues{
            interface->boolean("enable-animations"), a11y->boolean("high-contrast"), interface->string("gtk-theme"),
            gtkSettingsIni()});
    };
    // Both objects are parented to qApp, so the connections last as long as the application.
    QObject::connect(interface, &GnomeSettings::changed, qApp, reload);
    QObject::connect(a11y, &GnomeSettings::changed, qApp, reload);
    // The first read happens straight away rather than waiting for a change signal.
    reload();
}

}  // namespace tamso
