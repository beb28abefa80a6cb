#pragma once

#include "TamsoEncode/Export/ExportValues.h"

#include <optional>

namespace tamso {

// The pointer drawn into exports: the arrow ("left_ptr", else "default") of the desktop's cursor
// theme, loaded through libXcursor as premultiplied BGRA with its hotspot. The theme is
// XCURSOR_THEME, else the desktop's setting (the X resource Xcursor.theme), else "default", then
// "Adwaita"; the size is XCURSOR_SIZE, else 24. One point is one pixel. None when no theme
// provides an arrow: exports are then drawn without a pointer.
std::optional<CursorArtwork> arrowCursorArtwork();

}  // namespace tamso
