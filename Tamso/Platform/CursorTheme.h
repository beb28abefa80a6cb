#pragma once

#include "TamsoCore/Export/ArrowCursorArtwork.h"

#include <optional>

namespace tamso {

// The arrow ("left_ptr", else "default") of the desktop's cursor theme, loaded through libXcursor
// at the size the desktop's pointer has on screen. Theme and size are read as the desktop's cursor
// library reads them: the theme from XCURSOR_THEME, else the X resource Xcursor.theme, else
// "default", then "Adwaita"; the size in root pixels from XCURSOR_SIZE, else the resource
// Xcursor.size, else derived from Xft.dpi or the screen's size (24 without an X display). Read
// anew at each call, so a change of theme or size counts from the next export on. None when no
// theme provides an arrow.
std::optional<CursorImage> desktopArrowCursor();

}  // namespace tamso
