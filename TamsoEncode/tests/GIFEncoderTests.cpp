/*
 * Tests the GIF writer and its LZW compressor in two ways: by matching exact bytes at known
 * offsets, and by decoding the output through giflib from memory. A flat-table reference coder
 * defines the expected LZW code stream. Random and screen-like generators supply index data. The
 * writer tests cover the header and colour table, changed-box frames with a transparent index,
 * merging of identical frames into longer delays, streaming of finished bytes, 255-byte
 * sub-blocks, input rejection and a composed playback through the identify and convert commands.
 * The LZW tests cover exact streams, smaller code sizes and piecewise coding.
 */
#include "TamsoEncode/GIF/GIFEncoder.h"
#include "TamsoEncode/GIF/LZWCompression.h"
#include "TamsoEncode/Support/StripeWorkers.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace tamso {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- An independent reading of the written files, through giflib ----

struct DecodedImage {
    int left = 0, top = 0, width = 0, height = 0;
    Bytes indices;
    int delay = 0;
    // Defaults to NO_TRANSPARENT_COLOR so an image without a graphics control extension reads as
    // having no transparent index.
    int transparentIndex = NO_TRANSPARENT_COLOR;
    int disposal = 0;
};

// Logical screen size, the global colour table (empty if the file has none), and the images in
// file order.
struct DecodedGIF {
    int width = 0, height = 0;
    std::vector<PaletteColor> colors;
    std::vector<DecodedImage> images;
};

// Cursor for giflib's input callback; it points at bytes it does not own, so the vector must
// outlive the decode.
struct MemoryReader {
    const Bytes* bytes;
    std::size_t position = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // Clamped to what remains, so a read past the end copies fewer bytes than asked and returns
    // that smaller count, 0 once exhausted.
    const std::size_t count = std::min<std::size_t>(length, reader->bytes->size() - reader->position);
    std::memcpy(buffer, reader->bytes->data() + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

DecodedGIF decodeWithGiflib(Bytes bytes) {
    // Taken by value so the trailer byte can be appended: the encoder's data stops before it, and
    // giflib needs it to end the file.
    if (bytes.empty() || bytes.back() != 0x3B) bytes.push_back(0x3B);
    MemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readFromMemory, &error);
    if (!gif) throw std::runtime_error(std::string("DGifOpen: ") + GifErrorString(error));
    // Closes the handle on every exit, including the throw when DGifSlurp fails.
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> closer(gif, [](GifFileType* g) {
        int ignored = 0;
        DGifCloseFile(g, &ignored);
    });
    // Reads every image and its extension blocks into SavedImages at once.
    if (DGifSlurp(gif) != GIF_OK) throw std::runtime_error(std::string("DGifSlurp: ") + GifErrorString(gif->Error));

    DecodedGIF decoded;
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    // The null check covers files without a global colour table.
    for (int i = 0; gif->SColorMap && i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType& c = gif->SColorMap->Colors[i];
        decoded.colors.push_back({c.Red, c.Green, c.Blue});
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        DecodedImage image;
        image.left = saved.ImageDesc.Left;
        image.top = saved.ImageDesc.Top;
        image.width = saved.ImageDesc.Width;
        image.height = saved.ImageDesc.Height;
        // RasterBits holds exactly width × height indices, row by row, for each image.
        image.indices.assign(saved.RasterBits, saved.RasterBits + image.width * image.height);
        GraphicsControlBlock control;
        // Fails when the image has no graphics control extension, leaving delay 0, no transparency
        // and disposal 0.
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
            image.delay = control.DelayTime;
            image.transparentIndex = control.TransparentColor;
            image.disposal = control.DisposalMode;
        }
        decoded.images.push_back(std::move(image));
    }
    return decoded;
}

// ---- The code stream exactly as defined: a flat table cleared by a sweep at every reset ----

