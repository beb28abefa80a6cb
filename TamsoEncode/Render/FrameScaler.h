#pragma once

#include "TamsoEncode/Media/MovieFrame.h"
#include "TamsoEncode/Support/Geometry.h"
#include "TamsoEncode/Support/Image.h"

#include <memory>
#include <vector>

namespace tamso {

class StripeWorkers;

// Crops decoded Y'CbCr movie frames to a fractional rectangle and resamples them with a
// 3-lobe Lanczos filter straight into 8-bit BGRA of one fixed output size. Colour conversion
// and resizing happen in one pass, so no full-size RGB frame is ever made. The output is cut
// into horizontal stripes resampled in parallel; the filter graphs are rebuilt only when the
// crop or the frame layout changes.
class FrameScaler {
public:
    FrameScaler(int outWidth, int outHeight);
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // `crop` is in movie pixels with the origin at the top left and must lie inside the frame
    // and be non-empty. Writes every pixel of `output` (outWidth × outHeight), alpha 255.
    void scale(const MovieFrame& frame, const Rect& crop, BGRAImage& output);

private:
    struct Stripe;
    int outWidth_;
    int outHeight_;
    std::vector<std::unique_ptr<Stripe>> stripes_;
    std::unique_ptr<StripeWorkers> workers_;
};

}  // namespace tamso
