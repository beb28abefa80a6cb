#pragma once

#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Render/RecordingRenderer.h"

#include <cstdint>
#include <optional>

namespace tamso {

// Every number of a render follows from the quality (0…1), the optional requested width and the
// source's pixel size. Pure and deterministic; inputs are a validated source size and a clamped
// quality.

// Qualities below 0.25, 0.5, 0.75 and from 0.75 up fall into tiers 0 to 3.
int qualityTier(double quality);

// Frames per second of the quality's tier: 10, 12.5, 20 or 25 (GIF and WebP).
double gifFrameRate(double quality);

// Palette size of the quality's tier: 64, 128, 192 or 255 (index 255 stays the transparent one).
std::int64_t gifMaxColors(double quality);

// The output width in pixels: the requested resolution's when there is one, otherwise a width
// growing with the quality that keeps the pixel count of a 16:9 image, never beyond the source.
std::int64_t outputWidth(ExportFormat format, const std::optional<ExportResolution>& resolution, Size source,
                         double quality);

// The even output height (at least 2) for `width` pixels at the source's aspect.
std::int64_t outputHeight(std::int64_t width, Size source);

// The GIF options of a preset. clickRipples starts false; the exporter sets it from the intent.
RecordingRenderer::GIFOptions gifOptions(const ExportPreset& preset, Size source,
                                         std::optional<RecordingRenderer::CursorOptions> cursor);

// The MP4 options of a preset. clickRipples starts false; the exporter sets it from the intent.
RecordingRenderer::Options movieOptions(const ExportPreset& preset, Size source,
                                        std::optional<RecordingRenderer::CursorOptions> cursor);

}  // namespace tamso
