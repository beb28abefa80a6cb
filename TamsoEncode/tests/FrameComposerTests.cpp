/*
 * Exercises FrameComposer and FrameScaler. FrameComposer maps output frame indices at a fixed rate
 * to the movie frame on screen at that time, crops it to the camera viewport, scales it to the
 * output width and draws the pointer. FrameScaler crops and scales decoded Y'CbCr frames straight
 * into BGRA. Fixture movies are painted so that pixels reveal their origin: a flat colour per
 * frame index, coloured quadrants, soft gradients, or a black field under a white pointer.
 * cropAndScaleBGRA is an independent zimg Lanczos path used as the reference, and noiseFrame fills
 * raw planes deterministically so the vector and portable scaler loops can be compared.
 */
#include "TamsoEncode/Render/FrameComposer.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>
#include <zimg.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;
using RenderError = RecordingRenderer::RenderError;

const CameraTimeline::Configuration stillCamera{0.5, 1, 1, 1, 0};
// A stiff, critically damped camera that reaches a click's zoom and aim within a few samples.
const CameraTimeline::Configuration snappyCamera{0.05, 1, 2, 100, 0};

// Builds a composer for the recording's movie and events at the given width and output frame rate,
// with no pointer unless one is passed.
std::unique_ptr<FrameComposer> compose(const Recording& recording, std::int64_t width, double fps,
                                       const CameraTimeline::Configuration& camera = stillCamera,
                                       std::optional<RecordingRenderer::CursorOptions> cursor = std::nullopt) {
    return FrameComposer::make(recording.movieURL, recording.events, camera, width, cursor, false, fps);
}

// Paints each frame in one flat colour per frame index, so a composed frame tells which movie
// frame it came from.
void paintFrameNumber(BGRAImage& image, int index, double) {
    // Blue is 30 + 40 × index, so frames 0, 1 and 2 read 30, 70 and 110 while green and red stay
    // at 128. Indices past 5 would wrap in the byte cast.
    for (int p = 0; p < image.width * image.height; ++p) {
        image.pixels[p * 4 + 0] = static_cast<std::uint8_t>(30 + 40 * index);
        image.pixels[p * 4 + 1] = 128;
        image.pixels[p * 4 + 2] = 128;
        image.pixels[p * 4 + 3] = 255;
    }
}

// Four flat quadrants: top-left red, top-right green, bottom-left blue, bottom-right grey.
void paintQuadrants(BGRAImage& image, int, double) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            const bool right = x >= image.width / 2;
            const bool bottom = y >= image.height / 2;
            // Colours are in BGRA byte order, so {40, 40, 200} is red. The index adds 2 for the
            // bottom half and 1 for the right half.
            const std::uint8_t bgr[4][3] = {{40, 40, 200}, {40, 200, 40}, {200, 40, 40}, {128, 128, 128}};
            const auto& c = bgr[(bottom ? 2 : 0) + (right ? 1 : 0)];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
}

// Mean blue level of the output's interior, away from the edges where the filter rings.
double interiorMean(const BGRAImage& image, int channel) {
    // Averages the given BGRA channel (0 blue, 1 green, 2 red) over every pixel at least 3 from
    // each edge. An image 6 pixels or fewer on a side leaves count at 0, which makes the result
    // NaN.
    double sum = 0;
    int count = 0;
    for (int y = 3; y < image.height - 3; ++y)
        for (int x = 3; x < image.width - 3; ++x, ++count) sum += image.row(y)[x * 4 + channel];
    return sum / count;
}

