/*
 * Builds a GIF89a file in data_ in order: the constructor writes everything before the first
 * frame, and each addFrame compares the new indices with a kept copy of the previous frame to
 * write a full image, a changed box, or only a longer delay for the frame before. writeFrame
 * records where its delay sits, so that extendLastDelay can rewrite it and takeFinishedData can
 * hand over everything before that frame.
 */
#include "TamsoEncode/GIF/GIFEncoder.h"

#include "TamsoEncode/GIF/LZWCompression.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamso {

namespace {

constexpr int uint16Max = 65535;
// The low three bits 7 of the 0xF7 screen flags mean 2^(7+1) = 256 entries, so the table is padded
// to 256.
constexpr int globalTableSize = 256;
// Indices run up to 255, which needs eight bits.
constexpr int lzwMinimumCodeSize = 8;
// A sub-block's length is a single byte.
constexpr std::size_t maximumSubBlockLength = 255;

void append(std::vector<std::uint8_t>& data, std::string_view text) {
    data.insert(data.end(), text.begin(), text.end());
}

void requireUInt16(int value, const char* name) {
    if (value < 0 || value > uint16Max) {
        throw std::invalid_argument(std::string("GIF ") + name + " must lie in 0 … 65535");
    }
}

struct ChangedBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The smallest box holding every index that differs between the two frames, or none when they
// are equal. Equal rows are skipped with one comparison each, and within the differing rows a
// column is looked at only while it could still widen the box.
std::optional<ChangedBox> changedBox(std::span<const std::uint8_t> previous,
                                     std::span<const std::uint8_t> current, int width, int height) {
    const auto row = [&](std::span<const std::uint8_t> frame, int y) {
        return frame.data() + static_cast<std::size_t>(y) * width;
    };
    const auto rowDiffers = [&](int y) {
        return std::memcmp(row(previous, y), row(current, y), static_cast<std::size_t>(width)) != 0;
    };

    int top = 0;
    while (top < height && !rowDiffers(top)) ++top;
    if (top == height) return std::nullopt;
    // Row top differs, so this downward scan stops at top at the latest and needs no bound.
    int bottom = height - 1;
    while (!rowDiffers(bottom)) --bottom;

    // Each row scans only columns outside the range found so far: width 10, a row differing at 4
    // and 6 gives left 4, right 6; a later row differing only at 8 scans 0 … 3, finds nothing,
    // then 9 down to 7 and sets right to 8, for a width of 5.
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* before = row(previous, y);
        const std::uint8_t* after = row(current, y);
        for (int x = 0; x < left; ++x) {
            if (before[x] != after[x]) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > right; --x) {
            if (before[x] != after[x]) {
                right = x;
                break;
            }
        }
    }
    return ChangedBox{left, top, right - left + 1, bottom - top + 1};
}

// The box's indices, with every index equal to the previous frame's made transparent.
std::vector<std::uint8_t> maskedBoxIndices(std::span<const std::uint8_t> previous,
                                           std::span<const std::uint8_t> current, int frameWidth,
                                           const ChangedBox& box) {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(box.width) * box.height);
    std::uint8_t* out = indices.data();
    for (int y = box.top; y < box.top + box.height; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * frameWidth + box.left;
        for (int x = 0; x < box.width; ++x) {
            // An index equal to the previous frame's becomes 255; with disposal "leave in place"
            // the decoder keeps what was already shown there.
            const std::uint8_t index = current[start + x];
            *out++ = index == previous[start + x] ? GIFEncoder::transparentIndex : index;
        }
    }
    return indices;
}

}  // namespace

GIFEncoder::GIFEncoder(Options options, std::span<const PaletteColor> palette, StripeWorkers* workers)
    : options_(options), workers_(workers) {
    // All three are written as 16-bit little-endian fields.
    requireUInt16(options.width, "width");
    requireUInt16(options.height, "height");
    requireUInt16(options.frameDelay, "frame delay");
    if (palette.size() > maximumPaletteSize) {
        throw std::invalid_argument("A GIF palette holds at most 255 colours; index 255 is transparent");
    }

    append(data_, "GIF89a");
    appendUInt16(options.width);
    appendUInt16(options.height);
    // Global colour table present, 8-bit colour resolution, not sorted, 2^(7+1) entries.
    data_.push_back(0xF7);
    data_.push_back(0);  // background colour index
    data_.push_back(0);  // pixel aspect ratio

    for (const PaletteColor& color : palette) {
        data_.insert(data_.end(), {color.red, color.green, color.blue});
    }
    // Entries past the palette get black bytes, 3 × (256 − size) of them.
    data_.resize(data_.size() + 3 * (globalTableSize - palette.size()), 0);

    if (options.loopForever) {
        // Application extension: introducer, label, and a block size of 11 for the identifier that
        // follows; then a 3-byte sub-block with id 1, the 16-bit loop count and a terminator.
        data_.insert(data_.end(), {0x21, 0xFF, 0x0B});
        append(data_, "NETSCAPE2.0");
        data_.insert(data_.end(), {0x03, 0x01});
        appendUInt16(0);  // loop count: forever
        data_.push_back(0x00);
    }
}

