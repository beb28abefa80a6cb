#pragma once

#include "TamsoEncode/GIF/PaletteColor.h"

#include "gpucompute/gpucompute.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tamso {

// Maps BGRA frames to the indices of their nearest palette colours in one compute pass, and
// answers whether it did, so that its caller can map on the CPU instead. Calls are serialised.
class MetalPlainRemapper {
public:
    struct Context;

    // Null for an empty palette, one of more than 256 entries, or a device that cannot hold it.
    static std::shared_ptr<MetalPlainRemapper> make(std::span<const PaletteColor> palette,
                                                    std::shared_ptr<gpucompute::Device> device);

    // True when every output byte now holds the palette index of its pixel: the pixel at (x, y),
    // read at y × bytesPerRow + 4 × x as B, G, R, A, goes to output[y × width + x]. False leaves
    // the output untouched: bad sizes (output not exactly width × height, rows shorter than
    // their pixels, a frame shorter than its rows), no buffers, or a pass that failed.
    bool remap(std::span<const std::uint8_t> frame, int width, int height, int bytesPerRow,
               std::span<std::uint8_t> output);

    // Grows the input and output buffers to at least these lengths; never shrinks them.
    bool ensureBuffers(std::size_t inputLength, std::size_t outputLength);

    std::size_t inputCapacity() const { return inputCapacity_; }
    std::size_t outputCapacity() const { return outputCapacity_; }

    MetalPlainRemapper(std::shared_ptr<Context> context, std::shared_ptr<gpucompute::Buffer> paletteBuffer,
                       std::size_t paletteCount);

private:
    const std::shared_ptr<Context> context;
    const std::shared_ptr<gpucompute::Buffer> paletteBuffer;  // r, g, b, 0 per entry
    const std::size_t paletteCount;
    std::mutex lock;
    std::shared_ptr<gpucompute::Buffer> inputBuffer;
    std::shared_ptr<gpucompute::Buffer> outputBuffer;
    std::size_t inputCapacity_ = 0;
    std::size_t outputCapacity_ = 0;
};

}  // namespace tamso
