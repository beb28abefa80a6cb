#pragma once

namespace tamso {

// From now on the process's accessibility settings (DesktopAccessibility) follow what the desktop
// says: GNOME's interface and accessibility settings, read now and again whenever one of them
// changes, with GTK's settings.ini read along. Once per process, after the application is
// created; main thread.
void followDesktopAccessibility();

}  // namespace tamso
