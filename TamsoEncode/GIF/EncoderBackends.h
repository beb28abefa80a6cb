#pragma once

#include "TamsoEncode/GIF/ColorQuantizer.h"
#include "TamsoEncode/GIF/PaletteColor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tamso {

// A complete animated-GIF encoder that can stand in for the engine's own writer.
class GIFAnimationBackend {
public:
    // Returns frame `index` (0 … frameCount − 1) as tightly packed R, G, B, A bytes,
    // width × height × 4 of them; may throw.
    using FrameReader = std::function<std::vector<std::uint8_t>(int index)>;

    // Takes the next bytes of the file, in order; may throw.
    using ByteWriter = std::function<void(std::span<const std::uint8_t> bytes)>;

    virtual ~GIFAnimationBackend() = default;

    // Writes a complete GIF file of `frameCount` (at least 1) frames, each shown for `delay`
    // hundredths of a second, through `write` piece by piece as it is made, so that what it
    // holds at once does not grow with the number of frames. Runs on the caller's thread; an
    // exception thrown by `readFrame` or `write` ends the operation with that exception, and
    // what was written is then no whole file.
    virtual void encodeAnimation(int width, int height, int frameCount, int delay, const FrameReader& readFrame,
                                 const ByteWriter& write) = 0;
};

// A palette and the mapper of frames onto it.
class PreparedQuantizer {
public:
    virtual ~PreparedQuantizer() = default;

    // At least one entry and at most the maxColors it was made for.
    virtual const std::vector<PaletteColor>& palette() const = 0;

    // Fills output[y × width + x] with an index into `palette()` for every pixel of a frame of
    // B, G, R, A bytes with rows `bytesPerRow` apart. An implementation may ignore `dithering`
    // and `ditherSpread`.
    virtual void indexFrame(std::span<const std::uint8_t> pixels, int width, int height, int bytesPerRow,
                            bool dithering, std::span<std::uint8_t> output, double ditherSpread) const = 0;
};

// Builds prepared quantizers from colour samples.
class QuantizerBackend {
public:
    virtual ~QuantizerBackend() = default;

    // `samples` are colours 0x00RRGGBB; never fails.
    virtual std::unique_ptr<PreparedQuantizer> makeQuantizer(std::span<const std::uint32_t> samples,
                                                             int maxColors) const = 0;
};

// The engine's own palette backend: median cut with the lattice mapper.
class SwiftQuantizerBackend final : public QuantizerBackend {
public:
    SwiftQuantizerBackend() = default;

    std::unique_ptr<PreparedQuantizer> makeQuantizer(std::span<const std::uint32_t> samples,
                                                     int maxColors) const override;
};

class SwiftPreparedQuantizer final : public PreparedQuantizer {
public:
    explicit SwiftPreparedQuantizer(ColorQuantizer quantizer) : quantizer(std::move(quantizer)) {}

    const std::vector<PaletteColor>& palette() const override { return quantizer.palette(); }

    void indexFrame(std::span<const std::uint8_t> pixels, int width, int height, int bytesPerRow,
                    bool dithering, std::span<std::uint8_t> output, double ditherSpread) const override;

    const ColorQuantizer quantizer;
};

// The process-wide slots of the two replaceable GIF stages. The application writes them at most
// once, at launch before any export; afterwards they are only read, so no lock guards them.
struct GIFAnimationBackendRegistry {
    // Empty unless the application installs an encoder; then every GIF goes through it.
    static std::shared_ptr<GIFAnimationBackend>& shared();
};

struct QuantizerBackendRegistry {
    // A SwiftQuantizerBackend, created on first access, until the application installs another.
    static std::shared_ptr<QuantizerBackend>& shared();
};

}  // namespace tamso
