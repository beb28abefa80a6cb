#pragma once

#include "TamsoEncode/Support/Image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct AVFrame;

namespace tamso {

// How the Y'CbCr values of a decoded frame map to R'G'B'.
enum class ColorMatrix { bt709, bt601, bt2020 };

// One decoded movie frame, planar Y'CbCr as the decoder made it. Planes are read-only and live
// as long as the frame.
class MovieFrame {
public:
    explicit MovieFrame(AVFrame* frame, double time);  // takes ownership
    ~MovieFrame();
    MovieFrame(MovieFrame&&) noexcept;
    MovieFrame& operator=(MovieFrame&&) noexcept;
    MovieFrame(const MovieFrame&) = delete;
    MovieFrame& operator=(const MovieFrame&) = delete;

    double time() const { return time_; }  // presentation time, seconds
    int width() const;
    int height() const;

    // Planes 0 (Y'), 1 (Cb), 2 (Cr), each sample `bitDepth()` bits in 1 byte (8) or 2 bytes (more).
    const std::uint8_t* plane(int index) const;
    std::ptrdiff_t stride(int index) const;
    int bitDepth() const;
    int chromaShiftX() const;  // log2 of the horizontal chroma subsampling
    int chromaShiftY() const;
    ColorMatrix matrix() const;
    bool fullRange() const;

    // Converted to 8-bit BGRA with alpha 255, scaled to `width` × `height` (the frame's own size
    // when 0).
    BGRAImage toBGRA(int width = 0, int height = 0) const;

private:
    AVFrame* frame_ = nullptr;
    double time_ = 0;
};

}  // namespace tamso
