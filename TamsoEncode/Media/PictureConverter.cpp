/*
 * Converts decoded pictures of many layouts to BGRA of a requested size with swscale. Each
 * converter keeps one scaling context and rebuilds it only when the picture's sizes, layout,
 * colour matrix or range differ from the previous call. Layouts map to FFmpeg pixel formats and
 * matrices to colour spaces, whose coefficient tables configure the context. yv12 shares the
 * yuv420p format and has its chroma planes swapped before scaling.
 */
#include "TamsoEncode/Media/PictureConverter.h"

#include "TamsoEncode/Media/FFmpeg.h"

#include <optional>
#include <utility>

namespace tamso {

namespace {

AVPixelFormat pixelFormat(PictureLayout layout) {
    switch (layout) {
    case PictureLayout::yuv420p:
    case PictureLayout::yv12: return AV_PIX_FMT_YUV420P;
    case PictureLayout::yuv422p: return AV_PIX_FMT_YUV422P;
    case PictureLayout::nv12: return AV_PIX_FMT_NV12;
    case PictureLayout::nv21: return AV_PIX_FMT_NV21;
    case PictureLayout::uyvy: return AV_PIX_FMT_UYVY422;
    case PictureLayout::yuyv: return AV_PIX_FMT_YUYV422;
    case PictureLayout::p010: return AV_PIX_FMT_P010LE;
    case PictureLayout::gray8: return AV_PIX_FMT_GRAY8;
    case PictureLayout::gray16: return AV_PIX_FMT_GRAY16LE;
    case PictureLayout::bgra: return AV_PIX_FMT_BGRA;
    case PictureLayout::bgrx: return AV_PIX_FMT_BGR0;
    case PictureLayout::rgba: return AV_PIX_FMT_RGBA;
    case PictureLayout::rgbx: return AV_PIX_FMT_RGB0;
    case PictureLayout::argb: return AV_PIX_FMT_ARGB;
    case PictureLayout::xrgb: return AV_PIX_FMT_0RGB;
    case PictureLayout::abgr: return AV_PIX_FMT_ABGR;
    case PictureLayout::xbgr: return AV_PIX_FMT_0BGR;
    }
    // Reached only for a value outside the enum; sws_getContext rejects AV_PIX_FMT_NONE, so
    // convert then returns false.
    return AV_PIX_FMT_NONE;
}

AVColorSpace colorSpace(ColorMatrix matrix) {
    switch (matrix) {
    case ColorMatrix::bt601: return AVCOL_SPC_SMPTE170M;
    case ColorMatrix::bt2020: return AVCOL_SPC_BT2020_NCL;
    case ColorMatrix::bt709: break;
    }
    // bt709, and any value outside the enum, falls through to the BT.709 table.
    return AVCOL_SPC_BT709;
}

}  // namespace

bool hasAlpha(PictureLayout layout) {
    switch (layout) {
    case PictureLayout::bgra:
    case PictureLayout::rgba:
    case PictureLayout::argb:
    case PictureLayout::abgr: return true;
    default: return false;
    }
}

struct PictureConverter::State {
    // Owned by the state; freed when the setup changes and in the destructor.
    SwsContext* context = nullptr;
    // What the context was last set up for: sizes, layout and colour tables.
    struct Setup {
        int width = 0, height = 0, targetWidth = 0, targetHeight = 0;
        PictureLayout layout = PictureLayout::yuv420p;
        ColorMatrix matrix = ColorMatrix::bt709;
        bool fullRange = false;
        friend bool operator==(const Setup&, const Setup&) = default;
    };
    // Empty until a context is fully configured. An empty optional never equals a Setup, so the
    // first call always builds a context, and a failed build is retried on the next call.
    std::optional<Setup> setup;

    ~State() { sws_freeContext(context); }
};

PictureConverter::PictureConverter() : state_(std::make_unique<State>()) {}
PictureConverter::~PictureConverter() = default;

bool PictureConverter::convert(const PictureView& picture, std::uint8_t* destination, std::ptrdiff_t destinationStride,
                               int width, int height) {
    // Checked before the cached context is touched, so a rejected call leaves it as it was.
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0 || !destination) return false;
    State& s = *state_;
    const State::Setup setup{picture.width, picture.height, width,          height,
                             picture.layout, picture.matrix, picture.fullRange};
    if (setup != s.setup) {
        // Cleared before the old context is freed, so a failed sws_getContext below leaves no
        // setup claiming a context that does not exist.
        s.setup.reset();
        sws_freeContext(s.context);
        s.context = sws_getContext(picture.width, picture.height, pixelFormat(picture.layout), width, height,
                                   AV_PIX_FMT_BGRA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!s.context) return false;
        // The destination is full-range R'G'B'; the table only matters for Y'CbCr sources.
        sws_setColorspaceDetails(s.context, ffmpeg::swscaleCoefficients(colorSpace(picture.matrix)),
                                 picture.fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                 1 << 16);
        // Recorded only once the colour details are set, so a later identical picture reuses this
        // context as configured.
        s.setup = setup;
    }

    const std::uint8_t* planes[4] = {picture.planes[0], picture.planes[1], picture.planes[2], nullptr};
    // Narrowed to int because swscale takes int strides.
    int strides[4] = {static_cast<int>(picture.strides[0]), static_cast<int>(picture.strides[1]),
                      static_cast<int>(picture.strides[2]), 0};
    // yv12 stores Cr before Cb; swapping makes it read as YUV420P.
    if (picture.layout == PictureLayout::yv12) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    std::uint8_t* destinations[4] = {destination, nullptr, nullptr, nullptr};
    int destinationStrides[4] = {static_cast<int>(destinationStride), 0, 0, 0};
    // The whole source is passed as one slice from row 0, so a complete conversion returns the
    // destination height; any other count reports failure.
    return sws_scale(s.context, planes, strides, 0, picture.height, destinations, destinationStrides) == height;
}

}  // namespace tamso
