#include "TamsoEncode/Render/FrameScaler.h"

#include "TamsoEncode/Support/StripeWorkers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <immintrin.h>
#include <thread>

namespace tamso {

namespace {

constexpr int lobes = 3;
constexpr int tableStepsPerUnit = 4096;
// Output rows below which a stripe is not worth a thread of its own.
constexpr int minimumStripeRows = 48;
constexpr std::size_t maximumStripes = 8;
// Floats in one AVX2 register.
constexpr int vectorFloats = 8;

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
// weights[i × stride + t] × source[first[i] + t]. Windows that reach past the edge of the source
// fold their weight onto the edge sample.
struct Axis {
    int taps = 0;
    int stride = 0;  // taps rounded up to whole vectors of weights; the extra weights are 0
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
    axis.stride = (axis.taps + vectorFloats - 1) / vectorFloats * vectorFloats;
    axis.first.resize(outputSize);
    axis.weights.assign(static_cast<std::size_t>(outputSize) * axis.stride, 0.0f);
    axis.low = sourceSize;
    axis.high = 0;

    std::vector<float> window;
    for (int i = 0; i < outputSize; ++i) {
        const double centre = start + (i + 0.5) * step;  // in source coordinates
        const int from = static_cast<int>(std::floor(centre - 0.5 - support));
        const int to = static_cast<int>(std::ceil(centre - 0.5 + support));
        const int first = std::clamp(from, 0, sourceSize - axis.taps);
        float* weights = &axis.weights[static_cast<std::size_t>(i) * axis.stride];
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
    const float* weights = &vertical.weights[static_cast<std::size_t>(y) * vertical.stride];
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
        const float* weights = &horizontal.weights[static_cast<std::size_t>(x) * horizontal.stride];
        const float* source = accumulator + (horizontal.first[x] - low);
        float sum = 0;
        for (int t = 0; t < horizontal.taps; ++t) sum += weights[t] * source[t];
        out[x] = sum;
    }
}

// The same two passes written for AVX2 and FMA: the vertical pass keeps 32 columns' sums in four
// registers across all taps (the accumulator is written once, not once per tap), and the
// horizontal pass takes a window's weights a whole vector at a time, reading the zero weights and
// the accumulator's zero padding past the window's end.
template <typename Sample>
__attribute__((target("avx2,fma"))) __m256 widenedSamples(const Sample* row) {
    if constexpr (sizeof(Sample) == 1)
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row))));
    else
        return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))));
}

template <typename Sample>
__attribute__((target("avx2,fma"))) void verticalPassAVX2(const std::uint8_t* plane, std::ptrdiff_t stride,
                                                          const Axis& vertical, int y, int low, int high,
                                                          float* accumulator) {
    const float* weights = &vertical.weights[static_cast<std::size_t>(y) * vertical.stride];
    const int first = vertical.first[y];
    const int count = high - low;
    auto row = [&](int t) { return reinterpret_cast<const Sample*>(plane + stride * (first + t)) + low; };
    int c = 0;
    for (; c + 4 * vectorFloats <= count; c += 4 * vectorFloats) {
        __m256 sum0 = _mm256_setzero_ps(), sum1 = sum0, sum2 = sum0, sum3 = sum0;
        for (int t = 0; t < vertical.taps; ++t) {
            if (weights[t] == 0) continue;
            const __m256 w = _mm256_set1_ps(weights[t]);
            const Sample* r = row(t) + c;
            sum0 = _mm256_fmadd_ps(w, widenedSamples(r), sum0);
            sum1 = _mm256_fmadd_ps(w, widenedSamples(r + vectorFloats), sum1);
            sum2 = _mm256_fmadd_ps(w, widenedSamples(r + 2 * vectorFloats), sum2);
            sum3 = _mm256_fmadd_ps(w, widenedSamples(r + 3 * vectorFloats), sum3);
        }
        _mm256_storeu_ps(accumulator + c, sum0);
        _mm256_storeu_ps(accumulator + c + vectorFloats, sum1);
        _mm256_storeu_ps(accumulator + c + 2 * vectorFloats, sum2);
        _mm256_storeu_ps(accumulator + c + 3 * vectorFloats, sum3);
    }
    for (; c + vectorFloats <= count; c += vectorFloats) {
        __m256 sum = _mm256_setzero_ps();
        for (int t = 0; t < vertical.taps; ++t)
            if (weights[t] != 0) sum = _mm256_fmadd_ps(_mm256_set1_ps(weights[t]), widenedSamples(row(t) + c), sum);
        _mm256_storeu_ps(accumulator + c, sum);
    }
    for (; c < count; ++c) {
        float sum = 0;
        for (int t = 0; t < vertical.taps; ++t) sum += weights[t] * static_cast<float>(row(t)[c]);
        accumulator[c] = sum;
    }
}

