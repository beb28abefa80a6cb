#include "TamsoEncode/Render/FrameScaler.h"

#include "TamsoEncode/Render/StripeWorkers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <thread>

namespace tamso {

namespace {

constexpr int lobes = 3;
constexpr int tableStepsPerUnit = 4096;
// Output rows below which a stripe is not worth a thread of its own.
constexpr int minimumStripeRows = 48;
constexpr std::size_t maximumStripes = 8;

// sinc(x) · sinc(x / 3) on 0 … 3, sampled finely enough that linear interpolation between the
// samples is exact to well below one 8-bit level.
const std::vector<float>& lanczosTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(lobes * tableStepsPerUnit + 2, 0.0f);
        for (int i = 0; i <= lobes * tableStepsPerUnit; ++i) {
            const double x = static_cast<double>(i) / tableStepsPerUnit;
            if (x == 0) {
                t[i] = 1;
                continue;
            }
            const double px = M_PI * x;
            t[i] = static_cast<float>(lobes * std::sin(px) * std::sin(px / lobes) / (px * px));
        }
        return t;
    }();
    return table;
}

float lanczos(double x) {
    x = std::fabs(x) * tableStepsPerUnit;
    if (!(x < lobes * tableStepsPerUnit)) return 0;
    const auto& table = lanczosTable();
    const int i = static_cast<int>(x);
    const float f = static_cast<float>(x - i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

// The weights of one axis: output sample i is the sum over t < taps of
// weights[i × taps + t] × source[first[i] + t]. Windows that reach past the edge of the source
// fold their weight onto the edge sample.
struct Axis {
    int taps = 0;
    std::vector<int> first;
    std::vector<float> weights;
    int low = 0;   // first source sample any output reads
    int high = 0;  // one past the last
};

// `start` and `length` are in source samples, with sample j covering [j, j + 1).
Axis makeAxis(double start, double length, int sourceSize, int outputSize) {
    const double step = length / outputSize;
    const double filterScale = std::max(step, 1.0);  // widen the kernel when shrinking
    const double support = lobes * filterScale;
    Axis axis;
    axis.taps = std::min(static_cast<int>(std::ceil(2 * support)) + 1, sourceSize);
    axis.first.resize(outputSize);
    axis.weights.assign(static_cast<std::size_t>(outputSize) * axis.taps, 0.0f);
    axis.low = sourceSize;
    axis.high = 0;

    std::vector<float> window;
    for (int i = 0; i < outputSize; ++i) {
        const double centre = start + (i + 0.5) * step;  // in source coordinates
        const int from = static_cast<int>(std::floor(centre - 0.5 - support));
        const int to = static_cast<int>(std::ceil(centre - 0.5 + support));
        const int first = std::clamp(from, 0, sourceSize - axis.taps);
        float* weights = &axis.weights[static_cast<std::size_t>(i) * axis.taps];
        double sum = 0;
        for (int j = from; j <= to; ++j) {
            const float w = lanczos((j + 0.5 - centre) / filterScale);
            if (w == 0) continue;
            const int index = std::clamp(std::clamp(j, 0, sourceSize - 1) - first, 0, axis.taps - 1);
            weights[index] += w;
            sum += w;
        }
        if (sum != 0)
            for (int t = 0; t < axis.taps; ++t) weights[t] = static_cast<float>(weights[t] / sum);
        axis.first[i] = first;
        axis.low = std::min(axis.low, first);
        axis.high = std::max(axis.high, first + axis.taps);
    }
    return axis;
}

// The geometry of one plane: its size and the crop in its own samples.
struct PlaneGeometry {
    Axis horizontal;
    Axis vertical;
};

PlaneGeometry planeGeometry(const MovieFrame& frame, const Rect& crop, int plane, int outWidth, int outHeight) {
    const int shiftX = plane == 0 ? 0 : frame.chromaShiftX();
    const int shiftY = plane == 0 ? 0 : frame.chromaShiftY();
    const int width = (frame.width() + (1 << shiftX) - 1) >> shiftX;
    const int height = (frame.height() + (1 << shiftY) - 1) >> shiftY;
    // Subsampled chroma samples are centred between the luma samples they cover, as the movie
    // writer's colour conversion places them: a luma position x lies at x / 2 in chroma.
    return {makeAxis(crop.origin.x / (1 << shiftX), crop.size.width / (1 << shiftX), width, outWidth),
            makeAxis(crop.origin.y / (1 << shiftY), crop.size.height / (1 << shiftY), height, outHeight)};
}

struct ColorConversion {
    float yScale, yOffset, cScale, cOffset;  // code value → Y' in 0…1, Cb/Cr in −½…½
    float rCr, gCb, gCr, bCb;
};

ColorConversion colorConversion(ColorMatrix matrix, bool fullRange, int bitDepth) {
    double kr = 0.2126, kb = 0.0722;
    if (matrix == ColorMatrix::bt601) kr = 0.299, kb = 0.114;
    if (matrix == ColorMatrix::bt2020) kr = 0.2627, kb = 0.0593;
    const double kg = 1 - kr - kb;
    const double unit = 1 << (bitDepth - 8);
    ColorConversion c{};
    if (fullRange) {
        const double maximum = (1 << bitDepth) - 1;
        c.yScale = static_cast<float>(1 / maximum);
        c.yOffset = 0;
        c.cScale = static_cast<float>(1 / maximum);
        c.cOffset = static_cast<float>(-(1 << (bitDepth - 1)) / maximum);
    } else {
        c.yScale = static_cast<float>(1 / (219 * unit));
        c.yOffset = static_cast<float>(-16 / 219.0);
        c.cScale = static_cast<float>(1 / (224 * unit));
        c.cOffset = static_cast<float>(-128 / 224.0);
    }
    c.rCr = static_cast<float>(2 * (1 - kr));
    c.bCb = static_cast<float>(2 * (1 - kb));
    c.gCb = static_cast<float>(-2 * (1 - kb) * kb / kg);
    c.gCr = static_cast<float>(-2 * (1 - kr) * kr / kg);
    return c;
}

// Both passes are inlined into scaleRows, so that they are compiled for each of its targets.
template <typename Sample>
[[gnu::always_inline]] inline void verticalPass(const std::uint8_t* plane, std::ptrdiff_t stride,
                                                const Axis& vertical, int y, int low, int high, float* accumulator) {
    const float* weights = &vertical.weights[static_cast<std::size_t>(y) * vertical.taps];
    const int first = vertical.first[y];
    const int count = high - low;
    std::fill(accumulator, accumulator + count, 0.0f);
    for (int t = 0; t < vertical.taps; ++t) {
        const float w = weights[t];
        if (w == 0) continue;
        const Sample* row = reinterpret_cast<const Sample*>(plane + stride * (first + t)) + low;
        for (int c = 0; c < count; ++c) accumulator[c] += w * static_cast<float>(row[c]);
    }
}

[[gnu::always_inline]] inline void horizontalPass(const Axis& horizontal, const float* accumulator, int low,
                                                  float* out, int width) {
    for (int x = 0; x < width; ++x) {
        const float* weights = &horizontal.weights[static_cast<std::size_t>(x) * horizontal.taps];
        const float* source = accumulator + (horizontal.first[x] - low);
        float sum = 0;
        for (int t = 0; t < horizontal.taps; ++t) sum += weights[t] * source[t];
        out[x] = sum;
    }
}

std::uint8_t toByte(float value) {
    const float scaled = value * 255.0f + 0.5f;
    return scaled <= 0 ? 0 : scaled >= 255 ? 255 : static_cast<std::uint8_t>(scaled);
}

// Resamples output rows [firstRow, endRow) of every plane and converts them to BGRA: for each
// output row, the source rows under the vertical window are combined down, then across.
__attribute__((target_clones("avx2", "default")))
void scaleRows(const MovieFrame& frame, const std::array<const PlaneGeometry*, 3>& planes,
               const ColorConversion& color,
               int firstRow, int endRow, int rowStep, BGRAImage& output) {
    const int width = output.width;
    const bool wide = frame.bitDepth() > 8;
    std::vector<float> accumulator;
    std::array<std::vector<float>, 3> rows;
    for (auto& row : rows) row.resize(width);
    for (int y = (firstRow + rowStep - 1) / rowStep * rowStep; y < endRow; y += rowStep) {
        for (int p = 0; p < 3; ++p) {
            const PlaneGeometry& g = *planes[p];
            const int low = g.horizontal.low, high = g.horizontal.high;
            accumulator.resize(static_cast<std::size_t>(high - low));
            if (wide) verticalPass<std::uint16_t>(frame.plane(p), frame.stride(p), g.vertical, y, low, high, accumulator.data());
            else verticalPass<std::uint8_t>(frame.plane(p), frame.stride(p), g.vertical, y, low, high, accumulator.data());
            horizontalPass(g.horizontal, accumulator.data(), low, rows[p].data(), width);
        }
        std::uint8_t* out = output.row(y);
        for (int x = 0; x < width; ++x) {
            const float luma = rows[0][x] * color.yScale + color.yOffset;
            const float cb = rows[1][x] * color.cScale + color.cOffset;
            const float cr = rows[2][x] * color.cScale + color.cOffset;
            out[x * 4 + 0] = toByte(luma + color.bCb * cb);
            out[x * 4 + 1] = toByte(luma + color.gCb * cb + color.gCr * cr);
            out[x * 4 + 2] = toByte(luma + color.rCr * cr);
            out[x * 4 + 3] = 255;
        }
    }
}

}  // namespace

FrameScaler::FrameScaler(int outWidth, int outHeight) : outWidth_(outWidth), outHeight_(outHeight) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    stripes_ = std::clamp<std::size_t>(
        std::min<std::size_t>(cores, static_cast<std::size_t>(outHeight / minimumStripeRows)), 1, maximumStripes);
    if (stripes_ > 1) workers_ = std::make_unique<StripeWorkers>(stripes_ - 1);
}

