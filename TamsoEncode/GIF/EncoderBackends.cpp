/*
 * Provides the default quantizer backend, which wraps a ColorQuantizer, and the two process-wide
 * backend slots. Each slot is a function-local static returned by reference, so assigning through
 * it replaces the backend for all later callers.
 */
#include "TamsoEncode/GIF/EncoderBackends.h"

namespace tamso {

std::unique_ptr<PreparedQuantizer> SwiftQuantizerBackend::makeQuantizer(std::span<const std::uint32_t> samples,
                                                                         int maxColors) const {
    // The palette and lattice are built here, once, and moved into the prepared quantizer.
    return std::make_unique<SwiftPreparedQuantizer>(ColorQuantizer(samples, maxColors));
}

void SwiftPreparedQuantizer::indexFrame(std::span<const std::uint8_t> pixels, int width, int height,
                                        int bytesPerRow, bool dithering, std::span<std::uint8_t> output,
                                        double ditherSpread) const {
    // Forwards dithering and spread, so this implementation honours them.
    quantizer.indexFrame(pixels, width, height, bytesPerRow, dithering, output, ditherSpread);
}

std::shared_ptr<GIFAnimationBackend>& GIFAnimationBackendRegistry::shared() {
    // Default-constructed, so it stays empty until the application assigns an encoder.
    static std::shared_ptr<GIFAnimationBackend> slot;
    return slot;
}

std::shared_ptr<QuantizerBackend>& QuantizerBackendRegistry::shared() {
    // A function-local static is initialised exactly once, even under concurrent first calls.
    static std::shared_ptr<QuantizerBackend> slot = std::make_shared<SwiftQuantizerBackend>();
    return slot;
}

}  // namespace tamso