Bytes referenceLZW(const Bytes& indices) {
    // Codes are packed least significant bit first: each is ORed above the count bits still
    // pending, and whole bytes are shifted out from the bottom.
    Bytes out;
    std::uint64_t bits = 0;
    int count = 0;
    const auto emit = [&](int code, int width) {
        bits |= std::uint64_t(code) << count;
        count += width;
        while (count >= 8) {
            out.push_back(std::uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    const int clear = 256, end = 257;
    int next = 258, width = 9;
    // Keyed by prefix * 256 + next index; prefixes stay below 4096, so the largest key is 4095 *
    // 256 + 255, one below 2^20. -1 marks an absent string.
    std::vector<std::int32_t> table(1 << 20, -1);
    emit(clear, width);
    // Empty input writes only the clear code and then the end code.
    if (!indices.empty()) {
        int prefix = indices[0];
        for (std::size_t i = 1; i < indices.size(); ++i) {
            const int k = indices[i];
            const int key = prefix * 256 + k;
            // The string prefix + k is already known, so matching continues with its code as the
            // new prefix.
            if (table[key] >= 0) {
                prefix = table[key];
                continue;
            }
            emit(prefix, width);
            // The table is full once code 4095 is taken, so a clear is written at width 12, every
            // entry is swept away and coding restarts at 9 bits.
            if (next > 4095) {
                emit(clear, width);
                std::fill(table.begin(), table.end(), -1);
                next = 258;
                width = 9;
            } else {
                table[key] = next;
                // The width rises after the entry numbered 1 << width is added. Example: once
                // entry 512 is assigned at width 9, later codes take 10 bits; growth stops at 12.
                if (next == (1 << width) && width < 12) ++width;
                ++next;
            }
            prefix = k;
        }
        emit(prefix, width);
        // The decoder adds its last entry on reading that code, which may widen its codes.
        if (next == (1 << width) && width < 12) ++width;
    }
    // Written at the width the decoder expects after its last entry, which may be one bit wider
    // than the final data code.
    emit(end, width);
    // The last partial byte goes out with its unused high bits zero.
    if (count > 0) out.push_back(std::uint8_t(bits));
    return out;
}

// ---- Inputs ----

Bytes randomIndices(std::size_t count, int alphabet, unsigned seed) {
    // A fixed seed makes every input reproducible; indices are uniform over 0 to alphabet − 1.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    Bytes indices(count);
    for (auto& index : indices) index = static_cast<std::uint8_t>(pick(random));
    return indices;
}

// Runs of random length and colour with occasional repeats of earlier stretches, like text and
// flat areas of a screen: long strings, many table entries, several clears.
Bytes screenLikeIndices(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes indices;
    while (indices.size() < count) {
        // Copies start only after 64 indices exist, so with a length of at most 55, indices.size()
        // − length stays positive and the copied stretch lies within what is already written.
        if (indices.size() > 64 && random() % 3 == 0) {
            const std::size_t length = 8 + random() % 48;
            const std::size_t from = random() % (indices.size() - length);
            for (std::size_t i = 0; i < length; ++i) indices.push_back(indices[from + i]);
        } else {
            // A run of 1 to 12 copies of one index below 40.
            indices.insert(indices.end(), 1 + random() % 12, static_cast<std::uint8_t>(random() % 40));
        }
    }
    // The last run or copy may overshoot, so the result is trimmed to exactly count.
    indices.resize(count);
    return indices;
}

std::vector<PaletteColor> greyPalette(int count) {
    std::vector<PaletteColor> palette;
    // Entry i is (i, i, 255 − i), so each index has its own colour and a displayed colour
    // identifies its index.
    for (int i = 0; i < count; ++i) palette.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(255 - i)});
    return palette;
}

// 13 bytes of signature and screen descriptor, a colour table of 256 entries × 3 bytes, and a
// 19-byte loop extension when looping.
std::size_t headerLength(bool loops) { return 13 + 768 + (loops ? 19 : 0); }

// Little-endian, as are all 16-bit GIF fields.
int uint16At(const Bytes& data, std::size_t offset) { return data[offset] | (data[offset + 1] << 8); }

// ---- The writer's byte layout ----

TEST(GIFEncoder, WritesHeaderScreenDescriptorTableAndLoop) {
    const std::vector<PaletteColor> palette = {{1, 2, 3}, {250, 128, 0}, {9, 8, 7}};
    for (const bool loops : {true, false}) {
        SCOPED_TRACE(loops);
        // A 3-colour palette checks that the table is still written at its full 256 entries.
        const GIFEncoder encoder({.width = 300, .height = 2, .frameDelay = 3, .loopForever = loops}, palette);
        const Bytes& data = encoder.data();
        ASSERT_EQ(data.size(), headerLength(loops));

        // 0x2C 0x01 is width 300, 0x02 0x00 height 2. 0xF7 sets the global table flag, colour
        // resolution 7 and size field 7, so the table has 2^(7+1) = 256 entries.
        const Bytes screen = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x02, 0x00, 0xF7, 0x00, 0x00};
        EXPECT_EQ(Bytes(data.begin(), data.begin() + 13), screen);
        EXPECT_EQ(Bytes(data.begin() + 13, data.begin() + 22), (Bytes{1, 2, 3, 250, 128, 0, 9, 8, 7}));
        // The unused entries 3 to 255 are written as zeros.
        EXPECT_TRUE(std::all_of(data.begin() + 22, data.begin() + 13 + 768, [](std::uint8_t b) { return b == 0; }));
        if (loops) {
            // Application extension whose sub-block holds 1 and a loop count of 0, which viewers
            // treat as looping forever; it begins at 13 + 768 = 781.
            const Bytes loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                0x03, 0x01, 0x00, 0x00, 0x00};
            EXPECT_EQ(Bytes(data.begin() + 781, data.end()), loop);
        }
    }
}