TEST(FrameComposer, FrameCountSizesAndErrors) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = {0};
    options.duration = 0.04;
    const Recording brief = testing::makeRecording(folder / "brief.tamso", options);
    // 0.04 s at 25 fps is one frame, and at 10 fps the 0.4 of a frame still counts as one.
    EXPECT_EQ(compose(brief, 160, 25)->frameCount(), 1);
    EXPECT_EQ(compose(brief, 160, 10)->frameCount(), 1);

    struct Case { std::int64_t requested; int width; int height; };
    // Requests of 1 to 3 give the 2×2 minimum. 641 is rounded down to 640, and the height follows
    // the capture's 4:3 shape.
    for (const Case c : {Case{1, 2, 2}, Case{2, 2, 2}, Case{3, 2, 2}, Case{641, 640, 480}, Case{161, 160, 120}}) {
        auto composer = compose(brief, c.requested, 25);
        EXPECT_EQ(composer->outWidth(), c.width) << c.requested;
        EXPECT_EQ(composer->outHeight(), c.height) << c.requested;
        // Frame 0 exists because the single movie frame starts at time 0.
        ASSERT_NE(composer->frame(0), nullptr);
        EXPECT_EQ(composer->frame(0)->width, c.width);
    }

    FixtureOptions wide;
    wide.captureRect = Rect(0, 0, 1000, 16);
    wide.frameTimes = {0};
    const Recording strip = testing::makeRecording(folder / "strip.tamso", wide);
    EXPECT_EQ(compose(strip, 180, 25)->outHeight(), 2);  // 180 × 16 / 1000 = 2.88

    // No duration: refused before the movie is opened (here it does not even exist).
    RecordingEvents empty = brief.events;
    // A stop time equal to the first frame time leaves no duration, which must be rejected before
    // the absent file is touched.
    empty.stopTime = empty.firstFrameTime;
    try {
        FrameComposer::make(folder / "absent.mov", empty, stillCamera, 100, std::nullopt, false, 25);
        FAIL();
    } catch (const RenderError& error) {
        EXPECT_EQ(error, RenderError::emptyRecording());
        EXPECT_STREQ(error.what(), "The recording has no frames.");
    }
}

TEST(FrameComposer, MissingOrBrokenMoviesFailCleanly) {
    TemporaryDirectory folder;
    const Recording recording = testing::makeRecording(folder / "r.tamso");

    const fs::path audio = folder / "audio.m4a";
    // Makes an audio-only file with the ffmpeg tool, so it opens as media but has no video stream.
    std::system(("ffmpeg -v error -f lavfi -i sine=duration=0.2 -y '" + audio.string() + "'").c_str());
    try {
        FrameComposer::make(audio, recording.events, stillCamera, 100, std::nullopt, false, 25);
        FAIL();
    } catch (const RenderError& error) {
        EXPECT_EQ(error, RenderError::noVideoTrack());
        EXPECT_STREQ(error.what(), "The raw movie has no video track.");
    }

    const fs::path garbage = folder / "garbage.mov";
    std::FILE* file = std::fopen(garbage.c_str(), "wb");
    // 5000 bytes of a repeating arithmetic pattern that is not a media container, so opening it
    // throws MediaError.
    for (int i = 0; i < 5000; ++i) std::fputc((i * 131) & 0xFF, file);
    std::fclose(file);
    EXPECT_THROW(FrameComposer::make(garbage, recording.events, stillCamera, 100, std::nullopt, false, 25),
                 MediaError);
}

TEST(FrameComposer, OutputFramesShowTheMovieFrameOnScreenAtTheirTime) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = {0, 0.25, 0.5};
    options.duration = 1;
    options.paint = paintFrameNumber;
    const Recording recording = testing::makeRecording(folder / "r.tamso", options);
    auto composer = compose(recording, 80, 10);
    ASSERT_EQ(composer->frameCount(), 10);
    // Output times 0, 0.1 … 0.9: movie frame 0 until 0.25, frame 1 until 0.5, then frame 2.
    const int expected[10] = {0, 0, 0, 1, 1, 2, 2, 2, 2, 2};
    for (int i = 0; i < 10; ++i) {
        const BGRAImage* frame = composer->frame(i);
        ASSERT_NE(frame, nullptr) << i;
        // Each frame's blue level must lie within 3 of the value painted on its source frame.
        EXPECT_NEAR(interiorMean(*frame, 0), 30 + 40 * expected[i], 3) << i;
    }
}

TEST(FrameComposer, UnchangedFramesReuseThePreviousPixels) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = {0, 0.5};  // an idle screen records no frames in between
    options.duration = 1;
    options.cursorSamples = {{0, {120, 70}}, {0.3, {120, 70}}, {0.6, {200, 120}}};
    const Recording recording = testing::makeRecording(folder / "idle.tamso", options);

    // An opaque white 4×4 pointer with its hotspot at the corner, so its movement changes pixels.
    RecordingRenderer::CursorOptions cursor;
    cursor.image = BGRAImage(4, 4);
    std::fill(cursor.image.pixels.begin(), cursor.image.pixels.end(), 255);
    cursor.pointSize = {4, 4};
    cursor.hotspot = {0, 0};
    cursor.scale = 1;
    cursor.smoothing = {0.05, 1};
    auto composer = compose(recording, 160, 10, stillCamera, cursor);
    std::vector<bool> reused;
    BGRAImage previous;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(composer->compose(i));
        const BGRAImage& frame = composer->render();
        reused.push_back(composer->lastRenderReused());
        // A reused render must be identical, pixel for pixel, to the frame before it.
        if (composer->lastRenderReused()) {
            EXPECT_EQ(frame, previous) << i;
        }
        previous = frame;
    }
    // Frames 2 and 3 repeat frame 1 once the pointer has settled; the movie changes at 5 and the
    // pointer moves from 3 on.
    EXPECT_FALSE(reused[0]);
    EXPECT_TRUE(reused[2]);
    EXPECT_FALSE(reused[5]);
    EXPECT_FALSE(reused[7]);
}

