/*
 * Finds, for every pixel of a BGRA frame, the nearest colour of a fixed palette of up to 256
 * entries, in one compute dispatch of plainPaletteRemap with one thread per pixel. make builds the
 * shared Context and uploads the palette once. That Context holds the device, the queue, the
 * pipeline and a table of squared channel differences. Each remap call then grows the reusable
 * input and output buffers through ensureBuffers, copies the frame in, binds buffers 0 to 3 and
 * the Parameters block at index 4, waits for the pass and copies the indices out. The mutex keeps
 * one call at a time on those shared buffers.
 */
#include "Tamso/Shell/MetalPlainRemapper.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tamso {

struct MetalPlainRemapper::Context {
    std::shared_ptr<gpucompute::Device> device;
    std::shared_ptr<gpucompute::CommandQueue> queue;
    std::shared_ptr<gpucompute::ComputePipelineState> pipeline;
    std::shared_ptr<gpucompute::Buffer> lutBuffer;
    std::vector<float> lut;  // (d − 255)² for d = 0 … 510: a channel difference's square
};

namespace {

// The parameter block at index 4.
struct Parameters {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bytesPerRow;
    std::uint32_t paletteCount;
};

// The compute function: the pixel's nearest palette entry by squared RGB distance, the lowest
// index among equals.
void plainPaletteRemap(const gpucompute::KernelArguments& arguments, gpucompute::ThreadPosition at) {
    Parameters p;
    std::memcpy(&p, arguments.bytes(4).data(), sizeof p);
    // Row y starts at y × bytesPerRow and pixel x is 4 bytes further per column: with bytesPerRow
    // 416, pixel (3, 2) starts at byte 844.
    const std::byte* pixel = arguments.buffer(0).data() + std::size_t{at.y} * p.bytesPerRow + std::size_t{at.x} * 4;
    const auto* palette = reinterpret_cast<const std::uint8_t*>(arguments.buffer(2).data());
    const auto* lut = reinterpret_cast<const float*>(arguments.buffer(3).data());
    const int b = std::to_integer<int>(pixel[0]), g = std::to_integer<int>(pixel[1]), r = std::to_integer<int>(pixel[2]);
    float best = std::numeric_limits<float>::max();
    std::uint32_t index = 0;
    for (std::uint32_t i = 0; i < p.paletteCount; ++i) {
        const std::uint8_t* entry = palette + i * 4;
        // Each table index is a difference plus 255, so it lies in 0…510: red 10 against an
        // entry's red 250 gives index 15, and lut[15] = (15 − 255)² = 57600.
        const float d = lut[r - entry[0] + 255] + lut[g - entry[1] + 255] + lut[b - entry[2] + 255];
        // Only a strictly smaller distance replaces best, so among equally near entries the first
        // one wins.
        if (d < best) best = d, index = i;
    }
    // The index fits a byte because make admits at most 256 entries.
    arguments.buffer(1)[std::size_t{at.y} * p.width + at.x] = static_cast<std::byte>(index);
}

}  // namespace

std::shared_ptr<MetalPlainRemapper> MetalPlainRemapper::make(std::span<const PaletteColor> palette,
                                                             std::shared_ptr<gpucompute::Device> device) {
    if (palette.empty() || palette.size() > 256 || !device) return nullptr;
    auto context = std::make_shared<Context>();
    context->device = device;
    context->queue = device->makeCommandQueue();
    context->pipeline = device->makeComputePipelineState(plainPaletteRemap);
    for (int d = -255; d <= 255; ++d) context->lut.push_back(static_cast<float>(d * d));
    context->lutBuffer = device->makeBuffer(context->lut.size() * sizeof(float));
    auto paletteBuffer = device->makeBuffer(palette.size() * 4);
    if (!context->queue || !context->pipeline || !context->lutBuffer || !paletteBuffer) return nullptr;
    std::memcpy(context->lutBuffer->contents(), context->lut.data(), context->lut.size() * sizeof(float));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // Each entry is padded to four bytes in the order the kernel reads them: red at 0, green
        // at 1, blue at 2.
        const std::byte entry[4] = {std::byte{palette[i].red}, std::byte{palette[i].green}, std::byte{palette[i].blue},
                                    std::byte{0}};
        std::memcpy(paletteBuffer->contents() + i * 4, entry, 4);
    }
    return std::make_shared<MetalPlainRemapper>(std::move(context), std::move(paletteBuffer), palette.size());
}

