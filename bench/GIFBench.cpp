// Throughput of the GIF path's per-frame work on a 768 × 480 screen-like frame: mapping pixels to
// palette indices, compressing the indices, and adding a frame with a small change.
#include "TamsoEncode/GIF/ColorQuantizer.h"
#include "TamsoEncode/GIF/GIFEncoder.h"
#include "TamsoEncode/GIF/LZWCompression.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace tamso;

// Each frame is 768 pixels wide and 480 high with four bytes a pixel, so a row is 768 × 4 = 3072
// bytes and rows sit back to back with no padding.
constexpr int frameWidth = 768;
constexpr int frameHeight = 480;
constexpr int bytesPerRow = frameWidth * 4;

// A window-like picture in B, G, R, A: flat light background, a dark sidebar, lines of small
// dark glyphs, and a gradient panel.
std::vector<std::uint8_t> makeScreenFrame() {
    // There are 3072 × 480 = 1,474,560 zeroed bytes, and the first pass below overwrites every
    // pixel.
    std::vector<std::uint8_t> frame(std::size_t(bytesPerRow) * frameHeight);
    // Stores in B, G, R order with alpha 255. There is no bounds check, so each caller keeps x and
    // y inside the frame.
    const auto put = [&](int x, int y, int r, int g, int b) {
        std::uint8_t* p = frame.data() + std::size_t(y) * bytesPerRow + 4 * x;
        p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r), p[3] = 255;
    };
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            // Columns 0 to 159 form the sidebar. From column 480 and row 240 onward, red rises to
            // (767 − 480) × 255 / 288 = 254 and green rises to (479 − 240) × 255 / 240 = 253.
            if (x < 160) put(x, y, 38, 40, 46);
            else if (x >= 480 && y >= 240) put(x, y, (x - 480) * 255 / 288, (y - 240) * 255 / 240, 180);
            else put(x, y, 246, 246, 244);
        }
    }
    // The fixed seed gives every run the same glyphs, so timings stay comparable.
    std::mt19937 random(1);
    // Makes 26 text lines (0 to 25). The last starts at row 458, and its strokes reach at most row
    // 469 + 3 = 472, which stays inside the frame.
    for (int line = 0; line * 18 + 24 < frameHeight; ++line) {
        const int top = line * 18 + 8;
        for (int cell = 0; cell < 60; ++cell) {
            const int left = 176 + cell * 8;
            // About one cell in seven stays blank.
            if (random() % 7 == 0) continue;  // a space
            for (int stroke = 0; stroke < 5; ++stroke) {
                const int x = left + int(random() % 6);
                const int y = top + int(random() % 12);
                const bool vertical = random() % 2;
                for (int i = 0; i < 4; ++i) {
                    const int px = vertical ? x : x + i % 3, py = vertical ? y + i : y;
                    // Skips a stroke pixel only when it lies in the gradient panel, that is with
                    // both px ≥ 480 and py ≥ 240.
                    if (px < 480 || py < 240) put(px, py, 30, 30, 36);
                }
            }
        }
    }
    return frame;
}

// Takes every fourth pixel in both directions, 192 × 120 = 23,040 samples, packed as 0xRRGGBB.
std::vector<std::uint32_t> samplesOf(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint32_t> samples;
    for (int y = 0; y < frameHeight; y += 4) {
        for (int x = 0; x < frameWidth; x += 4) {
            const std::uint8_t* p = frame.data() + std::size_t(y) * bytesPerRow + 4 * x;
            samples.push_back(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
        }
    }
    return samples;
}

// Builds the quantizer from the same samples and arguments that BM_ColorQuantizerInit times.
struct Fixture {
    std::vector<std::uint8_t> frame = makeScreenFrame();
    ColorQuantizer quantizer{samplesOf(frame), 255};

    // Writes one palette index per pixel, 368,640 bytes.
    std::vector<std::uint8_t> indices(bool dithering) const {
        std::vector<std::uint8_t> out(std::size_t(frameWidth) * frameHeight);
        quantizer.indexFrame(frame, frameWidth, frameHeight, bytesPerRow, dithering, out, 24);
        return out;
    }
};

// The function-local static is built on the first call, which each benchmark makes before its
// timed loop, so building it never counts in a timing.
const Fixture& fixture() {
    static const Fixture shared;
    return shared;
}

void reportPixels(benchmark::State& state) {
    // As an iteration-invariant rate, 0.36864 Mpixel is multiplied by the iterations and divided
    // by the elapsed time.
    state.counters["Mpixel/s"] = benchmark::Counter(frameWidth * frameHeight / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_indexFrame(benchmark::State& state) {
    const Fixture& f = fixture();
    // The Arg registrations below give 0 or 1.
    const bool dithering = state.range(0) != 0;
    std::vector<std::uint8_t> out(std::size_t(frameWidth) * frameHeight);
    // The output buffer is allocated once before the loop, so only the indexing is timed.
    for (auto _ : state) {
        f.quantizer.indexFrame(f.frame, frameWidth, frameHeight, bytesPerRow, dithering, out, 24);
        benchmark::DoNotOptimize(out.data());
    }
    reportPixels(state);
}
BENCHMARK(BM_indexFrame)->ArgName("dithering")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_lzwCompress(benchmark::State& state) {
    // The dithered variant compresses noisier indices, which shows the cost of less repetition.
    const std::vector<std::uint8_t> indices = fixture().indices(state.range(0) != 0);
    std::size_t compressed = 0;
    for (auto _ : state) {
        const auto out = lzwCompress(indices, 8);
        compressed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(indices.size()));
    // Compares the input size to the last output's size; for example, 368,640 bytes compressed to
    // 36,864 gives 10.
    state.counters["ratio"] = double(indices.size()) / double(compressed);
    reportPixels(state);
}
BENCHMARK(BM_lzwCompress)->ArgName("dithered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A frame after the first with one changed 40 × 16 area (a typed word): the difference scan
// over the whole frame plus the compression of the box.
void BM_addFrameSmallChange(benchmark::State& state) {
    const std::vector<std::uint8_t> first = fixture().indices(false);
    std::vector<std::uint8_t> second = first;
    // Flips the low bit of 16 × 40 = 640 indices, so the two frames differ only inside that box.
    for (int y = 200; y < 216; ++y) {
        for (int x = 300; x < 340; ++x) second[std::size_t(y) * frameWidth + x] ^= 1;
    }
    GIFEncoder encoder({.width = frameWidth, .height = frameHeight, .frameDelay = 3, .loopForever = true},
                       fixture().quantizer.palette());
    // The first frame goes in untimed, so every timed call is a later frame that is compared with
    // its predecessor.
    encoder.addFrame(first);
    bool flip = false;
    // Alternating the two frames makes each timed frame differ from the one before it in exactly
    // the box.
    for (auto _ : state) {
        encoder.addFrame(flip ? first : second);
        flip = !flip;
    }
    reportPixels(state);
}
BENCHMARK(BM_addFrameSmallChange)->Unit(benchmark::kMicrosecond);

void BM_ColorQuantizerInit(benchmark::State& state) {
    const std::vector<std::uint32_t> samples = samplesOf(fixture().frame);
    for (auto _ : state) {
        ColorQuantizer quantizer(samples, 255);
        // This keeps the construction from being optimised away, and only the construction is
        // timed.
        benchmark::DoNotOptimize(quantizer.lattice().data());
    }
    state.counters["samples"] = double(samples.size());
}
BENCHMARK(BM_ColorQuantizerInit)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
