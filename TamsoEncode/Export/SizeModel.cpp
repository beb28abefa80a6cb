/*
 * Predicts a GIF's size as frames × megapixels per frame × a bytes-per-megapixel-frame rate, and
 * learns that rate back from a finished file's size. With the same width and frame rate, learned
 * and estimatedBytes undo each other.
 */
#include "TamsoEncode/Export/SizeModel.h"

#include "TamsoEncode/Export/ExportPresets.h"
#include "TamsoEncode/Export/IntegerRounding.h"

#include <cmath>

namespace tamso {

namespace {

// Millions of pixels of a frame `width` wide, with the exact proportional height rather than the
// even one the renderer uses.
double megapixels(std::int64_t width, Size source) {
    const auto w = static_cast<double>(width);
    // E.g. width 810 of a 1920×1080 source gives 455.625 × 810 ≈ 0.369 megapixels; a source width
    // of 0 or less gives 0.
    return source.width > 0 ? (source.height * w / source.width) * w / 1'000'000 : 0;
}

std::int64_t frameCount(double duration, double fps) {
    const std::int64_t frames = truncatedInteger(std::ceil(duration * fps));
    // E.g. 2.01 s at 10 fps gives ceil(20.1) = 21 frames; 0 or 1 frames both count as 1.
    return frames < 2 ? 1 : frames;
}

}  // namespace

std::int64_t SizeModel::estimatedBytes(const std::optional<ExportResolution>& resolution, double quality, Size source,
                                       double duration) const {
    const std::int64_t width = outputWidth(ExportFormat::gif, resolution, source, quality);
    return truncatedInteger(static_cast<double>(frameCount(duration, gifFrameRate(quality))) *
                            (bytesPerMegapixelFrame * megapixels(width, source)));
}

std::optional<SizeModel> SizeModel::learned(std::int64_t bytes, std::int64_t width, Size source, double duration,
                                            double fps) {
    const double m = megapixels(width, source);
    // !(m > 0) also rejects NaN, so no rate is learned from an empty frame size or an empty file.
    if (!(m > 0) || bytes <= 0) return std::nullopt;
    return SizeModel{static_cast<double>(bytes) / (m * static_cast<double>(frameCount(duration, fps)))};
}

}  // namespace tamso
