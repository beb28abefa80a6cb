#include "TamsoEncode/Export/SizeModel.h"

#include "TamsoEncode/Export/ExportPresets.h"
#include "TamsoEncode/Export/IntegerRounding.h"

#include <cmath>

namespace tamso {

std::int64_t SizeModel::estimatedBytes(const std::optional<ExportResolution>& resolution, double quality, Size source,
                                       double duration) const {
    const auto width = static_cast<double>(outputWidth(ExportFormat::gif, resolution, source, quality));
    // The exact proportional height, not the even one the renderer uses.
    const double megapixels = source.width > 0 ? (source.height * width / source.width) * width / 1'000'000 : 0;
    std::int64_t frames = truncatedInteger(std::ceil(duration * gifFrameRate(quality)));
    if (frames < 2) frames = 1;
    return truncatedInteger(static_cast<double>(frames) * (bytesPerMegapixelFrame * megapixels));
}

}  // namespace tamso