// The products of output x's window, summed per lane; `Vectors` is the window's length in
// vectors when known at compile time (0: read it from the axis).
template <int Vectors>
__attribute__((target("avx2,fma"))) inline __m256 windowSums(const Axis& horizontal, const float* accumulator,
                                                               int low, int x) {
    const int stride = Vectors ? Vectors * vectorFloats : horizontal.stride;
    const float* weights = &horizontal.weights[static_cast<std::size_t>(x) * stride];
    const float* source = accumulator + (horizontal.first[x] - low);
    __m256 sum = _mm256_mul_ps(_mm256_loadu_ps(weights), _mm256_loadu_ps(source));
    for (int t = vectorFloats; t < stride; t += vectorFloats)
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(weights + t), _mm256_loadu_ps(source + t), sum);
    return sum;
}

template <int Vectors>
__attribute__((target("avx2,fma"))) void horizontalPassAVX2(const Axis& horizontal, const float* accumulator, int low,
                                                            float* out, int width) {
    int x = 0;
    // Eight outputs at a time: their eight partial-sum vectors fold into one vector of results.
    for (; x + vectorFloats <= width; x += vectorFloats) {
        __m256 s[vectorFloats];
        for (int k = 0; k < vectorFloats; ++k) s[k] = windowSums<Vectors>(horizontal, accumulator, low, x + k);
        const __m256 s01 = _mm256_hadd_ps(s[0], s[1]), s23 = _mm256_hadd_ps(s[2], s[3]);
        const __m256 s45 = _mm256_hadd_ps(s[4], s[5]), s67 = _mm256_hadd_ps(s[6], s[7]);
        const __m256 s0123 = _mm256_hadd_ps(s01, s23), s4567 = _mm256_hadd_ps(s45, s67);
        _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_permute2f128_ps(s0123, s4567, 0x20),
                                                _mm256_permute2f128_ps(s0123, s4567, 0x31)));
    }
    for (; x < width; ++x) {
        const __m256 sum = windowSums<Vectors>(horizontal, accumulator, low, x);
        __m128 half = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
        half = _mm_add_ps(half, _mm_movehl_ps(half, half));
        half = _mm_add_ss(half, _mm_shuffle_ps(half, half, 1));
        out[x] = _mm_cvtss_f32(half);
    }
}

// Windows of up to four vectors (32 taps: shrinking up to about five times) get a loop of their
// own length.
void horizontalPassAVX2(const Axis& horizontal, const float* accumulator, int low, float* out, int width) {
    switch (horizontal.stride / vectorFloats) {
    case 1: return horizontalPassAVX2<1>(horizontal, accumulator, low, out, width);
    case 2: return horizontalPassAVX2<2>(horizontal, accumulator, low, out, width);
    case 3: return horizontalPassAVX2<3>(horizontal, accumulator, low, out, width);
    case 4: return horizontalPassAVX2<4>(horizontal, accumulator, low, out, width);
    default: return horizontalPassAVX2<0>(horizontal, accumulator, low, out, width);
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
               const ColorConversion& color, bool avx2,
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
            // Room for the horizontal AVX2 pass to read a whole vector past any window; what it
            // finds there is finite and meets zero weights.
            accumulator.resize(static_cast<std::size_t>(high - low + g.horizontal.stride));
            if (avx2) {
                if (wide) verticalPassAVX2<std::uint16_t>(frame.plane(p), frame.stride(p), g.vertical, y, low, high, accumulator.data());
                else verticalPassAVX2<std::uint8_t>(frame.plane(p), frame.stride(p), g.vertical, y, low, high, accumulator.data());
                horizontalPassAVX2(g.horizontal, accumulator.data(), low, rows[p].data(), width);
                continue;
            }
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

FrameScaler::FrameScaler(int outWidth, int outHeight, Instructions instructions)
    : outWidth_(outWidth), outHeight_(outHeight),
      avx2_(instructions == Instructions::fastest && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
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
        scaleRows(frame, planes, color, avx2_, first, end, std::max(rowStep, 1), output);
    };
    if (workers_) workers_->run(stripes_, job);
    else job(0);
}

}  // namespace tamso