TEST(FrameComposer, RenderingEveryFourthRowGivesThoseRowsExactly) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(6, 10);
    options.clicks = {{0.1, {150, 100}, RecordingEvents::Click::Button::left}};
    const Recording recording = testing::makeRecording(folder / "rows.tamso", options);
    // Two composers with identical settings compose the same indices in step: one renders every
    // row, the other only every fourth. The snappy camera zooms in after the click, so the frames
    // compared are scaled crops, not plain copies.
    auto whole = FrameComposer::make(recording.movieURL, recording.events, snappyCamera, 160, std::nullopt, true, 10);
    auto sampled = FrameComposer::make(recording.movieURL, recording.events, snappyCamera, 160, std::nullopt, true, 10);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(whole->compose(i) && sampled->compose(i));
        const BGRAImage& full = whole->render();
        const BGRAImage& rows = sampled->renderRows(4);
        // Only rows 0, 4, 8 and so on are compared; the rows between them are not checked.
        for (int y = 0; y < full.height; y += 4)
            EXPECT_TRUE(std::equal(full.row(y), full.row(y) + full.width * 4, rows.row(y))) << i << " " << y;
    }
}

TEST(FrameComposer, RewindingRepeatsThePassExactly) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = {0.05, 0.3, 0.35, 0.8};  // nothing on screen at 0; idle stretches
    options.duration = 1.2;
    options.clicks = {{0.2, {150, 100}, RecordingEvents::Click::Button::left}};
    const Recording recording = testing::makeRecording(folder / "again.tamso", options);
    auto composer = FrameComposer::make(recording.movieURL, recording.events, snappyCamera, 96, std::nullopt, true, 10);
    // Collects every frame of a full pass, copying each image and recording nullopt wherever frame
    // returns null.
    auto pass = [&] {
        std::vector<std::optional<BGRAImage>> frames;
        for (int i = 0; i < composer->frameCount(); ++i) {
            const BGRAImage* frame = composer->frame(i);
            frames.push_back(frame ? std::optional(*frame) : std::nullopt);
        }
        return frames;
    };
    const auto first = pass();
    // Output time 0 comes before the first movie frame at 0.05, so the pass starts with a null
    // frame.
    ASSERT_FALSE(first[0].has_value());
    ASSERT_TRUE(first.back().has_value());
    composer->rewind();
    // After rewind, the second pass must match the first exactly, nulls included.
    EXPECT_EQ(pass(), first);
}

TEST(FrameComposer, NothingBeforeTheFirstMovieFrame) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = {0.3, 0.6};
    options.duration = 1;
    const Recording recording = testing::makeRecording(folder / "late.tamso", options);
    auto composer = compose(recording, 80, 10);
    // Output frames 0, 1 and 2 fall at 0, 0.1 and 0.2, before the first movie frame at 0.3, so
    // they are null. Frame 3, at 0.3, shows that movie frame.
    EXPECT_EQ(composer->frame(0), nullptr);
    EXPECT_EQ(composer->frame(2), nullptr);
    EXPECT_NE(composer->frame(3), nullptr);
}

