/*
 * Tests the public encoding interface from end to end: argument checks, the order of frame and
 * progress calls, cancelling, and reading the produced files back through libwebp's animation
 * decoder and the webpinfo and webpmux tools. Frames come either from Source, which generates
 * them, or from PaintedFrames, which serves a list; each callback logs into its user data, so a
 * test can check which calls came and in what order. Decoded frames are compared with their inputs
 * byte for byte, which the lossless encoding allows. The streaming tests record every write with
 * its offset and rebuild the file to compare it with the in-memory result.
 */
#include "TamsoWebP/tamso_webp.h"

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern "C" int tamso_webp_c_client_round_trip(void);

namespace {

using Pixels = std::vector<uint8_t>;

// Opaque, screen-like and different for every index, so the encoder can merge nothing.
Pixels testFrame(uint32_t width, uint32_t height, uint32_t index)
{
    // Blue steps by 17 per index, an odd amount, so consecutive frames differ in every pixel and
    // each frame is written whole, over the full canvas.
    Pixels pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &pixels[(size_t(y) * width + x) * 4];
            // A 6 x 7 block whose left edge moves 3 columns per index, wrapping at the width.
            const bool inBlock = x >= index * 3 % width && x < index * 3 % width + 6 && y >= 2 && y < 9;
            p[0] = inBlock ? 200 : uint8_t(x * 4);
            p[1] = inBlock ? 40 : uint8_t(y * 5 + index);
            p[2] = uint8_t((x ^ y) + index * 17);
            p[3] = 255;
        }
    }
    return pixels;
}

// One logged callback; buffer and size are filled only for frame calls, fraction only for progress
// calls.
struct Call {
    enum Kind { frame, progress } kind;
    uint32_t index = 0;
    double fraction = 0;
    const uint8_t *buffer = nullptr;
    size_t size = 0;
};

// The user data of both callbacks: serves frames, logs every call and aborts when told to.
struct Source {
    uint32_t width = 16;
    int32_t height = 12;
    // The index at which serveFrame returns 1 before producing any pixels.
    std::optional<uint32_t> failAtFrame;
    bool cancelOnFirstProgress = false;
    bool cancelInsideFrame = false;
    bool repeatFirstFrame = false;  // an unchanging picture
    std::vector<Call> calls;

    // progressCount relies on every logged call being either a frame call or a progress call.
    int frameCount() const { return int(std::count_if(calls.begin(), calls.end(), [](auto &c) { return c.kind == Call::frame; })); }
    int progressCount() const { return int(calls.size()) - frameCount(); }
};

int serveFrame(void *user, uint32_t index, uint8_t *destination, size_t size)
{
    auto &source = *static_cast<Source *>(user);
    source.calls.push_back({Call::frame, index, 0, destination, size});
    // An empty optional compares unequal to any index, so nothing fails unless the test sets one.
    if (source.failAtFrame == index) {
        return 1;
    }
    const Pixels pixels = testFrame(source.width, uint32_t(source.height), source.repeatFirstFrame ? 0 : index);
    // A buffer of any other size than width * height * 4 fails the callback, which catches a
    // request made for a different canvas than the one given.
    if (pixels.size() != size) {
        return 1;
    }
    std::copy(pixels.begin(), pixels.end(), destination);
    return 0;
}

// The fraction before frame i is exactly i / n; anything else comes from inside libwebp's encoding.
bool isInsideFrame(double fraction, uint32_t frameCount)
{
    // write_frames passes exactly i / n before asking for frame i, while report_progress passes
    // (percent * 0.95 / 100 + i) / n, which is a whole number times 1 / n only at percent 0. So a
    // fraction that does not scale back to a whole number came from inside an encoding; with n =
    // 3, 1 / 3 * 3 gives exactly 1.
    const double scaled = fraction * frameCount;
    return scaled != double(uint32_t(scaled));
}

int reportProgress(void *user, double fraction)
{
    auto &source = *static_cast<Source *>(user);
    source.calls.push_back({Call::progress, 0, fraction, nullptr, 0});
    if (source.cancelOnFirstProgress) {
        return 0;
    }
    // The count of 3 matches the default Request, which the test that sets this flag uses.
    if (source.cancelInsideFrame && isInsideFrame(fraction, 3)) {
        return 0;
    }
    return 1;
}

