#include "TamsoEncode/Render/FrameScaler.h"

#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Render/StripeWorkers.h"

#include <zimg.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace tamso {

namespace {

constexpr std::size_t alignment = 64;
// Output rows below which a stripe is not worth its own graph.
constexpr int minimumStripeRows = 48;
constexpr std::size_t maximumStripes = 4;

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t, AlignedFree>;

AlignedBuffer allocateAligned(std::size_t size) {
    const std::size_t rounded = std::max(alignment, (size + alignment - 1) / alignment * alignment);
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, rounded));
    if (!memory) throw std::bad_alloc();
    return AlignedBuffer(memory);
}

std::size_t alignedStride(std::size_t bytes) { return (bytes + alignment - 1) / alignment * alignment; }

[[noreturn]] void zimgFailed() {
    char message[512] = {};
    zimg_get_last_error(message, sizeof message);
    throw RecordingRenderer::RenderError::writerFailed(std::string("scaling: ") + message);
}

zimg_matrix_coefficients_e zimgMatrix(ColorMatrix matrix) {
    switch (matrix) {
    case ColorMatrix::bt601: return ZIMG_MATRIX_BT470_BG;
    case ColorMatrix::bt2020: return ZIMG_MATRIX_BT2020_NCL;
    case ColorMatrix::bt709: break;
    }
    return ZIMG_MATRIX_BT709;
}

// What a graph depends on besides the output size.
struct GraphKey {
    int width, height, depth, shiftX, shiftY;
    ColorMatrix matrix;
    bool fullRange;
    Rect crop;
    bool operator==(const GraphKey&) const = default;
};

struct PackContext {
    const std::uint8_t* ring;
    std::size_t ringStride;
    std::size_t planeSize;
    unsigned ringMask;
    int firstRow;
    BGRAImage* output;
};

// zimg hands over finished rows of planar R, G, B; they become rows of the BGRA output.
int packRows(void* user, unsigned row, unsigned left, unsigned right) {
    const auto& c = *static_cast<const PackContext*>(user);
    const std::uint8_t* r = c.ring + c.ringStride * (row & c.ringMask);
    const std::uint8_t* g = r + c.planeSize;
    const std::uint8_t* b = g + c.planeSize;
    std::uint8_t* out = c.output->row(c.firstRow + static_cast<int>(row));
    for (unsigned x = left; x < right; ++x) {
        out[x * 4 + 0] = b[x];
        out[x * 4 + 1] = g[x];
        out[x * 4 + 2] = r[x];
        out[x * 4 + 3] = 255;
    }
    return 0;
}

}  // namespace

// One horizontal band of output rows with its own filter graph and buffers.
struct FrameScaler::Stripe {
    int firstRow = 0;
    int rows = 0;
    GraphKey key{};
    zimg_filter_graph* graph = nullptr;
    AlignedBuffer temporary;
    // Planar R, G, B rows in a ring of `ringRows` lines, packed into BGRA as they complete.
    AlignedBuffer ring;
    std::size_t ringStride = 0;
    unsigned ringRows = 0;
    unsigned ringMask = 0;

    ~Stripe() { zimg_filter_graph_free(graph); }

    void build(const GraphKey& newKey, int outWidth, int outHeight) {
        zimg_filter_graph_free(std::exchange(graph, nullptr));
        key = newKey;
        const Rect& crop = key.crop;
        // The band of the crop that maps onto this stripe's output rows.
        const double scaleY = crop.size.height / outHeight;

        zimg_image_format source;
        zimg_image_format_default(&source, ZIMG_API_VERSION);
        source.width = static_cast<unsigned>(key.width);
        source.height = static_cast<unsigned>(key.height);
        source.pixel_type = key.depth > 8 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE;
        source.depth = static_cast<unsigned>(key.depth);
        source.subsample_w = static_cast<unsigned>(key.shiftX);
        source.subsample_h = static_cast<unsigned>(key.shiftY);
        source.color_family = ZIMG_COLOR_YUV;
        source.matrix_coefficients = zimgMatrix(key.matrix);
        // Equal transfer and primaries on both sides: values pass through without colour management.
        source.transfer_characteristics = ZIMG_TRANSFER_BT709;
        source.color_primaries = ZIMG_PRIMARIES_BT709;
        source.pixel_range = key.fullRange ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
        source.chroma_location = ZIMG_CHROMA_LEFT;
        source.active_region.left = crop.origin.x;
        source.active_region.top = crop.origin.y + firstRow * scaleY;
        source.active_region.width = crop.size.width;
        source.active_region.height = rows * scaleY;

        zimg_image_format target;
        zimg_image_format_default(&target, ZIMG_API_VERSION);
        target.width = static_cast<unsigned>(outWidth);
        target.height = static_cast<unsigned>(rows);
        target.pixel_type = ZIMG_PIXEL_BYTE;
        target.depth = 8;
        target.color_family = ZIMG_COLOR_RGB;
        target.matrix_coefficients = ZIMG_MATRIX_RGB;
        target.transfer_characteristics = ZIMG_TRANSFER_BT709;
        target.color_primaries = ZIMG_PRIMARIES_BT709;
        target.pixel_range = ZIMG_RANGE_FULL;

        zimg_graph_builder_params params;
        zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
        params.resample_filter = ZIMG_RESIZE_LANCZOS;
        params.filter_param_a = 3;
        params.resample_filter_uv = ZIMG_RESIZE_LANCZOS;
        params.filter_param_a_uv = 3;
        params.dither_type = ZIMG_DITHER_NONE;

        graph = zimg_filter_graph_build(&source, &target, &params);
        if (!graph) zimgFailed();

        std::size_t temporarySize = 0;
        unsigned outputRows = 0;
        if (zimg_filter_graph_get_tmp_size(graph, &temporarySize) != ZIMG_ERROR_SUCCESS ||
            zimg_filter_graph_get_output_buffering(graph, &outputRows) != ZIMG_ERROR_SUCCESS)
            zimgFailed();
        temporary = allocateAligned(temporarySize);
        // A ring of whole power-of-two rows when that is smaller than the stripe; else the whole
        // stripe, whose mask ZIMG_BUFFER_MAX leaves every row index as it is.
        const unsigned wanted = std::bit_ceil(std::max(outputRows, 1u));
        ringRows = wanted < static_cast<unsigned>(rows) ? wanted : static_cast<unsigned>(rows);
        ringMask = wanted < static_cast<unsigned>(rows) ? wanted - 1 : ZIMG_BUFFER_MAX;
        ringStride = alignedStride(static_cast<std::size_t>(outWidth));
        ring = allocateAligned(ringStride * ringRows * 3);
    }