FrameScaler::~FrameScaler() = default;

void FrameScaler::scale(const MovieFrame& frame, const Rect& crop, BGRAImage& output, int rowStep) {
    // Cb and Cr share one geometry, which with full-resolution chroma is the luma's own.
    const PlaneGeometry luma = planeGeometry(frame, crop, 0, outWidth_, outHeight_);
    const bool subsampled = frame.chromaShiftX() != 0 || frame.chromaShiftY() != 0;
    const PlaneGeometry chroma = subsampled ? planeGeometry(frame, crop, 1, outWidth_, outHeight_) : PlaneGeometry{};
    const std::array<const PlaneGeometry*, 3> planes{&luma, subsampled ? &chroma : &luma, subsampled ? &chroma : &luma};
    const ColorConversion color = colorConversion(frame.matrix(), frame.fullRange(), frame.bitDepth());
    auto job = [&](std::size_t s) {
        const int first = static_cast<int>(s * static_cast<std::size_t>(outHeight_) / stripes_);
        const int end = static_cast<int>((s + 1) * static_cast<std::size_t>(outHeight_) / stripes_);
        scaleRows(frame, planes, color, first, end, std::max(rowStep, 1), output);
    };
    if (workers_) workers_->run(stripes_, job);
    else job(0);
}

}  // namespace tamso
