// The C interface: argument checks, ownership of what the library hands out, and the edge where
// every failure becomes a status.
#include "dravlib/dravlib.h"

#include "Failure.h"
#include "GIFAnimationEncoder.h"
#include "Quantization.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using dravlib::Failure;
using dravlib::guarded;

// Owns one finished GIF. dravlib_animation_bytes lends its bytes until dravlib_animation_free
// deletes it.
struct dravlib_animation {
    std::vector<std::uint8_t> bytes;
};

// Members are destroyed in reverse order, so result goes before the attributes it was made with.
// The palette is copied out of result once, when the remapper is created.
struct dravlib_remapper {
    dravlib::LiqAttr attributes;
    dravlib::LiqResult result;
    std::vector<std::uint8_t> palette;  // red, green, blue per entry
    std::mutex remapping;               // libimagequant's result is not reentrant
};

namespace {

// GIF stores each side in 16 bits, so 65535 is the largest side accepted by both encoders and by
// the frame indexer.
constexpr std::uint32_t maxSide = 65535;

// Runs before any frame is read, so a refused call never reaches the callback. Every call checks
// that reserved is null.
bool validEncoding(std::uint32_t width, std::uint32_t height, std::size_t frameCount, const void* reserved,
                   dravlib_read_frame readFrame) {
    return width >= 1 && width <= maxSide && height >= 1 && height <= maxSide && frameCount >= 1 && !reserved &&
           readFrame;
}

// The remapper's palette is chosen with care once; frames are then only mapped.
constexpr int remapperSpeed = 3;

// One frame row of B, G, R, A bytes handed to libimagequant as opaque R, G, B, A.
struct BGRAFrame {
    // Points at row 0. Row r starts at pixels + r * bytesPerRow, so the stride may be wider than 4
    // * width.
    const std::uint8_t* pixels;
    std::uint32_t bytesPerRow;
};

// libimagequant calls this once per row. Bytes 0 and 2 swap places and alpha is forced to 255, so
// source alpha is ignored. For example, bytes {10, 20, 30, 128} become r=30, g=20, b=10, a=255.
void readBGRARow(liq_color rowOut[], int row, int width, void* user) {
    const auto& frame = *static_cast<const BGRAFrame*>(user);
    const std::uint8_t* p = frame.pixels + static_cast<std::size_t>(row) * frame.bytesPerRow;
    for (int x = 0; x < width; ++x, p += 4) rowOut[x] = {p[2], p[1], p[0], 255};
}

// The samples as a histogram: one entry per distinct colour with its count.
std::vector<liq_histogram_entry> histogram(const std::uint32_t* samples, std::size_t count) {
    std::vector<std::uint32_t> sorted(samples, samples + count);
    for (auto& sample : sorted) sample &= 0x00FFFFFF;
    std::sort(sorted.begin(), sorted.end());
    std::vector<liq_histogram_entry> entries;
    // Sorting puts equal colours next to each other. j stops at the first different value, so j -
    // i is that colour's count, capped at the largest 32-bit unsigned.
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        const std::uint32_t c = sorted[i];
        // For example, 0x00102030 gives r=0x10, g=0x20, b=0x30.
        entries.push_back({{static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                            static_cast<unsigned char>(c), 255},
                           static_cast<unsigned>(std::min<std::size_t>(j - i, 0xFFFFFFFFu))});
        i = j;
    }
    return entries;
}

}  // namespace