TEST(GIFEncoder, WritesFirstFrameWholeAndOpaque) {
    GIFEncoder encoder({.width = 4, .height = 3, .frameDelay = 7, .loopForever = true}, greyPalette(12));
    const Bytes frame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    encoder.addFrame(frame);

    const Bytes& data = encoder.data();
    const std::size_t at = headerLength(true);
    // Packed byte 0x04 is disposal 1 (leave the image in place) with no transparency flag; delay 7
    // follows as 7, 0, then transparent index 0 and the block terminator.
    const Bytes control = {0x21, 0xF9, 0x04, 0x04, 7, 0, 0x00, 0x00};
    // Image at 0,0 sized 4 × 3, packed byte 0 (no local table, not interlaced), then LZW minimum
    // code size 8.
    const Bytes descriptor = {0x2C, 0, 0, 0, 0, 4, 0, 3, 0, 0x00, 0x08};
    EXPECT_EQ(Bytes(data.begin() + at, data.begin() + at + 8), control);
    EXPECT_EQ(Bytes(data.begin() + at + 8, data.begin() + at + 19), descriptor);

    const DecodedGIF decoded = decodeWithGiflib(data);
    ASSERT_EQ(decoded.images.size(), 1u);
    EXPECT_EQ(decoded.images[0].indices, frame);
    EXPECT_EQ(decoded.images[0].disposal, DISPOSE_DO_NOT);
}