struct Encoded {
    int code = -1;
    // Sentinel values that a failing call must replace with null and zero; the destructor frees
    // data only on success, since only then does it point at an allocation.
    uint8_t *data = reinterpret_cast<uint8_t *>(0x1);
    size_t size = 12345;

    Encoded() = default;
    Encoded(const Encoded &) = delete;
    ~Encoded() { if (code == TAMSO_WEBP_OK) tamso_webp_free(data); }

    std::vector<uint8_t> bytes() const { return {data, data + size}; }
};

struct Request {
    uint32_t width = 16;
    int32_t height = 12;
    uint32_t frameCount = 3;
    // The defaults: a 16 x 12 canvas, 3 frames of 40 ms each, looping without end.
    uint32_t durationMs = 40;
    uint32_t loopCount = 0;
    bool withProgress = true;
};

void encode(Source &source, const Request &request, Encoded &out)
{
    // Passes the requested size to the Source, so that serveFrame generates frames of the size the
    // library asks for.
    source.width = request.width;
    source.height = request.height;
    out.code = tamso_webp_encode_animation(serveFrame, request.withProgress ? reportProgress : nullptr, &source,
                                           request.width, request.height, request.frameCount, request.durationMs,
                                           request.loopCount, &out.data, &out.size);
}

void expectFailureOutputs(const Encoded &out)
{
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.size, 0u);
}

struct Animation {
    uint32_t frameCount = 0;
    uint32_t loopCount = 0;
    std::vector<Pixels> frames;
    // The timestamp WebPAnimDecoderGetNext gives with each frame, which is the time at which that
    // frame stops being shown; for example, 100 frames of 20 ms end at 2000.
    std::vector<int> endTimestamps;
};

// Reads a file back through libwebp's demuxer, compositing every frame onto the full canvas.
Animation decodeAnimation(const std::vector<uint8_t> &bytes)
{
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // RGBA byte order matches the order the inputs are written in, so decoded frames compare
    // directly with testFrame.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        ADD_FAILURE() << "not a WebP file";
        return {};
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    Animation animation{info.frame_count, info.loop_count, {}, {}};
    // The decoder returns the whole composited canvas for each frame, not just the frame's
    // rectangle.
    const size_t frameBytes = size_t(info.canvas_width) * info.canvas_height * 4;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t *pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
            ADD_FAILURE() << "frame failed to decode";
            break;
        }
        // Copies the pixels at once, because the decoder owns that buffer and reuses it on the
        // next call.
        animation.frames.emplace_back(pixels, pixels + frameBytes);
        animation.endTimestamps.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return animation;
}

struct CommandResult {
    int status;
    std::string output;
};

CommandResult run(const std::string &command)
{
    CommandResult result{-1, {}};
    // Redirecting stderr makes the tools' diagnostics part of the output that failed expectations
    // print.
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    // The raw status from pclose, which tests compare against 0; it stays -1 when popen itself
    // fails.
    result.status = pclose(pipe);
    return result;
}

class WebPFile {
public:
    explicit WebPFile(const std::vector<uint8_t> &bytes)
    {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Adding the process id and the test name keeps files from different tests and different
        // test processes apart; the destructor removes the file.
        path_ = std::filesystem::temp_directory_path()
            / ("tamso-webp-" + std::to_string(getpid()) + "-" + test->name() + ".webp");
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~WebPFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Frame rows of `webpmux -info`: "  1:    16    12    no        0        0       40       none    no ..."
struct MuxFrame {
    // The width and height, x and y offsets, duration and blend columns, in the order the regex
    // captures them.
    int width, height, x, y, duration;
    std::string blend;
};

std::vector<MuxFrame> muxFrames(const std::string &info)
{
    // The two \w+ columns that are skipped are alpha and dispose; header lines and other lines
    // that do not match are ignored.
    static const std::regex row(R"(^\s*\d+:\s+(\d+)\s+(\d+)\s+\w+\s+(\d+)\s+(\d+)\s+(\d+)\s+\w+\s+(\w+))");
    std::vector<MuxFrame> frames;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) {
            frames.push_back({std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4]),
                              std::stoi(match[5]), match[6]});
        }
    }
    return frames;
}

