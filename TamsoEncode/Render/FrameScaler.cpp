#include "TamsoEncode/Render/FrameScaler.h"

#include "TamsoEncode/Render/RecordingRenderer.h"

#include <zimg.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tamso {

namespace {

constexpr std::size_t alignment = 64;

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t, AlignedFree>;

AlignedBuffer allocateAligned(std::size_t size) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded));
    if (!memory) throw std::bad_alloc();
    return AlignedBuffer(memory);
}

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

bool aligned(const void* pointer, std::ptrdiff_t stride) {
    return reinterpret_cast<std::uintptr_t>(pointer) % 32 == 0 && stride % 32 == 0;
}

}  // namespace

struct FrameScaler::Graph {
    GraphKey key;
    zimg_filter_graph* graph = nullptr;
    AlignedBuffer temporary;
    // Planar R, G, B rows in a ring of `ringRows` lines, packed into BGRA as they complete.
    AlignedBuffer ring;
    std::size_t ringStride = 0;
    unsigned ringRows = 0;
    unsigned ringMask = 0;
    // Copies of the input planes, used only when the decoder's planes are not aligned for zimg.
    AlignedBuffer copies[3];

    ~Graph() { zimg_filter_graph_free(graph); }
};

FrameScaler::FrameScaler(int outWidth, int outHeight) : outWidth_(outWidth), outHeight_(outHeight) {}
FrameScaler::~FrameScaler() = default;

namespace {

struct PackContext {
    const std::uint8_t* ring;
    std::size_t ringStride;
    std::size_t planeSize;
    unsigned ringMask;
    BGRAImage* output;
};

int packRows(void* user, unsigned row, unsigned left, unsigned right) {
    const auto& c = *static_cast<const PackContext*>(user);
    const std::uint8_t* r = c.ring + c.ringStride * (row & c.ringMask);
    const std::uint8_t* g = r + c.planeSize;
    const std::uint8_t* b = g + c.planeSize;
    std::uint8_t* out = c.output->row(static_cast<int>(row));
    for (unsigned x = left; x < right; ++x) {
        out[x * 4 + 0] = b[x];
        out[x * 4 + 1] = g[x];
        out[x * 4 + 2] = r[x];
        out[x * 4 + 3] = 255;
    }
    return 0;
}

}  // namespace

void FrameScaler::scale(const MovieFrame& frame, const Rect& crop, BGRAImage& output) {
    const GraphKey key{frame.width(), frame.height(), frame.bitDepth(), frame.chromaShiftX(), frame.chromaShiftY(),
                       frame.matrix(), frame.fullRange(), crop};
    if (!graph_ || !(graph_->key == key)) {
        auto graph = std::make_unique<Graph>();
        graph->key = key;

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
        source.active_region.top = crop.origin.y;
        source.active_region.width = crop.size.width;
        source.active_region.height = crop.size.height;

        zimg_image_format target;
        zimg_image_format_default(&target, ZIMG_API_VERSION);
        target.width = static_cast<unsigned>(outWidth_);
        target.height = static_cast<unsigned>(outHeight_);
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

        graph->graph = zimg_filter_graph_build(&source, &target, &params);
        if (!graph->graph) zimgFailed();

        std::size_t temporarySize = 0;
        unsigned outputRows = 0;
        if (zimg_filter_graph_get_tmp_size(graph->graph, &temporarySize) != ZIMG_ERROR_SUCCESS ||
            zimg_filter_graph_get_output_buffering(graph->graph, &outputRows) != ZIMG_ERROR_SUCCESS)
            zimgFailed();
        graph->temporary = allocateAligned(temporarySize);
        // A ring of whole power-of-two rows when it is smaller than the frame; else the whole
        // frame, whose mask ZIMG_BUFFER_MAX leaves every row index as it is.
        const unsigned ringRows = std::bit_ceil(std::max(outputRows, 1u));
        if (ringRows < static_cast<unsigned>(outHeight_)) {
            graph->ringRows = ringRows;
            graph->ringMask = ringRows - 1;
        } else {
            graph->ringRows = static_cast<unsigned>(outHeight_);
            graph->ringMask = ZIMG_BUFFER_MAX;
        }
        graph->ringStride = (static_cast<std::size_t>(outWidth_) + alignment - 1) / alignment * alignment;
        graph->ring = allocateAligned(graph->ringStride * graph->ringRows * 3);
        graph_ = std::move(graph);
    }

    Graph& g = *graph_;
    zimg_image_buffer_const source;
    std::memset(&source, 0, sizeof source);
    source.version = ZIMG_API_VERSION;
    const int bytesPerSample = key.depth > 8 ? 2 : 1;
    for (int p = 0; p < 3; ++p) {
        const std::uint8_t* data = frame.plane(p);
        std::ptrdiff_t stride = frame.stride(p);
        if (!aligned(data, stride)) {
            // Rare: decoders hand out aligned planes. Copy into an aligned plane otherwise.
            const int planeWidth = (p == 0 ? key.width : (key.width + (1 << key.shiftX) - 1) >> key.shiftX);
            const int planeHeight = (p == 0 ? key.height : (key.height + (1 << key.shiftY) - 1) >> key.shiftY);
            const std::size_t rowBytes = static_cast<std::size_t>(planeWidth) * bytesPerSample;
            const std::size_t alignedStride = (rowBytes + alignment - 1) / alignment * alignment;
            if (!g.copies[p]) g.copies[p] = allocateAligned(alignedStride * planeHeight);
            for (int y = 0; y < planeHeight; ++y)
                std::memcpy(g.copies[p].get() + alignedStride * y, data + stride * y, rowBytes);
            data = g.copies[p].get();
            stride = static_cast<std::ptrdiff_t>(alignedStride);
        }
        source.plane[p].data = data;
        source.plane[p].stride = stride;
        source.plane[p].mask = ZIMG_BUFFER_MAX;
    }

    const std::size_t planeSize = g.ringStride * g.ringRows;
    zimg_image_buffer target;
    std::memset(&target, 0, sizeof target);
    target.version = ZIMG_API_VERSION;
    for (int p = 0; p < 3; ++p) {
        target.plane[p].data = g.ring.get() + planeSize * p;
        target.plane[p].stride = static_cast<std::ptrdiff_t>(g.ringStride);
        target.plane[p].mask = g.ringMask;
    }

    PackContext pack{g.ring.get(), g.ringStride, planeSize, g.ringMask, &output};
    if (zimg_filter_graph_process(g.graph, &source, &target, g.temporary.get(), nullptr, nullptr, packRows, &pack) !=
        ZIMG_ERROR_SUCCESS)
        zimgFailed();
}

}  // namespace tamso