TEST(GIFEncoder, WritesOnlyTheChangedBoxWithUnchangedPixelsTransparent) {
    const int width = 16, height = 10;
    GIFEncoder encoder({.width = width, .height = height, .frameDelay = 5, .loopForever = false}, greyPalette(20));
    Bytes frame(width * height, 3);
    encoder.addFrame(frame);
    const std::size_t secondFrameStart = encoder.data().size();

    frame[7 * width + 5] = 9;
    encoder.addFrame(frame);
    const Bytes& data = encoder.data();
    const std::size_t at = secondFrameStart;
    // 0x05 adds the transparency flag to disposal 1; the transparent index is 255. With the
    // palette capped at 255 colours, no frame colour uses that index.
    EXPECT_EQ(Bytes(data.begin() + at, data.begin() + at + 8), (Bytes{0x21, 0xF9, 0x04, 0x05, 5, 0, 255, 0x00}));
    // One changed pixel at x 5, y 7 gives a 1 × 1 image there.
    EXPECT_EQ(Bytes(data.begin() + at + 8, data.begin() + at + 18), (Bytes{0x2C, 5, 0, 7, 0, 1, 0, 1, 0, 0x00}));

    // Two changes span a 4 × 3 box; inside it only they are opaque.
    frame[2 * width + 3] = 11;
    frame[4 * width + 6] = 12;
    encoder.addFrame(frame);

    // Decodes the data before the third frame is added, so the later frame appears only because
    // data() refers to the encoder's buffer.
    const DecodedGIF decoded = decodeWithGiflib(data);
    ASSERT_EQ(decoded.images.size(), 3u);
    const DecodedImage& single = decoded.images[1];
    EXPECT_EQ((std::vector<int>{single.left, single.top, single.width, single.height}), (std::vector<int>{5, 7, 1, 1}));
    EXPECT_EQ(single.indices, Bytes{9});
    EXPECT_EQ(single.transparentIndex, 255);

    const DecodedImage& box = decoded.images[2];
    // Changes at (3, 2) and (6, 4) give left 3, top 2, width 6 − 3 + 1 = 4 and height 4 − 2 + 1 =
    // 3.
    EXPECT_EQ((std::vector<int>{box.left, box.top, box.width, box.height}), (std::vector<int>{3, 2, 4, 3}));
    EXPECT_EQ(box.indices, (Bytes{11, 255, 255, 255,  //
                                  255, 255, 255, 255,  //
                                  255, 255, 255, 12}));
    EXPECT_EQ(box.transparentIndex, 255);
}

// Sparse random changes: every image must be the exact bounding box of what changed, and the
// frames composed as a viewer does must be the frames added.
TEST(GIFEncoder, ChangedBoxesBoundEveryChangeAndComposeBackToEachFrame) {
    const int width = 23, height = 17;
    std::mt19937 random(21);
    std::vector<Bytes> frames = {randomIndices(width * height, 50, 20)};
    for (int f = 0; f < 40; ++f) {
        Bytes next = frames.back();
        const int changes = 1 + int(random() % 4);
        // A change may write the value already there, so some frames equal the one before them.
        for (int c = 0; c < changes; ++c) next[random() % next.size()] = std::uint8_t(random() % 50);
        frames.push_back(std::move(next));
    }
    GIFEncoder encoder({.width = width, .height = height, .frameDelay = 2, .loopForever = true}, greyPalette(50));
    for (const Bytes& frame : frames) encoder.addFrame(frame);
    const DecodedGIF decoded = decodeWithGiflib(encoder.data());

    Bytes canvas(width * height);
    std::size_t image = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        // A frame equal to its predecessor produces no image, so the image counter does not
        // advance.
        if (f > 0 && frames[f] == frames[f - 1]) continue;
        ASSERT_LT(image, decoded.images.size());
        const DecodedImage& written = decoded.images[image++];
        if (f > 0) {
            // Bounds start out inverted and shrink to the tightest box around every differing
            // pixel.
            int left = width, top = height, right = -1, bottom = -1;
            for (int p = 0; p < width * height; ++p) {
                if (frames[f][p] == frames[f - 1][p]) continue;
                left = std::min(left, p % width), right = std::max(right, p % width);
                top = std::min(top, p / width), bottom = std::max(bottom, p / width);
            }
            EXPECT_EQ((std::vector<int>{written.left, written.top, written.width, written.height}),
                      (std::vector<int>{left, top, right - left + 1, bottom - top + 1}));
        }
        for (int y = 0; y < written.height; ++y) {
            for (int x = 0; x < written.width; ++x) {
                const std::uint8_t index = written.indices[y * written.width + x];
                // Composes as a viewer does with disposal 1: transparent pixels keep what the
                // canvas showed before.
                if (index != written.transparentIndex) canvas[(written.top + y) * width + written.left + x] = index;
            }
        }
        ASSERT_EQ(canvas, frames[f]);
    }
    // Every decoded image must match a frame; none is left over.
    EXPECT_EQ(image, decoded.images.size());
}