TEST(FrameComposer, ZoomOnACornerShowsThatQuarter) {
    struct Case { const char* name; int movieWidth; int movieHeight; };
    // The second movie is not an exact multiple of the capture's points (sx = 2, sy = 1.5).
    for (const Case c : {Case{"exact", 0, 0}, Case{"uneven", 320, 180}}) {
        TemporaryDirectory folder;
        FixtureOptions options;
        options.captureRect = Rect(100, 50, 160, 120);
        options.movieWidth = c.movieWidth;
        options.movieHeight = c.movieHeight;
        options.frameTimes = testing::uniformFrameTimes(10, 10);
        options.paint = paintQuadrants;
        options.clicks = {{0, {100, 50}, RecordingEvents::Click::Button::left}};       // top-left corner
        const Recording recording = testing::makeRecording(folder / "q.tamso", options);
        auto composer = compose(recording, 160, 10, snappyCamera);
        // The viewport is in capture-local points. An 80×60 view at the origin of the 160×120
        // capture is a 2× zoom onto the red quadrant.
        const Rect view = composer->viewport(0.9);
        EXPECT_EQ(view.origin, (Point{0, 0})) << c.name;
        EXPECT_NEAR(view.width(), 80, 1e-9) << c.name;
        EXPECT_NEAR(view.height(), 60, 1e-9) << c.name;
        const BGRAImage* frame = nullptr;
        // Frames are requested in order up to index 9, at time 0.9, the moment the viewport was
        // taken.
        for (int i = 0; i < 10; ++i) frame = composer->frame(i);
        ASSERT_NE(frame, nullptr);
        // The whole output is the red top-left quadrant, scaled up.
        EXPECT_NEAR(interiorMean(*frame, 2), 200, 3) << c.name;
        EXPECT_NEAR(interiorMean(*frame, 1), 40, 3) << c.name;
        EXPECT_NEAR(interiorMean(*frame, 0), 40, 3) << c.name;
    }
}

// The reference path: the frame converted to BGRA at full size, then cropped and scaled as RGB.
BGRAImage cropAndScaleBGRA(const BGRAImage& source, const Rect& crop, int width, int height) {
    zimg_image_format in, out;
    // Planar 8-bit full-range RGB goes in and comes out. The fractional crop is set as the input's
    // active region, so only that area is resampled.
    zimg_image_format_default(&in, ZIMG_API_VERSION);
    zimg_image_format_default(&out, ZIMG_API_VERSION);
    in.width = source.width, in.height = source.height;
    in.pixel_type = out.pixel_type = ZIMG_PIXEL_BYTE;
    in.color_family = out.color_family = ZIMG_COLOR_RGB;
    in.pixel_range = out.pixel_range = ZIMG_RANGE_FULL;
    in.active_region.left = crop.origin.x, in.active_region.top = crop.origin.y;
    in.active_region.width = crop.size.width, in.active_region.height = crop.size.height;
    out.width = width, out.height = height;
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = ZIMG_RESIZE_LANCZOS;
    params.filter_param_a = 3;
    zimg_filter_graph* graph = zimg_filter_graph_build(&in, &out, &params);
    EXPECT_NE(graph, nullptr);
    size_t temporarySize = 0;
    zimg_filter_graph_get_tmp_size(graph, &temporarySize);
    // aligned_alloc needs a size that is a multiple of the alignment, so each buffer is rounded up
    // to 64 bytes. Row strides are rounded the same way.
    auto plane = [](size_t bytes) { return static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)); };
    const size_t inStride = (source.width + 63) / 64 * 64, outStride = (width + 63) / 64 * 64;
    std::uint8_t* inPlanes[3];
    std::uint8_t* outPlanes[3];
    for (int p = 0; p < 3; ++p) {
        inPlanes[p] = plane(inStride * source.height);
        outPlanes[p] = plane(outStride * height);
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) inPlanes[p][y * inStride + x] = source.row(y)[x * 4 + (2 - p)];
    }
    zimg_image_buffer_const src{};
    zimg_image_buffer dst{};
    src.version = dst.version = ZIMG_API_VERSION;
    for (int p = 0; p < 3; ++p) {
        // ZIMG_BUFFER_MAX marks each buffer as holding the whole image, not a ring of rows.
        src.plane[p] = {inPlanes[p], static_cast<ptrdiff_t>(inStride), ZIMG_BUFFER_MAX};
        dst.plane[p] = {outPlanes[p], static_cast<ptrdiff_t>(outStride), ZIMG_BUFFER_MAX};
    }
    void* temporary = plane(temporarySize);
    EXPECT_EQ(zimg_filter_graph_process(graph, &src, &dst, temporary, nullptr, nullptr, nullptr, nullptr),
              ZIMG_ERROR_SUCCESS);
    BGRAImage result(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int p = 0; p < 3; ++p) result.row(y)[x * 4 + (2 - p)] = outPlanes[p][y * outStride + x];
    for (int p = 0; p < 3; ++p) std::free(inPlanes[p]), std::free(outPlanes[p]);
    std::free(temporary);
    zimg_filter_graph_free(graph);
    return result;
}

