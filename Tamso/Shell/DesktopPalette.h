#pragma once

#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QPalette>

namespace tamso {

// Tamso's dark colours, keeping `base`'s accent (highlight and links): for the dark look, and for
// controls that float over the export's preview whatever the look.
QPalette darkPalette(const QPalette& base);

// The colours every Tamso window draws with in `scheme`: the toolkit's own palette `toolkit`
// where it has that look already (the desktop's colours, where the toolkit reads them), else the
// toolkit style's light palette or Tamso's dark one. In each, PlaceholderText is the colour of
// secondary text, so that a label drawn in that role follows a change of look.
QPalette appearancePalette(ColorScheme scheme, const QPalette& toolkit);

// From now on the application's palette, and so every window's colours, follows the desktop's
// light or dark look (DesktopAppearance), which hears from here what the desktop says: GNOME's
// color-scheme with GTK's settings.ini, and the XSETTINGS manager's theme.
// Windows already open change with it. Once per process, after the application is created; main
// thread.
void followDesktopAppearance();

}  // namespace tamso
