#pragma once

#include "TamsoEncode/Export/ExportValues.h"

#include <optional>

namespace tamso {

// The pointer drawn into exports: the arrow ("left_ptr", else "default") of the desktop's cursor
// theme, loaded through libXcursor as premultiplied BGRA with its hotspot, at the size the
// desktop's pointer has on screen. Theme and size are read as the desktop's cursor library reads
// them: the theme from XCURSOR_THEME, else the X resource Xcursor.theme, else "default", then
// "Adwaita"; the size in root pixels from XCURSOR_SIZE, else the resource Xcursor.size, else
// derived from Xft.dpi or the screen's size (24 without an X display). The image keeps its
// pixels; its point size and hotspot are in points of a recording made at `pointPixelScale` root
// pixels per point, so an export at the recording's own size shows the pointer as large as the
// screen did. None when no theme provides an arrow: exports are then drawn without a pointer.
std::optional<CursorArtwork> arrowCursorArtwork(double pointPixelScale);

}  // namespace tamso