// Smooth, in-gamut content: gradients and soft shapes that Y'CbCr 4:4:4 carries faithfully.
void paintSoft(BGRAImage& image, int, double) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            // Blue rises from 40 to 200 across the image and green from 60 to 180 down it, while
            // red alternates between 50 and 150 on a 12-pixel checkerboard.
            p[0] = static_cast<std::uint8_t>(40 + 160 * x / image.width);
            p[1] = static_cast<std::uint8_t>(60 + 120 * y / image.height);
            p[2] = static_cast<std::uint8_t>(50 + 100 * ((x / 12 + y / 12) % 2));
            p[3] = 255;
        }
}

TEST(FrameScaler, YCbCrPathMatchesConvertingFirst) {
    // Both chroma layouts are recorded, decoded and scaled directly, then compared with converting
    // to full-size BGRA first.
    for (const auto chroma : {MovieWriter::Chroma::yuv444, MovieWriter::Chroma::yuv420}) {
        TemporaryDirectory folder;
        FixtureOptions options;
        options.captureRect = Rect(0, 0, 240, 160);
        options.frameTimes = {0};
        options.paint = paintSoft;
        options.chroma = chroma;
        const Recording recording = testing::makeRecording(folder / "soft.tamso", options);
        MovieReader reader(recording.movieURL);
        const MovieFrame frame = *reader.nextFrame();
        const BGRAImage full = frame.toBGRA();

        FrameScaler scaler(150, 100);
        BGRAImage direct(150, 100);
        // A full-frame crop, a fractional interior crop, and one offset by fractions of a pixel at
        // the edges.
        for (const Rect crop : {Rect(0, 0, 240, 160), Rect(30.25, 17.5, 120.5, 80.3), Rect(0.7, 0.2, 239, 159.5)}) {
            scaler.scale(frame, crop, direct);
            const BGRAImage reference = cropAndScaleBGRA(full, crop, 150, 100);
            double total = 0;
            int worst = 0;
            for (std::size_t i = 0; i < direct.pixels.size(); ++i) {
                // Alpha is not resampled and must come out opaque.
                if (i % 4 == 3) {
                    EXPECT_EQ(direct.pixels[i], 255);
                    continue;
                }
                const int difference = std::abs(direct.pixels[i] - reference.pixels[i]);
                total += difference;
                worst = std::max(worst, difference);
            }
            // The mean absolute error per colour byte must stay within 1 level, and no single byte
            // may be off by more than 8.
            EXPECT_LE(total / (150 * 100 * 3), 1.0) << crop.origin.x;
            EXPECT_LE(worst, 8) << crop.origin.x;
        }
    }
}

// A decoded-looking frame of pseudo-random detail in any planar layout the reader hands out.
MovieFrame noiseFrame(AVPixelFormat format, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame, 0), 0);
    // Plane sizes come from the format's chroma shifts, rounded up, and the bit depth from the
    // first component.
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    const int depth = layout->comp[0].depth;
    // A fixed seed and a linear congruential step make the noise the same on every run, so both
    // scalers read identical input.
    std::uint32_t state = 12345;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? AV_CEIL_RSHIFT(width, layout->log2_chroma_w) : width;
        const int h = p ? AV_CEIL_RSHIFT(height, layout->log2_chroma_h) : height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                state = state * 1664525u + 1013904223u;
                // The value is kept within the bit depth, 0–255 for 8-bit formats and 0–1023 for
                // 10-bit ones, which are stored as 16-bit samples.
                const int value = static_cast<int>((state >> 8) % (1u << depth));
                std::uint8_t* row = frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p];
                if (depth > 8) reinterpret_cast<std::uint16_t*>(row)[x] = static_cast<std::uint16_t>(value);
                else row[x] = static_cast<std::uint8_t>(value);
            }
    }
    return MovieFrame(frame, 0);
}

// Both instruction paths scale the same odd-sized 577×361 noise frame and must agree within one
// level per byte.
TEST(FrameScaler, VectorLoopsMatchThePortableLoops) {
    struct Case { AVPixelFormat format; int outWidth; int outHeight; Rect crop; };
    // Shrinking (short and long windows), enlarging, edges, widths off the vector size.
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 150, 100, Rect(0, 0, 577, 361)},
        {AV_PIX_FMT_YUV420P, 98, 62, Rect(13.3, 7.9, 540.2, 341.5)},
        {AV_PIX_FMT_YUV444P, 160, 100, Rect(0.5, 0.25, 300, 187.5)},
        {AV_PIX_FMT_YUV444P, 333, 201, Rect(200.7, 100.2, 80.3, 48.9)},
        {AV_PIX_FMT_YUV420P10LE, 150, 94, Rect(3.1, 2.2, 520, 325)},
        {AV_PIX_FMT_YUV420P10LE, 46, 30, Rect(0, 0, 577, 361)},
    };
    for (const Case& c : cases) {
        const MovieFrame frame = noiseFrame(c.format, 577, 361);
        FrameScaler portable(c.outWidth, c.outHeight, FrameScaler::Instructions::portable);
        FrameScaler fastest(c.outWidth, c.outHeight, FrameScaler::Instructions::fastest);
        BGRAImage expected(c.outWidth, c.outHeight), actual(c.outWidth, c.outHeight);
        portable.scale(frame, c.crop, expected);
        fastest.scale(frame, c.crop, actual);
        int worst = 0;
        for (std::size_t i = 0; i < expected.pixels.size(); ++i)
            worst = std::max(worst, std::abs(expected.pixels[i] - actual.pixels[i]));
        EXPECT_LE(worst, 1) << av_get_pix_fmt_name(c.format) << " " << c.outWidth << " × " << c.outHeight;
    }
}

TEST(FrameComposer, PointerHotspotLandsOnTheSmoothedPosition) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.captureRect = Rect(100, 50, 160, 120);
    options.frameTimes = testing::uniformFrameTimes(10, 10);
    // An opaque black movie, so the only green in the output comes from the pointer.
    options.paint = [](BGRAImage& image, int, double) {
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 4 == 3 ? 255 : 0;
    };
    options.cursorSamples = {{0, {130.3, 90.6}}, {0.5, {180.8, 120.2}}, {1, {200.45, 140.7}}};
    const Recording recording = testing::makeRecording(folder / "p.tamso", options);

    // A 4 × 4 white square whose hotspot is its centre.
    RecordingRenderer::CursorOptions cursor;
    // The image has twice as many pixels as its point size, and a scale of 1.5 enlarges it further
    // when drawn.
    cursor.image = BGRAImage(8, 8);
    std::fill(cursor.image.pixels.begin(), cursor.image.pixels.end(), 255);
    cursor.pointSize = {4, 4};
    cursor.hotspot = {2, 2};
    cursor.scale = 1.5;
    cursor.smoothing = {0.2, 0.8};

    for (const auto& camera : {stillCamera, snappyCamera}) {
        RecordingEvents events = recording.events;
        // A single click at the first frame replaces the fixture's clicks for both cameras.
        events.clicks = {{events.firstFrameTime, {150, 100}, RecordingEvents::Click::Button::left}};
        auto composer = FrameComposer::make(recording.movieURL, events, camera, 320, cursor, false, 10);
        // The expected position comes from a CursorTimeline with the same smoothing as the
        // composer's pointer.
        const CursorTimeline path(events, cursor.smoothing);
        int checked = 0;
        for (int i = 0; i < 10; ++i) {
            const BGRAImage* frame = composer->frame(i);
            ASSERT_NE(frame, nullptr);
            const Rect view = composer->viewport(i / 10.0);
            const Point position = *path.position(i / 10.0);
            // Only where the whole pointer is in view: a clipped square has another centroid.
            if (position.x < view.minX() + 5 || position.x > view.maxX() - 5 || position.y < view.minY() + 5 ||
                position.y > view.maxY() - 5)
                continue;
            ++checked;
            // Green-weighted centroid, with each pixel counted at its centre (x + 0.5, y + 0.5).
            double sum = 0, sx = 0, sy = 0;
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x) {
                    const double w = frame->row(y)[x * 4 + 1];
                    sum += w, sx += w * (x + 0.5), sy += w * (y + 0.5);
                }
            ASSERT_GT(sum, 0) << i;
            // Output pixels per viewport point; the same factor is applied to y.
            const double s = 320 / view.width();
            // The centroid must lie within half a pixel of the smoothed position mapped into the
            // output.
            EXPECT_NEAR(sx / sum, (position.x - view.minX()) * s, 0.5) << i;
            EXPECT_NEAR(sy / sum, (position.y - view.minY()) * s, 0.5) << i;
        }
        // At least four of the ten frames must have had the whole pointer in view.
        EXPECT_GE(checked, 4);
    }
}

}  // namespace
}  // namespace tamso
