#pragma once

#include "TamsoEncode/Media/MovieFrame.h"
#include "TamsoEncode/Support/Geometry.h"
#include "TamsoEncode/Support/Image.h"

#include <memory>

namespace tamso {

// Crops decoded Y'CbCr movie frames to a fractional rectangle and resamples them with a
// 3-lobe Lanczos filter straight into 8-bit BGRA of one fixed output size. Colour conversion
// and resizing happen in one pass, so no full-size RGB frame is ever made. The filter graph is
// rebuilt only when the crop or the frame layout changes.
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
    struct Graph;
    int outWidth_;
    int outHeight_;
    std::unique_ptr<Graph> graph_;
};

}  // namespace tamso
