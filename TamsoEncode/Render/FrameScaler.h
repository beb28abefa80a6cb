#pragma once

#include "TamsoEncode/Media/MovieFrame.h"
#include "TamsoEncode/Support/Geometry.h"
#include "TamsoEncode/Support/Image.h"

#include <memory>
#include <vector>

namespace tamso {

class StripeWorkers;

// Crops decoded Y'CbCr movie frames to a fractional rectangle and resamples them with a
// 3-lobe Lanczos filter straight into 8-bit BGRA of one fixed output size. Each plane is
// resampled separably (down, then across) at float precision and the colour conversion
// happens at output size, so no full-size RGB frame is ever made. The filter weights come from a
// table and cost next to nothing to recompute, which matters because the camera moves the crop
// on most frames. Output rows are shared out among a few threads.
class FrameScaler {
public:
    // `fastest` uses the AVX2 and FMA loops where the processor has them; `portable` keeps to
    // the plain loops (which the tests compare them with).
    enum class Instructions { portable, fastest };

    FrameScaler(int outWidth, int outHeight, Instructions instructions = Instructions::fastest);
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // `crop` is in movie pixels with the origin at the top left and must lie inside the frame
    // and be non-empty. Writes the rows of `output` (outWidth × outHeight, alpha 255) whose
    // index is a multiple of `rowStep`; the others keep what they held.
    void scale(const MovieFrame& frame, const Rect& crop, BGRAImage& output, int rowStep = 1);

private:
    int outWidth_;
    int outHeight_;
    bool avx2_ = false;
    std::size_t stripes_ = 1;
    std::unique_ptr<StripeWorkers> workers_;
};

}  // namespace tamso
