/*
 * Owns one decoded AVFrame with its time and frees it on destruction or move-assignment; a move
 * leaves the source empty. The accessors read the frame and its pixel-format descriptor. toBGRA
 * converts through swscale using the frame's own matrix and range.
 */
#include "TamsoEncode/Media/MovieFrame.h"

#include "TamsoEncode/Media/FFmpeg.h"
#include "TamsoEncode/Media/MediaError.h"

#include <utility>

namespace tamso {

MovieFrame::MovieFrame(AVFrame* frame, double time) : frame_(frame), time_(time) {}
MovieFrame::~MovieFrame() { av_frame_free(&frame_); }
// The moved-from object holds null, so its destructor has nothing to free.
MovieFrame::MovieFrame(MovieFrame&& other) noexcept
    : frame_(std::exchange(other.frame_, nullptr)), time_(other.time_) {}
MovieFrame& MovieFrame::operator=(MovieFrame&& other) noexcept {
    // Without this check a self-move would free the frame and then take it back from itself.
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
        time_ = other.time_;
    }
    return *this;
}

int MovieFrame::width() const { return frame_->width; }
int MovieFrame::height() const { return frame_->height; }
const std::uint8_t* MovieFrame::plane(int index) const { return frame_->data[index]; }
std::ptrdiff_t MovieFrame::stride(int index) const { return frame_->linesize[index]; }

// Component 0 is the first plane's samples, for example 8 or 10 bits.
int MovieFrame::bitDepth() const {
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame_->format))->comp[0].depth;
}
// The log2 chroma shifts are 1 and 1 for 4:2:0, meaning chroma planes of half width and half
// height.
int MovieFrame::chromaShiftX() const {
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame_->format))->log2_chroma_w;
}
int MovieFrame::chromaShiftY() const {
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame_->format))->log2_chroma_h;
}

// This uses the same tags as ffmpeg::swscaleCoefficients, so the matrix reported here matches the
// one toBGRA converts with.
ColorMatrix MovieFrame::matrix() const {
    switch (frame_->colorspace) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return ColorMatrix::bt601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return ColorMatrix::bt2020;
    default: return ColorMatrix::bt709;
    }
}

// JPEG range is full 0–255 video; any other tag counts as limited range.
bool MovieFrame::fullRange() const { return frame_->color_range == AVCOL_RANGE_JPEG; }

BGRAImage MovieFrame::toBGRA(int width, int height) const {
    // A non-positive size keeps the frame's own width or height.
    if (width <= 0) width = frame_->width;
    if (height <= 0) height = frame_->height;
    SwsContext* context = sws_getContext(frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                         width, height, AV_PIX_FMT_BGRA,
                                         SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!context) throw MediaError("Could not convert the movie frame");
    const int* coefficients = ffmpeg::swscaleCoefficients(frame_->colorspace);
    // The source range comes from the frame, and the output is full range with the default table.
    // Brightness 0, contrast and saturation 1 << 16 mean 1.0 in swscale's 16.16 fixed point.
    sws_setColorspaceDetails(context, coefficients, fullRange() ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);
    BGRAImage image(width, height);
    std::uint8_t* destination[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    // BGRA is packed, so only the first plane and stride are used.
    int destinationStride[4] = {static_cast<int>(image.bytesPerRow), 0, 0, 0};
    sws_scale(context, frame_->data, frame_->linesize, 0, frame_->height, destination, destinationStride);
    sws_freeContext(context);
    return image;
}

}  // namespace tamso
