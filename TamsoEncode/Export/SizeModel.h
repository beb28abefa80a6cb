#pragma once

#include "TamsoEncode/Export/ExportValues.h"

#include <cstdint>
#include <optional>

namespace tamso {

// What one GIF frame of one million output pixels costs for a given recording, learned from its
// finished GIF exports and used to predict the next ones.
struct SizeModel {
    // The factor used for a recording with no GIF export yet.
    static constexpr double initialBytesPerMegapixelFrame = 65000;

    double bytesPerMegapixelFrame = initialBytesPerMegapixelFrame;

    // The predicted size in bytes of a GIF of `duration` seconds at this resolution and quality.
    std::int64_t estimatedBytes(const std::optional<ExportResolution>& resolution, double quality, Size source,
                                double duration) const;

    // What a finished GIF of `bytes` bytes, `width` pixels wide, `duration` seconds at `fps`
    // teaches about its recording; none when there is nothing to learn from.
    static std::optional<SizeModel> learned(std::int64_t bytes, std::int64_t width, Size source, double duration,
                                            double fps);

    friend bool operator==(const SizeModel&, const SizeModel&) = default;
};

}  // namespace tamso
