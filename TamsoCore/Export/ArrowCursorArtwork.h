#pragma once

#include "TamsoEncode/Export/ExportValues.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tamso {

// A pointer image as the desktop's cursor library gives it, in root pixels: `width` × `height`
// premultiplied ARGB words row by row, and the hotspot.
struct CursorImage {
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::vector<std::uint32_t> argb;
};

// The pointer drawn into exports of a recording made at `pointPixelScale` root pixels per point:
// `image`'s pixels as premultiplied B, G, R, A bytes, its size and hotspot in points. On screen
// one image pixel covers one root pixel, so an export at the recording's own size shows the
// pointer as large as the screen did.
CursorArtwork cursorArtwork(const CursorImage& image, double pointPixelScale);

// Where exports take the desktop's arrow pointer from: the application installs its desktop's
// before the first export, and each export asks it anew. None gives exports without a pointer.
using ArrowCursorSource = std::function<std::optional<CursorImage>()>;
void setArrowCursorSource(ArrowCursorSource source);

// The installed source's arrow for a recording made at `pointPixelScale`; none without a source,
// or when it has no arrow (an empty image counts as none).
std::optional<CursorArtwork> arrowCursorArtwork(double pointPixelScale);

}  // namespace tamso
