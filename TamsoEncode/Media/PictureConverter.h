#pragma once

#include "TamsoEncode/Media/MovieFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tamso {

// How the bytes of a decoded picture are laid out, as video players hand pictures out. The
// RGB layouts name their bytes in memory order; `x` is a byte that is not read.
enum class PictureLayout {
    yuv420p,  // planes Y', Cb, Cr, chroma halved both ways
    yuv422p,  // planes Y', Cb, Cr, chroma halved across
    yv12,     // planes Y', Cr, Cb, chroma halved both ways
    nv12,     // plane Y', then Cb and Cr interleaved, halved both ways
    nv21,     // plane Y', then Cr and Cb interleaved, halved both ways
    uyvy,
    yuyv,
    p010,  // as nv12 with 16-bit little-endian samples, 10 significant high bits
    gray8,
    gray16,
    bgra,
    bgrx,
    rgba,
    rgbx,
    argb,
    xrgb,
    abgr,
    xbgr,
};

// Whether a layout carries an alpha channel (straight, not premultiplied).
bool hasAlpha(PictureLayout layout);

// A decoded picture in memory someone else owns: up to three planes, each with its row stride
// in bytes. Y'CbCr pictures map to R'G'B' by `matrix` and their `fullRange`.
struct PictureView {
    PictureLayout layout = PictureLayout::yuv420p;
    int width = 0;
    int height = 0;
    std::array<const std::uint8_t*, 3> planes{};
    std::array<std::ptrdiff_t, 3> strides{};
    ColorMatrix matrix = ColorMatrix::bt709;
    bool fullRange = false;
};

// Converts pictures to 8-bit B, G, R, A bytes (alpha 255 unless the picture has its own),
// scaled on the way to the size asked for. The conversion it sets up is kept for the next
// picture of the same kind and size, as a player's frames are. Not thread-safe: one per user.
class PictureConverter {
public:
    PictureConverter();
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Writes `picture` scaled to `width` × `height` into `destination`, rows `destinationStride`
    // bytes apart; false (and nothing written) when either size is empty or the conversion
    // cannot be set up.
    bool convert(const PictureView& picture, std::uint8_t* destination, std::ptrdiff_t destinationStride, int width,
                 int height);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamso
