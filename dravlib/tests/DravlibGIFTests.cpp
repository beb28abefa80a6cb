/*
 * Drives the C GIF interface end to end. Synthetic desktop frames come from a Source callback that
 * counts its reads and can stop. The encoded bytes are written to a temporary file and checked by
 * outside tools (identify, convert, ffprobe, ffmpeg) for sizes, delays, looping and picture
 * quality. A Sink callback records how many frames had been read before each streamed piece and
 * can refuse a write. Further cases cover argument checks, stopping, refused writes and the
 * version text.
 */
#include "DravlibTestSupport.h"

#include "dravlib/dravlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

namespace {

using dravlib::testing::commandOutput;
using dravlib::testing::TemporaryFile;
using Frame = std::vector<std::uint8_t>;  // R, G, B, A

// Lets encode() free the animation on every return path, including after a failed expectation.
struct AnimationDeleter {
    void operator()(dravlib_animation* animation) const { dravlib_animation_free(animation); }
};
using Animation = std::unique_ptr<dravlib_animation, AnimationDeleter>;

// A desktop-like picture: a diagonal gradient wallpaper with a light window of dark "text" bars.
// `windowX` moves the window; `scroll` shifts its text.
Frame desktop(int width, int height, int windowX, int scroll) {
    // Four bytes per pixel, rows packed. The window spans 40 columns from windowX and rows 8 to
    // 51.
    Frame frame(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = frame.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            const bool window = x >= windowX && x < windowX + 40 && y >= 8 && y < 52;
            // Two of every four rows, below row 14, are text, and 7 of every 9 columns. scroll
            // moves which rows: row 15 gives 15 % 4 = 3 (not text) at scroll 0, but 16 % 4 = 0
            // (text) at scroll 1.
            const bool text = window && y > 14 && (y + scroll) % 4 < 2 && (x - windowX) % 9 < 7;
            if (text) {
                p[0] = 30, p[1] = 32, p[2] = 40;
            } else if (window) {
                p[0] = p[1] = p[2] = 244;
            } else {
                // For width 96, column 48 gets red 40 + 48 * 80 / 96 = 80.
                p[0] = static_cast<std::uint8_t>(40 + x * 80 / width);
                p[1] = static_cast<std::uint8_t>(60 + y * 60 / height);
                p[2] = static_cast<std::uint8_t>(120 + (x + y) * 100 / (width + height));
            }
            p[3] = 255;
        }
    return frame;
}

// What the encoder's callback sees: the frames, their delays, and whether to stop at one.
struct Source {
    std::vector<Frame> frames;
    std::vector<std::uint16_t> delays;
    // SIZE_MAX never matches an index, so the callback never stops.
    std::size_t stopAt = SIZE_MAX;
    // Counts every call, including the one that returns 1.
    std::size_t reads = 0;
};

int readSource(void* context, std::size_t index, std::uint8_t* rgba, std::size_t length, std::uint16_t* delay) {
    auto& source = *static_cast<Source*>(context);
    ++source.reads;
    // A nonzero return asks the encoder to stop. This happens at stopAt, past the last frame, or
    // when the buffer is not exactly width * height * 4 bytes.
    if (index == source.stopAt || index >= source.frames.size() || length != source.frames[index].size()) return 1;
    std::copy(source.frames[index].begin(), source.frames[index].end(), rgba);
    *delay = source.delays[index];
    return 0;
}

std::vector<std::uint8_t> encode(int width, int height, Source& source) {
    // made is handed to Animation right away, so it is freed however this function returns.
    dravlib_animation* made = nullptr;
    const int status = dravlib_encode_gif_animation(width, height, source.frames.size(), nullptr, readSource, &source,
                                                    &made);
    Animation animation(made);
    EXPECT_EQ(status, DRAVLIB_OK);
    if (status != DRAVLIB_OK) return {};
    std::size_t length = 0;
    const std::uint8_t* bytes = dravlib_animation_bytes(animation.get(), &length);
    // Copied out because the bytes belong to the animation, which is freed on return.
    return {bytes, bytes + length};
}

// Compares only R, G and B. The decoded data packs 3 bytes per pixel, the source 4. With every
// channel off by 1, mse is 1 and the result is 10 * log10(65025), about 48.1.
double psnr(const std::string& decodedRGB, std::size_t offset, const Frame& expected) {
    double squared = 0;
    const std::size_t pixels = expected.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<std::uint8_t>(decodedRGB[offset + i * 3 + c]) - double(expected[i * 4 + c]);
            squared += d * d;
        }
    const double mse = squared / (pixels * 3.0);
    // An exact match would divide by zero, so it scores a fixed 99.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(DravlibGIFTest, IndependentDecodersSeeTheFramesAndDelays) {
    const int width = 96, height = 64;
    Source source;
    // Frames 0 and 1 are identical, frame 2 scrolls the text by one row, and frame 3 also moves
    // the window.
    source.frames = {desktop(width, height, 10, 0), desktop(width, height, 10, 0), desktop(width, height, 10, 1),
                     desktop(width, height, 30, 1)};
    source.delays = {10, 7, 5, 3};
    const std::vector<std::uint8_t> gif = encode(width, height, source);
    ASSERT_FALSE(gif.empty());
    // Each of the four frames is read exactly once.
    EXPECT_EQ(source.reads, 4u);
    const TemporaryFile file(gif, ".gif");

    // The unchanged second frame only lengthens the first one's display.
    EXPECT_EQ(commandOutput("identify -format '%W×%H %T,' " + file.quoted()), "96×64 17,96×64 5,96×64 3,");
    EXPECT_EQ(commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames,width,height -of csv=p=0 " + file.quoted()),
              "96,64,3\n");
    EXPECT_EQ(commandOutput("identify -verbose " + file.quoted() + "'[0]' | grep -o 'Iterations: [0-9]*'"),
              "Iterations: 0\n")
        << "loops forever";

    // Each shown picture is the source's, close enough for the eye (transparent areas show the
    // earlier frame, which must be the right one).
    const std::string rgb = commandOutput("convert " + file.quoted() + " -coalesce -depth 8 rgb:-");
    // 96 * 64 * 3 = 18432 bytes per decoded frame.
    const std::size_t frameRGB = std::size_t{width} * height * 3;
    ASSERT_EQ(rgb.size(), 3 * frameRGB);
    // Maps each of the three decoded frames to its source frame. Source frame 1 was folded into
    // frame 0.
    const std::size_t shown[] = {0, 2, 3};
    for (std::size_t f = 0; f < 3; ++f)
        EXPECT_GT(psnr(rgb, f * frameRGB, source.frames[shown[f]]), 38.0) << "frame " << f;
    const std::string ffmpegRGB = commandOutput("ffmpeg -v error -i " + file.quoted() +
                                                " -f rawvideo -pix_fmt rgb24 -fps_mode passthrough -");
    ASSERT_EQ(ffmpegRGB.size(), 3 * frameRGB);
    for (std::size_t f = 0; f < 3; ++f)
        EXPECT_GT(psnr(ffmpegRGB, f * frameRGB, source.frames[shown[f]]), 38.0) << "frame " << f;
}

TEST(DravlibGIFTest, LongStillStretchesKeepTheirWholeDelay) {
    // 3 × 40000 hundredths on one picture: more than one 16-bit delay can hold.
    Source source;
    // Three identical frames make one still of 120000 hundredths.
    source.frames.assign(3, desktop(16, 8, 0, 0));
    source.delays = {40000, 40000, 40000};
    const std::vector<std::uint8_t> gif = encode(16, 8, source);
    const TemporaryFile file(gif, ".gif");
    // 65535 + 54465 = 120000: the still is split so no delay is lost.
    EXPECT_EQ(commandOutput("identify -format '%T,' " + file.quoted()), "65535,54465,");
}

TEST(DravlibGIFTest, AStoppingCallbackEndsTheEncodingWithStatusOne) {
    Source source;
    for (int i = 0; i < 12; ++i) source.frames.push_back(desktop(48, 32, i, i));
    source.delays.assign(12, 5);
    // Indices 0 to 7 are read and index 7 stops, so 8 reads in all.
    source.stopAt = 7;
    // A non-null value, so the test can see that failure clears it.
    dravlib_animation* animation = reinterpret_cast<dravlib_animation*>(&source);  // overwritten with null
    EXPECT_EQ(dravlib_encode_gif_animation(48, 32, 12, nullptr, readSource, &source, &animation), DRAVLIB_STOPPED);
    EXPECT_EQ(animation, nullptr);
    EXPECT_EQ(source.reads, 8u) << "no frame is read after the one that stopped";
}

TEST(DravlibGIFTest, RefusesBadArgumentsWithoutReadingAFrame) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::size_t frames;
        const void* reserved;
        dravlib_read_frame read;
    };
    // Only its address matters: any non-null reserved must be refused.
    const int marker = 0;
    const Case cases[] = {
        {"width 0", 0, 8, 1, nullptr, readSource},       {"width 65536", 65536, 8, 1, nullptr, readSource},
        {"height 0", 8, 0, 1, nullptr, readSource},      {"height 65536", 8, 65536, 1, nullptr, readSource},
        {"no frames", 8, 8, 0, nullptr, readSource},     {"reserved set", 8, 8, 1, &marker, readSource},
        {"no callback", 8, 8, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Source source;
        source.frames = {desktop(8, 8, 0, 0)};
        source.delays = {5};
        dravlib_animation* animation = nullptr;
        EXPECT_EQ(dravlib_encode_gif_animation(c.width, c.height, c.frames, c.reserved, c.read, &source, &animation),
                  DRAVLIB_INVALID_ARGUMENT)
            << c.name;
        EXPECT_EQ(animation, nullptr) << c.name;
        EXPECT_EQ(source.reads, 0u) << c.name;
    }
    // A null output pointer is refused, with no source at all.
    EXPECT_EQ(dravlib_encode_gif_animation(8, 8, 1, nullptr, readSource, nullptr, nullptr), DRAVLIB_INVALID_ARGUMENT);
}

// What the streaming encoder hands out, and how many frames it had read before each piece.
struct Sink {
    // Read at each write to record how far frame reading had got.
    const Source* source = nullptr;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> readsAtWrite;
    std::size_t refuseAt = SIZE_MAX;  // the write to refuse
};

int writeSink(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto& sink = *static_cast<Sink*>(context);
    // refuseAt counts accepted writes, so refuseAt 1 accepts the head and refuses the next piece.
    if (sink.readsAtWrite.size() == sink.refuseAt) return 1;
    sink.readsAtWrite.push_back(sink.source->reads);
    sink.bytes.insert(sink.bytes.end(), bytes, bytes + length);
    return 0;
}

// Forty changing frames with a still stretch longer than one delay holds in the middle: the
// pieces go out while frames are still being read, and make the same file as the encoder that
// keeps it.
Source longAnimation() {
    Source source;
    for (int i = 0; i < 40; ++i) {
        // Frames 20 to 22 form one picture lasting 3 * 40000 = 120000 hundredths, more than 65535.
        const bool still = i >= 20 && i <= 22;
        source.frames.push_back(still ? desktop(48, 32, 20, 20) : desktop(48, 32, i, i));
        source.delays.push_back(still ? 40000 : 5);
    }
    return source;
}

TEST(DravlibGIFTest, StreamingHandsOutTheSameGIFWhileReadingFrames) {
    Source kept = longAnimation();
    const std::vector<std::uint8_t> expected = encode(48, 32, kept);

    Source streamed = longAnimation();
    Sink sink;
    sink.source = &streamed;
    ASSERT_EQ(dravlib_stream_gif_animation(48, 32, 40, nullptr, readSource, &streamed, writeSink, &sink), DRAVLIB_OK);
    EXPECT_EQ(sink.bytes, expected);
    // The head is written before the first frame is read.
    EXPECT_EQ(sink.readsAtWrite.front(), 0u) << "the file's head comes first";
    ASSERT_GT(sink.readsAtWrite.size(), 2u);
    // The second piece is written before all 40 frames have been read.
    EXPECT_LT(sink.readsAtWrite[1], 40u) << "frames go out before the last one is read";
    const TemporaryFile file(sink.bytes, ".gif");
    // Frames 0–19, the merged still, and frames 23–39 give 20 + 1 + 17 = 38 pictures.
    EXPECT_EQ(commandOutput("identify " + file.quoted() + " | wc -l"), "39\n")
        << "38 pictures and the pause that carries the still's rest";
}

TEST(DravlibGIFTest, ARefusedWriteEndsTheStreaming) {
    Source source = longAnimation();
    Sink sink;
    sink.source = &source;
    // The first write (the head) is accepted; the second is refused.
    sink.refuseAt = 1;
    EXPECT_EQ(dravlib_stream_gif_animation(48, 32, 40, nullptr, readSource, &source, writeSink, &sink),
              DRAVLIB_WRITE_FAILED);
    EXPECT_EQ(sink.readsAtWrite.size(), 1u) << "nothing written after the refusal";
    EXPECT_LT(source.reads, 40u) << "no frame read long after the refusal";

    Source untouched = longAnimation();
    Sink none;
    none.source = &untouched;
    // A null write callback is refused before any frame is read.
    EXPECT_EQ(dravlib_stream_gif_animation(48, 32, 40, nullptr, readSource, &untouched, nullptr, &none),
              DRAVLIB_INVALID_ARGUMENT);
    // An invalid width is refused before any frame is read, even with a valid sink.
    EXPECT_EQ(dravlib_stream_gif_animation(0, 32, 40, nullptr, readSource, &untouched, writeSink, &none),
              DRAVLIB_INVALID_ARGUMENT);
    EXPECT_EQ(untouched.reads, 0u);
    EXPECT_TRUE(none.bytes.empty());
}

TEST(DravlibGIFTest, ReportsItsLibwebpVersion) {
    char text[16] = {};
    const int length = dravlib_libwebp_version(text, sizeof text);
    // pkg-config ends its output with a newline, hence the added "\n" and the size - 1.
    const std::string expected = commandOutput("pkg-config --modversion libwebp");
    EXPECT_EQ(std::string(text) + "\n", expected);
    EXPECT_EQ(length, static_cast<int>(expected.size() - 1));

    // With capacity 2, only the first character and a terminator fit.
    char cut[2] = {'x', 'x'};
    dravlib_libwebp_version(cut, sizeof cut);
    EXPECT_EQ(cut[0], text[0]);
    EXPECT_EQ(cut[1], '\0') << "the text is cut to the capacity and stays terminated";
}

}  // namespace