    void process(const zimg_image_buffer_const& source, BGRAImage& output) const {
        const std::size_t planeSize = ringStride * ringRows;
        zimg_image_buffer target;
        std::memset(&target, 0, sizeof target);
        target.version = ZIMG_API_VERSION;
        for (int p = 0; p < 3; ++p) {
            target.plane[p].data = ring.get() + planeSize * p;
            target.plane[p].stride = static_cast<std::ptrdiff_t>(ringStride);
            target.plane[p].mask = ringMask;
        }
        PackContext pack{ring.get(), ringStride, planeSize, ringMask, firstRow, &output};
        if (zimg_filter_graph_process(graph, &source, &target, temporary.get(), nullptr, nullptr, packRows, &pack) !=
            ZIMG_ERROR_SUCCESS)
            zimgFailed();
    }
};

FrameScaler::FrameScaler(int outWidth, int outHeight) : outWidth_(outWidth), outHeight_(outHeight) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count = std::clamp<std::size_t>(
        std::min<std::size_t>(cores / 2, static_cast<std::size_t>(outHeight / minimumStripeRows)), 1, maximumStripes);
    for (std::size_t s = 0; s < count; ++s) {
        auto stripe = std::make_unique<Stripe>();
        stripe->firstRow = static_cast<int>(s * static_cast<std::size_t>(outHeight) / count);
        stripe->rows = static_cast<int>((s + 1) * static_cast<std::size_t>(outHeight) / count) - stripe->firstRow;
        stripes_.push_back(std::move(stripe));
    }
    if (count > 1) workers_ = std::make_unique<StripeWorkers>(count - 1);
}

FrameScaler::~FrameScaler() = default;

void FrameScaler::scale(const MovieFrame& frame, const Rect& crop, BGRAImage& output) {
    const GraphKey key{frame.width(), frame.height(), frame.bitDepth(), frame.chromaShiftX(), frame.chromaShiftY(),
                       frame.matrix(), frame.fullRange(), crop};

    // Decoders hand out planes aligned for SIMD; anything else is copied into aligned planes.
    std::vector<AlignedBuffer> copies;
    zimg_image_buffer_const source;
    std::memset(&source, 0, sizeof source);
    source.version = ZIMG_API_VERSION;
    const int bytesPerSample = key.depth > 8 ? 2 : 1;
    for (int p = 0; p < 3; ++p) {
        const std::uint8_t* data = frame.plane(p);
        std::ptrdiff_t stride = frame.stride(p);
        if (reinterpret_cast<std::uintptr_t>(data) % 32 != 0 || stride % 32 != 0) {
            const int width = p == 0 ? key.width : (key.width + (1 << key.shiftX) - 1) >> key.shiftX;
            const int height = p == 0 ? key.height : (key.height + (1 << key.shiftY) - 1) >> key.shiftY;
            const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerSample;
            const std::size_t copyStride = alignedStride(rowBytes);
            copies.push_back(allocateAligned(copyStride * height));
            for (int y = 0; y < height; ++y)
                std::memcpy(copies.back().get() + copyStride * y, data + stride * y, rowBytes);
            data = copies.back().get();
            stride = static_cast<std::ptrdiff_t>(copyStride);
        }
        source.plane[p].data = data;
        source.plane[p].stride = stride;
        source.plane[p].mask = ZIMG_BUFFER_MAX;
    }

    auto job = [&](std::size_t s) {
        Stripe& stripe = *stripes_[s];
        if (!stripe.graph || !(stripe.key == key)) stripe.build(key, outWidth_, outHeight_);
        stripe.process(source, output);
    };
    if (workers_) workers_->run(stripes_.size(), job);
    else job(0);
}

}  // namespace tamso