TEST(GIFEncoder, IdenticalFramesLengthenThePreviousImageUpTo65535) {
    struct Case {
        int frames;
        int delay;
        int expected;
    };
    // Identical frames sum their delays: 2 × 4 = 8, 5 × 3 = 15, and 700 × 100 = 70000 is held at
    // the 16-bit maximum 65535, still as a single image.
    for (const Case c : {Case{2, 4, 8}, Case{5, 3, 15}, Case{700, 100, 65535}}) {
        SCOPED_TRACE(c.frames);
        GIFEncoder encoder({.width = 8, .height = 8, .frameDelay = c.delay, .loopForever = true}, greyPalette(4));
        const Bytes frame = randomIndices(64, 4, 1);
        for (int i = 0; i < c.frames; ++i) encoder.addFrame(frame);

        const DecodedGIF decoded = decodeWithGiflib(encoder.data());
        ASSERT_EQ(decoded.images.size(), 1u);
        EXPECT_EQ(decoded.images[0].delay, c.expected);
    }
}

TEST(GIFEncoder, DelayExtensionAppliesToTheLatestImageOnly) {
    GIFEncoder encoder({.width = 3, .height = 1, .frameDelay = 10, .loopForever = true}, greyPalette(4));
    for (const Bytes& frame : {Bytes{0, 1, 2}, Bytes{0, 1, 2}, Bytes{0, 3, 2}, Bytes{0, 3, 2}, Bytes{0, 3, 2}}) {
        encoder.addFrame(frame);
    }
    const DecodedGIF decoded = decodeWithGiflib(encoder.data());
    ASSERT_EQ(decoded.images.size(), 2u);
    // Frames 1 and 2 are equal (2 × 10); frames 3 to 5 repeat the second image (3 × 10).
    EXPECT_EQ(decoded.images[0].delay, 20);
    EXPECT_EQ(decoded.images[1].delay, 30);
}

// Taking the finished bytes after every frame, then the rest, gives the same file, while only the
// last frame's bytes (their delay still growing) stay behind.
TEST(GIFEncoder, FinishedBytesTakenFrameByFrameMakeTheSameFile) {
    const GIFEncoder::Options options{.width = 3, .height = 1, .frameDelay = 10, .loopForever = true};
    GIFEncoder kept(options, greyPalette(4));
    GIFEncoder taken(options, greyPalette(4));
    // The header is final as soon as the encoder is made, so all of it can be taken at once.
    Bytes streamed = taken.takeFinishedData();
    EXPECT_TRUE(taken.data().empty()) << "the head is final at once";
    for (const Bytes& frame : {Bytes{0, 1, 2}, Bytes{0, 1, 2}, Bytes{0, 3, 2}, Bytes{0, 3, 2}, Bytes{1, 3, 2}}) {
        kept.addFrame(frame);
        taken.addFrame(frame);
        const Bytes finished = taken.takeFinishedData();
        streamed.insert(streamed.end(), finished.begin(), finished.end());
        ASSERT_GE(taken.data().size(), 2u);
        // What stays behind starts with the latest graphics control extension, whose delay a later
        // identical frame may still raise.
        EXPECT_EQ(Bytes(taken.data().begin(), taken.data().begin() + 2), (Bytes{0x21, 0xF9}));
        EXPECT_EQ(std::count(taken.data().begin(), taken.data().end(), 0x2C), 1) << "one image left";
    }
    // The bytes still held complete the stream.
    streamed.insert(streamed.end(), taken.data().begin(), taken.data().end());
    EXPECT_EQ(streamed, kept.data());
}

TEST(GIFEncoder, EmptyFramesOnlyLengthenTheDelay) {
    // Height 0 makes every frame empty, so each frame's pixel count is 0.
    GIFEncoder encoder({.width = 5, .height = 0, .frameDelay = 6, .loopForever = false}, greyPalette(2));
    for (int i = 0; i < 3; ++i) encoder.addFrame({});
    const Bytes& data = encoder.data();
    const std::size_t delayOffset = headerLength(false) + 4;
    // The delay follows 0x21, 0xF9, 0x04 and the packed byte; three frames of 6 give 18, all in
    // one image.
    EXPECT_EQ(uint16At(data, delayOffset), 18);
    EXPECT_EQ(std::count(data.begin() + static_cast<std::ptrdiff_t>(headerLength(false)), data.end(), 0x2C), 1);
}

