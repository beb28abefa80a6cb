// scaler-bench [--width W] [--frames N]
//
// Resamples a synthetic 2880 × 1800 8-bit 4:2:0 frame (text-like detail on a gradient) to the
// width of a compact export (800 pixels by default) N times per camera zoom (1, 1.5, 2; the crop
// off the pixel grid, as a moving camera leaves it) and prints milliseconds per frame. Under
// `valgrind --tool=callgrind` it gives instruction counts that a loaded machine does not disturb.

#include "TamsoEncode/Media/FFmpeg.h"
#include "TamsoEncode/Media/MovieFrame.h"
#include "TamsoEncode/Render/FrameScaler.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

tamso::MovieFrame syntheticFrame(int width, int height) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (!frame || av_frame_get_buffer(frame, 0) < 0) std::abort();
    for (int p = 0; p < 3; ++p) {
        const int w = p ? width / 2 : width, h = p ? height / 2 : height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[p][y * frame->linesize[p] + x] =
                    static_cast<std::uint8_t>(p ? 100 + (x + y) % 56 : ((x / 7 + y / 11) % 5 == 0 ? 30 : 60 + 150 * x / w));
    }
    return tamso::MovieFrame(frame, 0);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tamso;
    int width = 800, frames = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--width") width = std::atoi(argv[i + 1]);
        else if (key == "--frames") frames = std::atoi(argv[i + 1]);
    }
    const MovieFrame frame = syntheticFrame(2880, 1800);
    const int height = static_cast<int>(static_cast<long>(width) * frame.height() / frame.width()) & ~1;
    BGRAImage output(width, height);
    FrameScaler scaler(width, height);
    for (const double zoom : {1.0, 1.5, 2.0}) {
        const double w = frame.width() / zoom - 3, h = frame.height() / zoom - 3;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            const double shift = 0.37 * (i % 7);
            scaler.scale(frame, Rect((frame.width() - w) / 2 + shift - 1.2, (frame.height() - h) / 2 + shift - 1.2, w, h),
                         output);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("zoom %.1f: %d × %d from %.0f × %.0f: %.2f ms per frame\n", zoom, width, height, w, h, ms / frames);
    }
    return 0;
}