MetalPlainRemapper::MetalPlainRemapper(std::shared_ptr<Context> context,
                                       std::shared_ptr<gpucompute::Buffer> paletteBuffer, std::size_t paletteCount)
    : context(std::move(context)), paletteBuffer(std::move(paletteBuffer)), paletteCount(paletteCount) {}

// A buffer is replaced only when it is too small, and its capacity is recorded only after the
// allocation succeeds; if the output allocation fails, a newly grown input buffer is kept.
bool MetalPlainRemapper::ensureBuffers(std::size_t inputLength, std::size_t outputLength) {
    if (inputCapacity_ < inputLength) {
        auto buffer = context->device->makeBuffer(inputLength);
        if (!buffer) return false;
        inputBuffer = std::move(buffer);
        inputCapacity_ = inputLength;
    }
    if (outputCapacity_ < outputLength) {
        auto buffer = context->device->makeBuffer(outputLength);
        if (!buffer) return false;
        outputBuffer = std::move(buffer);
        outputCapacity_ = outputLength;
    }
    return true;
}

bool MetalPlainRemapper::remap(std::span<const std::uint8_t> frame, int width, int height, int bytesPerRow,
                               std::span<std::uint8_t> output) {
    std::lock_guard guard(lock);
    // Each row must hold width pixels of 4 bytes: width 100 needs a bytesPerRow of at least 400,
    // and 399 / 4 = 99 is rejected.
    if (width <= 0 || height <= 0 || bytesPerRow / 4 < width) return false;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // height × bytesPerRow counts the last row's padding too, so a frame cut off right after its
    // last pixel is refused.
    const std::size_t inputLength = static_cast<std::size_t>(height) * static_cast<std::size_t>(bytesPerRow);
    if (output.size() != pixels || frame.size() < inputLength) return false;
    if (!ensureBuffers(inputLength, pixels)) return false;

    const auto commands = context->queue->makeCommandBuffer();
    const auto encoder = commands ? commands->makeComputeCommandEncoder() : nullptr;
    if (!encoder) return false;
    std::memcpy(inputBuffer->contents(), frame.data(), inputLength);

    encoder->label = "dravlib plain palette remap";
    encoder->setComputePipelineState(context->pipeline);
    encoder->setBuffer(inputBuffer, 0, 0);
    encoder->setBuffer(outputBuffer, 0, 1);
    encoder->setBuffer(paletteBuffer, 0, 2);
    encoder->setBuffer(context->lutBuffer, 0, 3);
    const Parameters parameters{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                static_cast<std::uint32_t>(bytesPerRow), static_cast<std::uint32_t>(paletteCount)};
    encoder->setBytes(&parameters, sizeof parameters, 4);
    const std::size_t w = context->pipeline->threadExecutionWidth;
    // Threadgroups are w threads wide and as tall as the pipeline allows: w 32 with a limit of
    // 1024 gives 32 × 32, and the max with 1 keeps the height above zero when w exceeds the limit.
    const std::size_t h = std::max<std::size_t>(context->pipeline->maxTotalThreadsPerThreadgroup / w, 1);
    encoder->dispatchThreads({static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1}, {w, h, 1});
    encoder->endEncoding();
    commands->commit();
    // The call blocks until the pass ends, with the mutex held, so no other call can overwrite the
    // shared buffers while the pass reads them.
    commands->waitUntilCompleted();
    if (commands->status() != gpucompute::CommandBuffer::Status::completed) return false;
    // Only a completed pass reaches this copy, so a failed one leaves output as it was.
    std::memcpy(output.data(), outputBuffer->contents(), pixels);
    return true;
}

}  // namespace tamso
