#pragma once

#include "TamsoEncode/GIF/PaletteColor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamso {

class StripeWorkers;

// Writes an animated GIF89a into memory: one global colour table, an optional endless loop,
// and for every added frame either the whole image, only the box that changed since the
// previous frame (unchanged pixels there become transparent index 255), or, when nothing
// changed, a longer display time for the previous image. The caller appends the trailer byte
// 0x3B after the last frame. Used by one thread at a time.
class GIFEncoder {
public:
    struct Options {
        int width = 0;
        int height = 0;
        // Hundredths of a second, written for every frame.
        int frameDelay = 0;
        bool loopForever = false;

        friend bool operator==(const Options&, const Options&) = default;
    };

    // The index every later frame uses for "unchanged": palettes stop one entry short of it.
    static constexpr std::uint8_t transparentIndex = 255;
    static constexpr std::size_t maximumPaletteSize = 255;

    // Writes the header, the logical screen descriptor, the 256-entry global colour table (black
    // past the palette) and, when looping, the loop extension. Throws std::invalid_argument when
    // the width, height or delay does not fit 16 bits or the palette has more than 255 entries.
    // Large images are compressed in pieces on `workers` when given; they must outlive the
    // encoder.
    GIFEncoder(Options options, std::span<const PaletteColor> palette, StripeWorkers* workers = nullptr);

    GIFEncoder(const GIFEncoder&) = delete;
    GIFEncoder& operator=(const GIFEncoder&) = delete;
    GIFEncoder(GIFEncoder&&) = default;
    GIFEncoder& operator=(GIFEncoder&&) = default;

    const Options& options() const { return options_; }

    // The GIF bytes written so far.
    const std::vector<std::uint8_t>& data() const { return data_; }

    // Hands the bytes over without copying; the encoder is finished afterwards.
    std::vector<std::uint8_t> takeData() && { return std::move(data_); }

    // Hands over the bytes no later frame can change, all but those of the last frame written
    // (its delay may still grow), and drops them from data(), so that a caller writing them out
    // as they come holds one frame's bytes, not the whole file's. The file is the bytes taken,
    // in order, followed by data().
    std::vector<std::uint8_t> takeFinishedData();

    // Adds one frame of width × height palette indices in row-major order. Throws
    // std::invalid_argument when the frame holds any other number of indices.
    void addFrame(std::span<const std::uint8_t> indices);

private:
    void appendUInt16(int value);
    void writeFrame(std::span<const std::uint8_t> indices, int left, int top, int width, int height,
                    bool transparent, int delay);
    void extendLastDelay(int extra);

    Options options_;
    StripeWorkers* workers_ = nullptr;
    std::vector<std::uint8_t> data_;
    std::optional<std::vector<std::uint8_t>> previous_;
    std::optional<std::size_t> lastDelayOffset_;
};

}  // namespace tamso