TEST(GIFEncoder, SplitsImageDataIntoSubBlocksOf255Bytes) {
    const int width = 64, height = 64;
    GIFEncoder encoder({.width = width, .height = height, .frameDelay = 2, .loopForever = false}, greyPalette(255));
    const Bytes frame = randomIndices(width * height, 255, 7);
    encoder.addFrame(frame);
    const Bytes expected = lzwCompress(frame, 8);
    // The stream must span more than three full blocks and end in a partial one, so both block
    // lengths are checked.
    ASSERT_GT(expected.size(), 255u * 3);
    ASSERT_NE(expected.size() % 255, 0u);

    const Bytes& data = encoder.data();
    // Skips the 8-byte control extension and the 10-byte descriptor to reach the code-size byte.
    std::size_t at = headerLength(false) + 8 + 10;
    ASSERT_EQ(data[at++], 8);
    Bytes joined;
    std::vector<std::size_t> lengths;
    while (data[at] != 0) {
        const std::size_t length = data[at++];
        lengths.push_back(length);
        joined.insert(joined.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    // One zero-length block ends the data and is the last byte written.
    EXPECT_EQ(at + 1, data.size());
    EXPECT_EQ(joined, expected);
    ASSERT_EQ(lengths.size(), expected.size() / 255 + 1);
    EXPECT_TRUE(std::all_of(lengths.begin(), lengths.end() - 1, [](std::size_t n) { return n == 255; }));
    EXPECT_EQ(lengths.back(), expected.size() % 255);
}

TEST(GIFEncoder, RejectsInputOutsideItsFormat) {
    const GIFEncoder::Options fine{.width = 4, .height = 4, .frameDelay = 2, .loopForever = true};
    // 256 colours are rejected and 255 accepted.
    EXPECT_THROW(GIFEncoder(fine, greyPalette(256)), std::invalid_argument);
    EXPECT_NO_THROW(GIFEncoder(fine, greyPalette(255)));
    // Positional order is width, height, frameDelay, loopForever: a width over 16 bits, a negative
    // height and a delay over 16 bits.
    for (const GIFEncoder::Options options : {GIFEncoder::Options{65536, 4, 2, true},
                                              GIFEncoder::Options{4, -1, 2, true},
                                              GIFEncoder::Options{4, 4, 65536, true}}) {
        EXPECT_THROW(GIFEncoder(options, greyPalette(2)), std::invalid_argument);
    }
    GIFEncoder encoder(fine, greyPalette(2));
    // A frame must hold exactly width × height = 16 indices.
    EXPECT_THROW(encoder.addFrame(Bytes(15)), std::invalid_argument);
    encoder.addFrame(Bytes(16));
    EXPECT_THROW(encoder.addFrame(Bytes(17)), std::invalid_argument);
}

// A whole animation as a viewer composes it: each frame as displayed must show exactly the
// colours of the frame that was added, and its display time.
TEST(GIFEncoder, ImageMagickComposesEveryFrameAsAdded) {
    const int width = 40, height = 24;
    const std::vector<PaletteColor> palette = greyPalette(200);
    std::vector<Bytes> frames = {screenLikeIndices(width * height, 3)};
    frames.push_back(frames.back());
    // Thirty pixels take the new indices 150 to 179, so the second image is a small changed box.
    for (int i = 0; i < 30; ++i) frames.back()[(i * 7 + 100) % (width * height)] = std::uint8_t(150 + i);
    frames.push_back(frames.back());  // unchanged: shown longer
    frames.push_back(randomIndices(width * height, 200, 9));

    GIFEncoder encoder({.width = width, .height = height, .frameDelay = 4, .loopForever = true}, palette);
    for (const Bytes& frame : frames) encoder.addFrame(frame);
    // takeData on an rvalue encoder; the trailer is then appended so external tools read a
    // complete file.
    Bytes file = std::move(encoder).takeData();
    file.push_back(0x3B);

    // The process id keeps concurrent test runs from sharing one file.
    const auto path = std::filesystem::temp_directory_path() / ("tamso-gif-" + std::to_string(::getpid()) + ".gif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    const auto run = [](const std::string& command) {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string output;
        char buffer[65536];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
        return output;
    };
    const std::string delays = run("identify -format '%T ' " + path.string());
    // -coalesce composes each image onto the frames before it, and rgb:- writes raw 8-bit red,
    // green and blue triples for every frame.
    const std::string rgb = run("convert " + path.string() + " -coalesce -depth 8 rgb:-");
    std::filesystem::remove(path);

    // Frame 2 repeats frame 1, so the second image shows for 4 + 4 = 8, and only three frames
    // appear.
    EXPECT_EQ(delays, "4 8 4 ");
    const std::vector<Bytes> shown = {frames[0], frames[1], frames[3]};
    ASSERT_EQ(rgb.size(), shown.size() * width * height * 3);
    for (std::size_t f = 0; f < shown.size(); ++f) {
        for (int p = 0; p < width * height; ++p) {
            const PaletteColor expected = palette[shown[f][p]];
            const std::size_t at = (f * width * height + p) * 3;
            const PaletteColor actual{std::uint8_t(rgb[at]), std::uint8_t(rgb[at + 1]), std::uint8_t(rgb[at + 2])};
            ASSERT_EQ(actual, expected) << "frame " << f << " pixel " << p;
        }
    }
}

// ---- LZW ----

TEST(LZWCompress, EmptyInputIsClearThenEnd) {
    // Clear 256 and end 257 at 9 bits: 256 | 257 << 9 = 0x20300, which gives bytes 0x00, 0x03,
    // 0x02.
    EXPECT_EQ(lzwCompress({}, 8), (Bytes{0x00, 0x03, 0x02}));
}

TEST(LZWCompress, MatchesTheDefinedCodeStreamAndDecodesBack) {
    struct Case {
        const char* name;
        Bytes indices;
        int width;
    };
    // Each width divides its input length, so it can also be written as one whole frame.
    const std::vector<Case> cases = {
        {"single index", Bytes{200}, 1},
        {"5000 equal indices", Bytes(5000, 42), 100},
        {"ascending bytes", [] {
             Bytes b(4096);
             for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i);
             return b;
         }(), 64},
        {"random bytes, many clears", randomIndices(200'000, 256, 11), 500},
        {"random, small alphabet", randomIndices(120'000, 5, 12), 400},
        {"long varied, screen-like", screenLikeIndices(400'000, 13), 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes compressed = lzwCompress(c.indices, 8);
        // Byte-exact against the flat-table reference, including the clears on the 200,000 random
        // bytes.
        EXPECT_EQ(compressed, referenceLZW(c.indices));

        const int height = static_cast<int>(c.indices.size()) / c.width;
        ASSERT_EQ(std::size_t(c.width) * height, c.indices.size());
        GIFEncoder encoder({.width = c.width, .height = height, .frameDelay = 2, .loopForever = false}, greyPalette(255));
        encoder.addFrame(c.indices);
        const DecodedGIF decoded = decodeWithGiflib(encoder.data());
        ASSERT_EQ(decoded.images.size(), 1u);
        // EXPECT_TRUE keeps a failure from printing vectors of hundreds of thousands of indices.
        EXPECT_TRUE(decoded.images[0].indices == c.indices);
    }
}

// A one-image GIF around a raw code stream, with a global table of 2^size entries.
Bytes oneImageGIF(const Bytes& compressed, int size, int width, int height) {
    // 16-bit values are written low byte first.
    const auto low = [](int value) { return std::uint8_t(value & 0xFF); };
    const auto high = [](int value) { return std::uint8_t(value >> 8); };
    Bytes file = {'G', 'I', 'F', '8', '9', 'a', low(width), high(width), low(height), high(height),
                  std::uint8_t(0xF0 | (size - 1)), 0, 0};
    file.resize(file.size() + 3 * (std::size_t(1) << size), 0);
    // Full-screen image descriptor, followed by the minimum code size the stream was coded with.
    file.insert(file.end(), {0x2C, 0, 0, 0, 0, low(width), high(width), low(height), high(height), 0, std::uint8_t(size)});
    for (std::size_t at = 0; at < compressed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, compressed.size() - at);
        file.push_back(std::uint8_t(n));
        file.insert(file.end(), compressed.begin() + std::ptrdiff_t(at), compressed.begin() + std::ptrdiff_t(at + n));
    }
    // The zero-length block ends the image data; decodeWithGiflib adds the trailer.
    file.push_back(0);
    return file;
}

TEST(LZWCompress, SmallerMinimumCodeSizesDecodeBack) {
    for (const int size : {2, 4, 7}) {
        SCOPED_TRACE(size);
        // The alphabet 1 << size uses every index the code size allows: 4, 16 or 128 values over
        // 100 × 300 pixels.
        const Bytes indices = randomIndices(30'000, 1 << size, unsigned(size));
        const DecodedGIF decoded = decodeWithGiflib(oneImageGIF(lzwCompress(indices, size), size, 100, 300));
        ASSERT_EQ(decoded.images.size(), 1u);
        EXPECT_TRUE(decoded.images[0].indices == indices);
    }
    // Minimum code sizes 1 and 9 lie outside what the compressor accepts.
    EXPECT_THROW(lzwCompress(Bytes{1}, 1), std::invalid_argument);
    EXPECT_THROW(lzwCompress(Bytes{1}, 9), std::invalid_argument);
}

TEST(LZWCompress, PiecesCodedApartDecodeAsOneStream) {
    // Piece boundaries land at every bit offset and at every code width, including where the
    // decoder's next code is one bit wider than the encoder's last.
    struct Case {
        const char* name;
        Bytes indices;
        int width;
        int size;
    };
    const std::vector<Case> cases = {
        {"screen-like", screenLikeIndices(240'000, 21), 600, 8},
        {"random bytes, many clears", randomIndices(90'000, 256, 22), 300, 8},
        {"random, small alphabet", randomIndices(60'000, 7, 23), 300, 3},
        {"one colour", Bytes(50'000, 3), 250, 8},
        // 255 indices with no pair twice fill the 9-bit codes exactly where the first piece ends.
        {"a full code width at the cut", [] {
             Bytes b(510);
             for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i % 255);
             return b;
         }(), 255, 8},
    };
    // Three workers, shared by every case and piece count.
    StripeWorkers workers(3);
    for (const Case& c : cases) {
        // A single piece must give exactly the plain stream.
        EXPECT_EQ(lzwCompressInPieces(c.indices, c.size, 1, &workers), lzwCompress(c.indices, c.size)) << c.name;
        for (const std::size_t pieces : {2, 3, 5, 8, 13, 64}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pieces) + " pieces");
            const Bytes compressed = lzwCompressInPieces(c.indices, c.size, pieces, &workers);
            // The stream must not depend on whether the workers or the calling thread code the
            // pieces.
            EXPECT_EQ(compressed, lzwCompressInPieces(c.indices, c.size, pieces, nullptr));
            const int height = static_cast<int>(c.indices.size()) / c.width;
            // The pieces' joined stream must decode as one image with the case's own minimum code
            // size.
            const DecodedGIF decoded = decodeWithGiflib(oneImageGIF(compressed, c.size, c.width, height));
            ASSERT_EQ(decoded.images.size(), 1u);
            EXPECT_TRUE(decoded.images[0].indices == c.indices);
        }
    }
    // Empty input gives the plain clear-then-end stream even when asked for four pieces.
    EXPECT_EQ(lzwCompressInPieces({}, 8, 4, &workers), lzwCompress({}, 8));
    // Two indices asked for in four pieces give a stream exactly one byte longer than the plain
    // one.
    EXPECT_EQ(lzwCompressInPieces(Bytes{5, 6}, 8, 4, &workers).size(), lzwCompress(Bytes{5, 6}, 8).size() + 1);
}

}  // namespace
}  // namespace tamso