extern "C" {

int dravlib_libwebp_version(char* buffer, size_t capacity) {
    // The major, minor and revision numbers sit in separate bytes. For example, 0x010203 becomes
    // "1.2.3".
    const int version = WebPGetEncoderVersion();
    const std::string text = std::to_string((version >> 16) & 0xFF) + "." + std::to_string((version >> 8) & 0xFF) +
                             "." + std::to_string(version & 0xFF);
    // The full length is always returned, so a null buffer or zero capacity only measures. A short
    // buffer gets a cut but terminated text: capacity 2 with "1.4.0" writes "1" and a terminator
    // and returns 5.
    if (buffer && capacity > 0) {
        const std::size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

int dravlib_encode_gif_animation(uint32_t width, uint32_t height, size_t frame_count, const void* reserved,
                                 dravlib_read_frame read_frame, void* context, dravlib_animation** animation) {
    // The output is cleared before the other checks, so every failing path leaves *animation null.
    if (!animation) return DRAVLIB_INVALID_ARGUMENT;
    *animation = nullptr;
    if (!validEncoding(width, height, frame_count, reserved, read_frame)) return DRAVLIB_INVALID_ARGUMENT;
    // If the encoder throws, control leaves before release. made then frees the partial bytes and
    // *animation stays null.
    return guarded([&] {
        auto made = std::make_unique<dravlib_animation>();
        std::vector<std::uint8_t>& bytes = made->bytes;
        // The encoder hands over pieces in file order, so appending them gives the whole GIF.
        const auto keep = [&](const std::uint8_t* data, std::size_t length) {
            bytes.insert(bytes.end(), data, data + length);
        };
        dravlib::encodeGIFAnimation(width, height, frame_count, read_frame, context, keep);
        *animation = made.release();
        return DRAVLIB_OK;
    });
}

int dravlib_stream_gif_animation(uint32_t width, uint32_t height, size_t frame_count, const void* reserved,
                                 dravlib_read_frame read_frame, void* context, dravlib_write_bytes write,
                                 void* write_context) {
    // A missing write callback is refused together with the other arguments, before any frame is
    // read.
    if (!validEncoding(width, height, frame_count, reserved, read_frame) || !write) return DRAVLIB_INVALID_ARGUMENT;
    return guarded([&] {
        const auto writeOut = [&](const std::uint8_t* data, std::size_t length) {
            // A nonzero return from write is thrown through the encoder, so no further frame is
            // read and nothing more is written.
            if (write(write_context, data, length) != 0) throw Failure{DRAVLIB_WRITE_FAILED};
        };
        dravlib::encodeGIFAnimation(width, height, frame_count, read_frame, context, writeOut);
        return DRAVLIB_OK;
    });
}

const uint8_t* dravlib_animation_bytes(const dravlib_animation* animation, size_t* length) {
    // A null animation gives length 0 and a null pointer.
    if (length) *length = animation ? animation->bytes.size() : 0;
    return animation ? animation->bytes.data() : nullptr;
}

void dravlib_animation_free(dravlib_animation* animation) { delete animation; }

int dravlib_remapper_new(const uint32_t* samples, size_t count, uint32_t max_colors, dravlib_remapper** remapper) {
    if (!remapper) return DRAVLIB_INVALID_ARGUMENT;
    *remapper = nullptr;
    if (!samples || count == 0 || max_colors < 2 || max_colors > 256) return DRAVLIB_INVALID_ARGUMENT;
    return guarded([&] {
        auto made = std::make_unique<dravlib_remapper>();
        // A failure here or below throws before release, so the half-built remapper is freed.
        made->attributes = dravlib::makeAttributes(static_cast<int>(max_colors), remapperSpeed);
        dravlib::LiqHistogram histogram(liq_histogram_create(made->attributes.get()));
        if (!histogram) throw std::bad_alloc();
        const std::vector<liq_histogram_entry> entries = ::histogram(samples, count);
        if (liq_histogram_add_colors(histogram.get(), made->attributes.get(), entries.data(),
                                     static_cast<int>(entries.size()), 0) != LIQ_OK)
            throw Failure{DRAVLIB_QUANTIZATION_FAILED};
        liq_result* result = nullptr;
        // Both the status and a null result are treated as failure.
        if (liq_histogram_quantize(histogram.get(), made->attributes.get(), &result) != LIQ_OK || !result)
            throw Failure{DRAVLIB_QUANTIZATION_FAILED};
        made->result.reset(result);
        // Frames map to their nearest colours: no dither, so equal pixels get equal indices.
        liq_set_dithering_level(result, 0);
        const liq_palette* palette = liq_get_palette(result);
        // Flattens the palette into packed RGB triples, so entry i starts at byte 3 * i.
        for (unsigned i = 0; i < palette->count; ++i)
            made->palette.insert(made->palette.end(),
                                 {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
        *remapper = made.release();
        return DRAVLIB_OK;
    });
}

// Returns the number of entries, not bytes. The pointer stays valid until dravlib_remapper_free.
size_t dravlib_remapper_palette(const dravlib_remapper* remapper, const uint8_t** palette) {
    if (!remapper) {
        if (palette) *palette = nullptr;
        return 0;
    }
    if (palette) *palette = remapper->palette.data();
    return remapper->palette.size() / 3;
}

int dravlib_remapper_index_frame(dravlib_remapper* remapper, const uint8_t* bgra, size_t length, uint32_t width,
                                 uint32_t height, uint32_t bytes_per_row, uint32_t flags, uint8_t* indices) {
    // The stride must hold width pixels: with width 10, a stride of 39 gives 39 / 4 = 9 and is
    // refused.
    if (!remapper || !bgra || !indices || flags != 0 || width < 1 || height < 1 || width > maxSide ||
        height > maxSide || bytes_per_row / 4 < width)
        return DRAVLIB_INVALID_ARGUMENT;
    // The last row needs no padding. For height 3, stride 48 and width 10, at least 2 * 48 + 40 =
    // 136 bytes are required.
    if (length < (static_cast<std::size_t>(height) - 1) * bytes_per_row + std::size_t{4} * width)
        return DRAVLIB_INVALID_ARGUMENT;
    return guarded([&] {
        // frame is declared before image, so image, which reads rows through it, is destroyed
        // first.
        BGRAFrame frame{bgra, bytes_per_row};
        // Held across image creation and remapping so concurrent calls take turns on the shared
        // result.
        std::lock_guard lock(remapper->remapping);
        dravlib::LiqImage image(liq_image_create_custom(remapper->attributes.get(), readBGRARow, &frame,
                                                        static_cast<int>(width), static_cast<int>(height), 0));
        if (!image) throw Failure{DRAVLIB_INVALID_ARGUMENT};
        // indices receives width * height bytes, one palette index per pixel, rows packed with no
        // stride.
        const liq_error error = liq_write_remapped_image(remapper->result.get(), image.get(), indices,
                                                         static_cast<std::size_t>(width) * height);
        // Out-of-memory keeps its own meaning; any other library error is reported as a
        // quantization failure.
        if (error == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
        if (error != LIQ_OK) throw Failure{DRAVLIB_QUANTIZATION_FAILED};
        return DRAVLIB_OK;
    });
}

void dravlib_remapper_free(dravlib_remapper* remapper) { delete remapper; }

}  // extern "C"