std::vector<int> muxDurations(const std::string &info)
{
    std::vector<int> durations;
    for (const MuxFrame &frame : muxFrames(info)) {
        durations.push_back(frame.duration);
    }
    return durations;
}

// webpmux's description of `file`, once webpinfo has found nothing wrong with it; empty when
// webpmux cannot read it.
std::string checkedMuxInfo(const std::string &file)
{
    // webpinfo -quiet exits nonzero for a file it finds malformed; its output is printed only when
    // the expectation fails.
    const CommandResult check = run(WEBPINFO_PATH " -quiet " + file);
    EXPECT_EQ(check.status, 0) << check.output;
    const CommandResult info = run(WEBPMUX_PATH " -info " + file);
    EXPECT_EQ(info.status, 0) << info.output;
    // Returning empty lets callers stop with ASSERT_FALSE(info.empty()) instead of parsing an
    // error message.
    return info.status == 0 ? info.output : std::string();
}

TEST(TamsoWebPArguments, NullOutputPointersAreRefusedWithoutWritingAnything)
{
    uint8_t *data = reinterpret_cast<uint8_t *>(0x1);
    size_t size = 12345;
    Source source;
    // Refused with data left untouched: a null out pointer is checked before either output is
    // written.
    EXPECT_EQ(tamso_webp_encode_animation(serveFrame, nullptr, &source, 16, 12, 1, 40, 0, nullptr, &size),
              TAMSO_WEBP_INVALID_ARGUMENT);
    EXPECT_EQ(size, 12345u);
    EXPECT_EQ(tamso_webp_encode_animation(serveFrame, nullptr, &source, 16, 12, 1, 40, 0, &data, nullptr),
              TAMSO_WEBP_INVALID_ARGUMENT);
    EXPECT_EQ(data, reinterpret_cast<uint8_t *>(0x1));
    EXPECT_TRUE(source.calls.empty());
}

TEST(TamsoWebPArguments, NullFrameCallbackClearsTheOutputs)
{
    Encoded out;
    Source source;
    // Unlike the null-pointer case, both outputs are reset here, because the library clears them
    // before it checks the other arguments.
    out.code = tamso_webp_encode_animation(nullptr, reportProgress, &source, 16, 12, 1, 40, 0, &out.data, &out.size);
    EXPECT_EQ(out.code, TAMSO_WEBP_INVALID_ARGUMENT);
    expectFailureOutputs(out);
    EXPECT_TRUE(source.calls.empty());
}