void GIFEncoder::appendUInt16(int value) {
    // Little-endian: 300 becomes 0x2C, 0x01.
    data_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    data_.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void GIFEncoder::addFrame(std::span<const std::uint8_t> indices) {
    const int width = options_.width;
    const int height = options_.height;
    if (indices.size() != static_cast<std::size_t>(width) * height) {
        throw std::invalid_argument("A GIF frame must hold width × height indices");
    }

    if (!previous_) {
        // The first frame has nothing to compare with, so it covers the whole screen without
        // transparency.
        writeFrame(indices, 0, 0, width, height, false, options_.frameDelay);
        previous_.emplace(indices.begin(), indices.end());
        return;
    }

    const std::optional<ChangedBox> box = changedBox(*previous_, indices, width, height);
    if (!box) {
        // An identical frame writes nothing; its time is added to the frame already written.
        extendLastDelay(options_.frameDelay);
        return;
    }
    const std::vector<std::uint8_t> boxIndices = maskedBoxIndices(*previous_, indices, width, *box);
    writeFrame(boxIndices, box->left, box->top, box->width, box->height, true, options_.frameDelay);
    // The full frame is kept, not the masked box, because the next comparison is with what is on
    // screen.
    previous_->assign(indices.begin(), indices.end());
}

void GIFEncoder::writeFrame(std::span<const std::uint8_t> indices, int left, int top, int width,
                            int height, bool transparent, int delay) {
    // Graphic control extension: disposal "leave in place", optional transparent index.
    data_.insert(data_.end(), {0x21, 0xF9, 0x04});
    // Disposal method 1 sits in bits 2 … 4 (0x04); bit 0 sets the transparency flag.
    data_.push_back(transparent ? 0x05 : 0x04);
    lastDelayOffset_ = data_.size();
    appendUInt16(delay);
    data_.push_back(transparent ? transparentIndex : 0);
    data_.push_back(0x00);

    // Image descriptor: no local colour table, not interlaced.
    data_.push_back(0x2C);
    appendUInt16(left);
    appendUInt16(top);
    appendUInt16(width);
    appendUInt16(height);
    data_.push_back(0x00);

    const std::vector<std::uint8_t> compressed =
        lzwCompressInPieces(indices, lzwMinimumCodeSize, lzwPieceCount(indices.size(), workers_), workers_);
    data_.push_back(lzwMinimumCodeSize);
    // Each sub-block is prefixed by its length: 600 bytes go out as 255, 255 and 90.
    for (std::size_t start = 0; start < compressed.size(); start += maximumSubBlockLength) {
        const std::size_t length = std::min(maximumSubBlockLength, compressed.size() - start);
        data_.push_back(static_cast<std::uint8_t>(length));
        data_.insert(data_.end(), compressed.begin() + static_cast<std::ptrdiff_t>(start),
                     compressed.begin() + static_cast<std::ptrdiff_t>(start + length));
    }
    data_.push_back(0x00);  // block terminator
}

std::vector<std::uint8_t> GIFEncoder::takeFinishedData() {
    // The last frame begins with its graphic control extension, four bytes ahead of its delay.
    const std::size_t finished = lastDelayOffset_ ? *lastDelayOffset_ - 4 : data_.size();
    const auto end = data_.begin() + static_cast<std::ptrdiff_t>(finished);
    std::vector<std::uint8_t> taken(data_.begin(), end);
    data_.erase(data_.begin(), end);
    // Shifted to point at the same delay in the shortened data_: an offset of 1000 takes 996 bytes
    // and becomes 4.
    if (lastDelayOffset_) *lastDelayOffset_ -= finished;
    return taken;
}

void GIFEncoder::extendLastDelay(int extra) {
    if (!lastDelayOffset_) return;
    const std::size_t offset = *lastDelayOffset_;
    // The sum saturates at 65535 so it still fits the field; a delay of 4 extended by 4 becomes 8.
    const int delay = data_[offset] | (data_[offset + 1] << 8);
    const int extended = std::min(delay + extra, uint16Max);
    data_[offset] = static_cast<std::uint8_t>(extended & 0xFF);
    data_[offset + 1] = static_cast<std::uint8_t>(extended >> 8);
}

}  // namespace tamso
