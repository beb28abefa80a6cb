/*
 * Turns a quality and an optional resolution into renderer options. The quality picks one of four
 * tiers for the GIF frame rate and palette size. outputWidth scales a per-format base width to the
 * source's aspect, and outputHeight follows that aspect. gifOptions and movieOptions combine these
 * values into the renderer's option structs.
 */
#include "TamsoEncode/Export/ExportPresets.h"

#include "TamsoEncode/Export/IntegerRounding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tamso {
namespace {

constexpr std::array<double, 4> tierFrameRates{10, 12.5, 20, 25};
constexpr std::array<std::int64_t, 4> tierPaletteSizes{64, 128, 192, 255};

// Widths at quality 0 and the growth up to quality 1, for a 16:9 source.
double baseWidth(ExportFormat format, double quality) {
    if (format == ExportFormat::mp4) return 720 + 1200 * quality;
    return 420 + 780 * quality;
}

}  // namespace

int qualityTier(double quality) {
    // E.g. quality 0.6 gives 2.4, tier 2; anything from 0.75 up, even above 1, gives tier 3, so
    // the index stays inside the four-entry arrays.
    const double scaled = quality * 4;
    if (scaled >= 3) return 3;
    if (scaled >= 0) return static_cast<int>(scaled);
    // NaN fails both comparisons above and lands here.
    return 0;  // negative or NaN
}

double gifFrameRate(double quality) { return tierFrameRates[qualityTier(quality)]; }

std::int64_t gifMaxColors(double quality) { return tierPaletteSizes[qualityTier(quality)]; }

std::int64_t outputWidth(ExportFormat format, const std::optional<ExportResolution>& resolution, Size source,
                         double quality) {
    if (resolution) return static_cast<std::int64_t>(resolution->pixelSize(source).width);

    // A height below 1 uses the width itself as the aspect instead of dividing by it.
    double aspect = source.height >= 1 ? source.width / source.height : source.width;
    if (!(aspect >= 0.05)) aspect = 0.05;  // NaN included
    const double base = baseWidth(format, quality);
    // As many pixels as a 16:9 image of the base width, at the source's aspect.
    const double width = std::round(std::sqrt(base * base / 1.7777777777777777 * aspect));
    // The width never exceeds the source's, and evenDimension then makes it even and keeps it
    // within 2…16000.
    return evenDimension(std::min(truncatedInteger(source.width), truncatedInteger(width)));
}

std::int64_t outputHeight(std::int64_t width, Size source) {
    // truncatedInteger turns an infinite or NaN ratio from a zero source width into a defined
    // integer, and evenDimension clamps the result to 2…16000.
    return evenDimension(truncatedInteger(static_cast<double>(width) * source.height / source.width));
}

RecordingRenderer::GIFOptions gifOptions(const ExportPreset& preset, Size source,
                                         std::optional<RecordingRenderer::CursorOptions> cursor) {
    const double q = preset.quality;
    return {
        .width = outputWidth(ExportFormat::gif, preset.resolution, source, q),
        .fps = gifFrameRate(q),
        .dithering = true,
        .ditherSpread = 10 + 14 * q,
        .maxColors = gifMaxColors(q),
        .stickyThreshold = truncatedInteger(std::round(150 - 126 * q)),
        .cursor = std::move(cursor),
        .clickRipples = false,
    };
}

RecordingRenderer::Options movieOptions(const ExportPreset& preset, Size source,
                                        std::optional<RecordingRenderer::CursorOptions> cursor) {
    const double q = preset.quality;
    const std::int64_t width = outputWidth(ExportFormat::mp4, preset.resolution, source, q);
    const double fps = q < 0.6 ? 30 : 60;
    // In doubles: the product of two sides must not overflow, whatever the source.
    const double pixels = static_cast<double>(outputHeight(width, source)) * static_cast<double>(width);
    // E.g. a 1920×1080 source at quality 0.5 gives 1320×742 = 979440 pixels at 30 fps; multiplied
    // by 0.0875, that is 2571030.
    const std::int64_t bitRate = truncatedInteger(pixels * fps * (0.085 * q + 0.045));
    return {
        .width = width,
        .fps = fps,
        .averageBitRate = std::max<std::int64_t>(bitRate, 400000),
        .cursor = std::move(cursor),
        .clickRipples = false,
    };
}

}  // namespace tamso