TEST(TamsoWebPArguments, OutOfRangeValuesAreRefusedBeforeAnyCallback)
{
    struct Case {
        const char *name;
        Request request;
    };
    // 2^29 equals kWidthLimit and is refused because the width must be strictly below it. 65,536
    // frames of 32,768 ms make 2^31 ms, one more than INT32_MAX. The last case has a 32-bit
    // product that would wrap around, which the library's 64-bit multiplication catches.
    const Case cases[] = {
        {"width 0", {.width = 0}},
        {"width 2^29", {.width = 536'870'912}},
        {"height 0", {.height = 0}},
        {"height -1", {.height = -1}},
        {"frame count 0", {.frameCount = 0}},
        {"duration 0", {.durationMs = 0}},
        {"loop count 65,536", {.loopCount = 65'536}},
        {"timeline 2^31 ms", {.frameCount = 65'536, .durationMs = 32'768}},
        {"timeline overflowing 32 bits", {.frameCount = 0xFFFF'FFFF, .durationMs = 0xFFFF'FFFF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source source;
        Encoded out;
        encode(source, c.request, out);
        EXPECT_EQ(out.code, TAMSO_WEBP_INVALID_ARGUMENT);
        expectFailureOutputs(out);
        EXPECT_TRUE(source.calls.empty());
    }
}

TEST(TamsoWebPEncoding, LoopCountUpperBoundIsAcceptedAndWritten)
{
    Source source;
    Encoded out;
    // 65,535 is the largest count that the loop count check accepts and that the ANIM chunk's
    // 16-bit field holds.
    encode(source, {.frameCount = 2, .loopCount = 65'535}, out);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);
    EXPECT_EQ(decodeAnimation(out.bytes()).loopCount, 65'535u);
}

TEST(TamsoWebPEncoding, HundredFramesOf20MsMakeTwoSeconds)
{
    Source source;
    Encoded out;
    // Every testFrame differs from the one before, so no frames are merged and all 100 stay in the
    // file.
    encode(source, {.width = 8, .height = 8, .frameCount = 100, .durationMs = 20, .withProgress = false}, out);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);
    const Animation animation = decodeAnimation(out.bytes());
    EXPECT_EQ(animation.frameCount, 100u);
    ASSERT_FALSE(animation.endTimestamps.empty());
    EXPECT_EQ(animation.endTimestamps.back(), 2000);
}

TEST(TamsoWebPEncoding, FramesAreAskedForInOrderIntoOneReusedBuffer)
{
    Source source;
    Encoded out;
    encode(source, {.width = 16, .height = 12, .frameCount = 4, .withProgress = false}, out);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);
    ASSERT_EQ(source.frameCount(), 4);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(source.calls[i].index, i);
        EXPECT_EQ(source.calls[i].size, 16u * 4 * 12);
        // stream allocates the pixel buffer once, so every request must see the same address and
        // size.
        EXPECT_EQ(source.calls[i].buffer, source.calls[0].buffer);
    }
}

TEST(TamsoWebPEncoding, ProgressPrecedesEveryFrameAndStaysInsideItsShare)
{
    Source source;
    Encoded out;
    encode(source, {.frameCount = 3}, out);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);

    int frame = -1;
    int reportsInsideFrames = 0;
    // Before each frame call, the progress call just before it must report exactly frame / 3.
    // Every report between two frame calls must stay within that frame's share, from frame / 3 up
    // to (frame + 0.95) / 3; the 1e-12 allows for rounding.
    for (size_t k = 0; k < source.calls.size(); ++k) {
        const Call &call = source.calls[k];
        if (call.kind == Call::frame) {
            frame = int(call.index);
            ASSERT_GT(k, 0u);
            EXPECT_EQ(source.calls[k - 1].kind, Call::progress);
            EXPECT_EQ(source.calls[k - 1].fraction, frame / 3.0);
        } else if (frame >= 0 && isInsideFrame(call.fraction, 3)) {
            ++reportsInsideFrames;
            EXPECT_GE(call.fraction, frame / 3.0);
            EXPECT_LE(call.fraction, (frame + 0.95) / 3.0 + 1e-12);
        }
    }
    EXPECT_EQ(source.frameCount(), 3);
    EXPECT_GT(reportsInsideFrames, 0) << "libwebp's progress hook never reached the callback";
}

// libwebp encodes a frame more than once (as a key frame and as a sub-frame) and starts its
// percentage over each time: the fraction passed on never steps back.
TEST(TamsoWebPEncoding, ProgressNeverStepsBack)
{
    Source source;
    Encoded out;
    encode(source, {.width = 64, .height = 48, .frameCount = 4}, out);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);

    double last = -1;
    int reports = 0;
    for (const Call &call : source.calls) {
        if (call.kind != Call::progress) {
            continue;
        }
        // pass_progress never lowers the reported value, even when libwebp starts its percentage
        // over.
        EXPECT_GE(call.fraction, last) << "report " << reports;
        last = call.fraction;
        ++reports;
    }
    // More than the 4 reports made before the frames, so reports from libwebp's hook also arrived.
    EXPECT_GT(reports, 4);
}

TEST(TamsoWebPEncoding, AbortingCallbacksGiveFrameFailureAndNoOutput)
{
    {
        SCOPED_TRACE("progress returns 0 on its first call");
        Source source;
        source.cancelOnFirstProgress = true;
        // The first progress call comes before frame 0 is asked for, so cancelling there means no
        // frame call at all.
        Encoded out;
        encode(source, {}, out);
        EXPECT_EQ(out.code, TAMSO_WEBP_FRAME_FAILED);
        expectFailureOutputs(out);
        EXPECT_EQ(source.progressCount(), 1);
        EXPECT_EQ(source.frameCount(), 0);
    }
    {
        SCOPED_TRACE("frame callback fails at frame 1");
        Source source;
        source.failAtFrame = 1;
        Encoded out;
        encode(source, {}, out);
        EXPECT_EQ(out.code, TAMSO_WEBP_FRAME_FAILED);
        expectFailureOutputs(out);
        // Frames 0 and 1 were asked for; the failing call is the second of them.
        EXPECT_EQ(source.frameCount(), 2);
    }
    {
        SCOPED_TRACE("progress returns 0 while libwebp encodes a frame");
        Source source;
        // The first fraction inside an encoding comes while frame 0 is being encoded; WebPEncode
        // then fails, which encode_area reports as a frame failure.
        source.cancelInsideFrame = true;
        Encoded out;
        encode(source, {}, out);
        EXPECT_EQ(out.code, TAMSO_WEBP_FRAME_FAILED);
        expectFailureOutputs(out);
        EXPECT_EQ(source.frameCount(), 1);
    }
}

TEST(TamsoWebPReadBack, MultiFrameAnimationMatchesItsInputExactly)
{
    const uint32_t width = 40, height = 24, frames = 5, duration = 40, loops = 3;
    Source source;
    Encoded out;
    encode(source, {.width = width, .height = height, .frameCount = frames, .durationMs = duration, .loopCount = loops}, out);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);
    const WebPFile file(out.bytes());

    const std::string info = checkedMuxInfo(file.path());
    ASSERT_FALSE(info.empty());
    EXPECT_NE(info.find("Canvas size: 40 x 24"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count : 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Number of frames: 5"), std::string::npos) << info;
    // Because every pixel changes between frames, none is merged, and each written frame keeps the
    // single 40 ms duration.
    EXPECT_EQ(muxDurations(info), std::vector<int>(frames, int(duration))) << info;

    const Animation animation = decodeAnimation(out.bytes());
    EXPECT_EQ(animation.frameCount, frames);
    EXPECT_EQ(animation.loopCount, loops);
    ASSERT_EQ(animation.frames.size(), frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // Lossless encoding over the whole canvas must reproduce each input frame exactly.
        EXPECT_EQ(animation.frames[i], testFrame(width, height, i)) << "frame " << i;
        EXPECT_EQ(animation.endTimestamps[i], int((i + 1) * duration));
    }
}

TEST(TamsoWebPReadBack, OneShownFrameIsStillAnAnimationThatLastsTheTimeline)
{
    // libwebp's assembler writes a lone frame, or identical frames merged into one, as a still
    // image without duration or loops; the output stays an animation.
    struct Case {
        uint32_t frames;
        bool unchanging;
        uint32_t durationMs;
        uint32_t loops;
    };
    for (const Case c : {Case{1, false, 70, 2}, Case{4, true, 50, 0}}) {
        SCOPED_TRACE(std::to_string(c.frames) + " frame(s)");
        Source source;
        source.repeatFirstFrame = c.unchanging;
        Encoded out;
        encode(source, {.width = 24, .height = 16, .frameCount = c.frames, .durationMs = c.durationMs, .loopCount = c.loops}, out);
        ASSERT_EQ(out.code, TAMSO_WEBP_OK);
        const WebPFile file(out.bytes());

        const std::string info = checkedMuxInfo(file.path());
        ASSERT_FALSE(info.empty());
        EXPECT_NE(info.find("Features present: animation"), std::string::npos) << info;
        EXPECT_NE(info.find("Canvas size: 24 x 16"), std::string::npos) << info;
        EXPECT_NE(info.find("Loop Count : " + std::to_string(c.loops)), std::string::npos) << info;
        // One written frame that lasts the whole timeline: 1 x 70 ms in the first case, and 4 x 50
        // ms = 200 ms in the second, where the three repeats only lengthened the pending frame.
        EXPECT_EQ(muxDurations(info), std::vector<int>{int(c.frames * c.durationMs)}) << info;

        const Animation animation = decodeAnimation(out.bytes());
        EXPECT_EQ(animation.loopCount, c.loops);
        ASSERT_EQ(animation.frames.size(), 1u);
        EXPECT_EQ(animation.frames[0], testFrame(24, 16, 0));
        EXPECT_EQ(animation.endTimestamps[0], int(c.frames * c.durationMs));
    }
}

TEST(TamsoWebPReadBack, TheLongestTimelineInOneFrameIsSplitAtTheLongestFrameDuration)
{
    // 2^31 - 1 ms, the most the arguments allow, is 128 frames of 16,777,215 ms (24 bits) and 127.
    Source source;
    Encoded out;
    // One frame times 2^31 - 1 ms is exactly INT32_MAX, which the timeline check still accepts.
    encode(source, {.frameCount = 1, .durationMs = 2'147'483'647, .withProgress = false}, out);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);
    // Only one frame is asked for; write_pending repeats the same bitstream chunk under 129 ANMF
    // headers.
    EXPECT_EQ(source.frameCount(), 1);
    const WebPFile file(out.bytes());

    const CommandResult info = run(WEBPMUX_PATH " -info " + file.path());
    ASSERT_EQ(info.status, 0) << info.output;
    std::vector<int> expected(128, 16'777'215);
    expected.push_back(127);
    EXPECT_EQ(muxDurations(info.output), expected);
    const Animation animation = decodeAnimation(out.bytes());
    ASSERT_EQ(animation.frames.size(), 129u);
    // Every repeat shows the same picture, so even the last decoded frame equals frame 0.
    EXPECT_EQ(animation.frames.back(), testFrame(16, 12, 0));
    EXPECT_EQ(animation.endTimestamps.back(), 2'147'483'647);
}

// Frames made of one picture with small parts painted over, served from a list.
struct PaintedFrames {
    uint32_t width = 32;
    uint32_t height = 24;
    std::vector<Pixels> frames;

    struct Patch {
        uint32_t x, y, w, h;
    };

    // The same background each time, with `patches` painted a colour of their own.
    void add(std::initializer_list<Patch> patches)
    {
        Pixels pixels = testFrame(width, height, 0);
        // The shade wraps in 8 bits as it steps by 70 for each further patch; alpha stays at the
        // background's 255, so blending stays possible.
        uint8_t shade = 30;
        for (const Patch &patch : patches) {
            for (uint32_t y = patch.y; y < patch.y + patch.h; ++y) {
                for (uint32_t x = patch.x; x < patch.x + patch.w; ++x) {
                    uint8_t *p = &pixels[(size_t(y) * width + x) * 4];
                    p[0] = shade;
                    p[1] = uint8_t(255 - shade);
                    p[2] = uint8_t(shade * 3);
                }
            }
            shade += 70;
        }
        frames.push_back(std::move(pixels));
    }
};

int servePainted(void *user, uint32_t index, uint8_t *destination, size_t size)
{
    const auto &painted = *static_cast<const PaintedFrames *>(user);
    // An index past the list, or a buffer of another size, fails the callback instead of writing
    // out of bounds.
    if (index >= painted.frames.size() || painted.frames[index].size() != size) {
        return 1;
    }
    std::copy(painted.frames[index].begin(), painted.frames[index].end(), destination);
    return 0;
}


// Only what changed is encoded again, on even offsets, and a picture that stays lengthens the
// frame before it; decoded, blended or not, every slot shows exactly the frame given for it.
TEST(TamsoWebPReadBack, ChangedAreasAndUnchangedFramesDecodeToEveryInputFrame)
{
    PaintedFrames painted;
    painted.add({});
    // The one changed pixel is at (31, 23), and changed_area widens it to a 2 x 2 area at (30,
    // 22). 3 of its 4 pixels are unchanged, 75 % against the 70 % threshold, so that frame is
    // blended.
    painted.add({{31, 23, 1, 1}});               // the bottom right pixel, at odd coordinates
    painted.add({{31, 23, 1, 1}});               // unchanged
    painted.add({{31, 23, 1, 1}});               // unchanged
    // Against the canvas, pixels 5 to 7 of rows 3 and 4 change, giving a 4 x 3 area at (4, 2).
    // Only 6 of its 12 pixels are unchanged, so this frame is not blended.
    painted.add({{31, 23, 1, 1}, {5, 3, 3, 2}}); // and odd offsets inside
    // The column is new, and the pixel and the small patch go back to the background: the area is
    // the whole canvas with 31 of its 768 pixels changed, so the frame is blended.
    painted.add({{0, 0, 1, 24}});                // the first column, whole height
    // Only the first column changes, every pixel of it, so this frame is not blended.
    painted.add({});                             // back to the start
    const uint32_t duration = 40;
    const uint32_t count = uint32_t(painted.frames.size());

    Encoded out;
    out.code = tamso_webp_encode_animation(servePainted, nullptr, &painted, painted.width, int32_t(painted.height),
                                           count, duration, 0, &out.data, &out.size);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);
    const WebPFile file(out.bytes());
    const std::string info = checkedMuxInfo(file.path());
    ASSERT_FALSE(info.empty());
    const std::vector<MuxFrame> frames = muxFrames(info);
    ASSERT_EQ(frames.size(), 5u) << info;
    EXPECT_EQ(frames[0].duration, 40);
    // Frames 2 and 3 repeat frame 1, so frame 1 lasts 3 x 40 ms and seven inputs make five written
    // frames.
    EXPECT_EQ(frames[1].duration, 120);
    // A frame is blended onto the canvas when most of its area is unchanged.
    const struct {
        int width, height, x, y;
        const char *blend;
    } areas[] = {{32, 24, 0, 0, "no"}, {2, 2, 30, 22, "yes"}, {4, 3, 4, 2, "no"}, {32, 24, 0, 0, "yes"},
                 {1, 24, 0, 0, "no"}};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("written frame " + std::to_string(i));
        EXPECT_EQ(frames[i].width, areas[i].width);
        EXPECT_EQ(frames[i].height, areas[i].height);
        EXPECT_EQ(frames[i].x, areas[i].x);
        EXPECT_EQ(frames[i].y, areas[i].y);
        EXPECT_EQ(frames[i].blend, areas[i].blend);
    }

    const Animation animation = decodeAnimation(out.bytes());
    size_t slot = 0;
    for (size_t i = 0; i < animation.frames.size(); ++i) {
        // Every input slot that starts before this frame's end timestamp must decode to this
        // frame: the second written frame covers slots 1 to 3, for example.
        for (; slot * duration < uint32_t(animation.endTimestamps[i]); ++slot) {
            ASSERT_LT(slot, painted.frames.size());
            EXPECT_EQ(animation.frames[i], painted.frames[slot]) << "slot " << slot;
        }
    }
    EXPECT_EQ(slot, painted.frames.size());
}

// The user data of a streamed encoding: the frames, and every piece the library wrote.
struct StreamTarget : Source {
    struct Piece {
        uint64_t offset;
        Pixels bytes;
        // How many frame calls had been made when this piece was written.
        int framesAskedBefore;
    };
    std::vector<Piece> pieces;
    std::optional<size_t> failAtWrite; // 1 is the first

    Pixels file() const
    {
        Pixels bytes;
        for (const Piece &piece : pieces) {
            // Replays the pieces at their offsets, later ones overwriting earlier ones, so the
            // final header rewrite replaces the placeholder sizes.
            bytes.resize(std::max<size_t>(bytes.size(), piece.offset + piece.bytes.size()));
            std::copy(piece.bytes.begin(), piece.bytes.end(), bytes.begin() + std::ptrdiff_t(piece.offset));
        }
        return bytes;
    }
};

int storePiece(void *user, uint64_t offset, const uint8_t *bytes, size_t size)
{
    auto &target = static_cast<StreamTarget &>(*static_cast<Source *>(user));
    target.pieces.push_back({offset, Pixels(bytes, bytes + size), target.frameCount()});
    // A failing write is still recorded, so the number of pieces tells which write failed.
    return target.failAtWrite == target.pieces.size() ? 1 : 0;
}

int stream(StreamTarget &target, const Request &request)
{
    target.width = request.width;
    target.height = request.height;
    return tamso_webp_stream_animation(serveFrame, reportProgress, storePiece, static_cast<Source *>(&target),
                                       request.width, request.height, request.frameCount, request.durationMs,
                                       request.loopCount);
}

TEST(TamsoWebPStreaming, EachFrameIsWrittenBeforeTheOneAfterNextIsAskedForAndTheFileIsTheSame)
{
    const Request request{.width = 40, .height = 24, .frameCount = 6, .loopCount = 2};
    StreamTarget target;
    ASSERT_EQ(stream(target, request), TAMSO_WEBP_OK);
    Source source;
    Encoded out;
    encode(source, request, out);
    ASSERT_EQ(out.code, TAMSO_WEBP_OK);
    EXPECT_EQ(target.file(), out.bytes());
    EXPECT_EQ(target.calls.size(), source.calls.size()) << "the same frame and progress calls";

    // Front to back, then the header again with its sizes.
    ASSERT_GE(target.pieces.size(), 2u);
    uint64_t end = 0;
    for (size_t k = 0; k + 1 < target.pieces.size(); ++k) {
        // All pieces but the last run back to back from offset 0; the last one is the 44-byte
        // header, rewritten at 0 with the final sizes.
        EXPECT_EQ(target.pieces[k].offset, end) << "piece " << k;
        end += target.pieces[k].bytes.size();
    }
    EXPECT_EQ(target.pieces.back().offset, 0u);
    EXPECT_EQ(target.pieces.back().bytes.size(), 44u);

    // Frame k is held only until frame k + 1 shows whether it lasts longer.
    int written = 0;
    for (const auto &piece : target.pieces) {
        // write_pending appends each ANMF header as its own piece, so each of these pieces marks
        // one written frame.
        if (piece.bytes.size() >= 4 && std::equal(piece.bytes.begin(), piece.bytes.begin() + 4, "ANMF")) {
            // Frame k is written once frame k + 1 has been asked for and differs, so at most k + 2
            // frames have been asked for by then.
            EXPECT_LE(piece.framesAskedBefore, written + 2) << "frame " << written;
            ++written;
        }
    }
    EXPECT_EQ(written, 6);
}

TEST(TamsoWebPStreaming, AFailedWriteEndsTheEncoding)
{
    const Request request{.frameCount = 4};
    const struct {
        const char *name;
        size_t failAtWrite;
        int framesAsked;
    } cases[] = {{"the header", 1, 0}, {"the first frame", 2, 2}, {"the header again at the end", 10, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTarget target;
        target.failAtWrite = c.failAtWrite;
        EXPECT_EQ(stream(target, request), TAMSO_WEBP_WRITE_FAILED);
        EXPECT_EQ(target.pieces.size(), c.failAtWrite);
        EXPECT_EQ(target.frameCount(), c.framesAsked);
    }

    StreamTarget target;
    // A null write callback is refused before any callback runs.
    EXPECT_EQ(tamso_webp_stream_animation(serveFrame, reportProgress, nullptr, &target, 16, 12, 1, 40, 0),
              TAMSO_WEBP_INVALID_ARGUMENT);
    EXPECT_TRUE(target.calls.empty());
}

// The version packed as the header says, against the libwebp the build was configured with.
TEST(TamsoWebPInterface, ReportsTheLibwebpItEncodesWith)
{
    const int version = tamso_webp_encoder_version();
    // Unpacks the major, minor and revision bytes from the packed version number that
    // WebPGetEncoderVersion returns.
    const std::string text = std::to_string(version >> 16 & 0xFF) + "." + std::to_string(version >> 8 & 0xFF) + "."
        + std::to_string(version & 0xFF);
    const CommandResult configured = run("pkg-config --modversion libwebp");
    ASSERT_EQ(configured.status, 0) << configured.output;
    EXPECT_EQ(text + "\n", configured.output);
    // Passing null must return without any effect, as free does.
    tamso_webp_free(nullptr);  // accepted, as the header says
}

TEST(TamsoWebPInterface, HeaderServesACClient)
{
    // The round trip is compiled as C, so it shows that the header can be used from C.
    EXPECT_EQ(tamso_webp_c_client_round_trip(), TAMSO_WEBP_OK);
}

} // namespace
