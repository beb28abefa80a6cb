/*
 * Checks the export value types and the preset arithmetic that turns a quality and a source size
 * into render numbers. ExportResolution maps a source size to an even pixel size, and ExportIntent
 * clamps its quality. Raw strings and JSON round-trip each format and cursor treatment.
 * gifOptions, movieOptions and outputWidth derive widths, frame rates, palettes, dithering and bit
 * rates. SizeModel predicts a GIF's bytes from frames, megapixels and a per-megapixel factor. Most
 * expectations are exact numbers, so a change to any formula shows up as a changed table entry.
 */
#include "TamsoEncode/Export/ExportPresets.h"
#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Export/SizeModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace tamso {
namespace {

// The width is capped at the source and at the request, and each side is rounded down to an even
// number with a floor of 2. The height follows the source's aspect. For 1600×900 at width 800 the
// height is 900 × 800 / 1600 = 450. A request of 801 gives 800, 3000 is capped at 1600, and 1, 0
// or −40 all give 2×2. A 100×1 source keeps its width of 100, but its height of 1 is raised to 2.
TEST(ExportValues, PixelSizeIsEvenAtLeastTwoAndNeverWiderThanTheSource) {
    struct Case {
        Size source;
        ExportResolution resolution;
        Size expected;
    };
    const Case cases[] = {
        {{1601, 901}, ExportResolution::original(), {1600, 900}},  // 901 × 1600 / 1601 = 900.4
        {{1600, 900}, ExportResolution::width(800), {800, 450}},
        {{1600, 900}, ExportResolution::width(801), {800, 450}},
        {{1600, 900}, ExportResolution::width(3000), {1600, 900}},
        {{1600, 900}, ExportResolution::width(1), {2, 2}},
        {{1600, 900}, ExportResolution::width(0), {2, 2}},
        {{1600, 900}, ExportResolution::width(-40), {2, 2}},
        {{100, 1}, ExportResolution::original(), {100, 2}},
        {{1600.9, 900}, ExportResolution::original(), {1600, 898}},  // 900 × 1600 / 1600.9 = 899.4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width << "×" << c.source.height << " → " << c.expected.width);
        EXPECT_EQ(c.resolution.pixelSize(c.source), c.expected);
    }
}

// NaN, zero, negative and infinite sides must not reach the result: whatever the source, both
// sides come out even and at least 2. The check uses fmod because Size holds doubles.
TEST(ExportValues, PixelSizeOfAnUnusableSourceStaysAValidSize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Size source : {Size{nan, 100}, Size{0, 0}, Size{-50, 100}, Size{inf, 100}, Size{100, inf}}) {
        const Size size = ExportResolution::original().pixelSize(source);
        EXPECT_GE(size.width, 2);
        EXPECT_GE(size.height, 2);
        EXPECT_EQ(std::fmod(size.width, 2), 0);
        EXPECT_EQ(std::fmod(size.height, 2), 0);
    }
}

// Out-of-range qualities are clamped. 1.7 becomes 1, −0.2 and −∞ become 0, and NaN becomes 0
// instead of spreading.
TEST(ExportValues, IntentKeepsQualityWithinZeroAndOne) {
    struct Case {
        double given;
        double stored;
    };
    for (const Case c : {Case{1.7, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.35, 0.35},
                         {-std::numeric_limits<double>::infinity(), 0}}) {
        const ExportIntent intent(ExportFormat::gif, c.given, true, CursorTreatment::large, std::nullopt, false);
        EXPECT_EQ(intent.quality(), c.stored) << c.given;
    }
    // Equality covers every constructor argument, including the resolution: width 800 and original
    // differ even when everything else is equal.
    const ExportIntent a(ExportFormat::mp4, 0.5, false, CursorTreatment::huge, ExportResolution::width(800), true);
    EXPECT_EQ(a, ExportIntent(ExportFormat::mp4, 0.5, false, CursorTreatment::huge, ExportResolution::width(800), true));
    EXPECT_NE(a, ExportIntent(ExportFormat::mp4, 0.5, false, CursorTreatment::huge, ExportResolution::original(), true));
}

// Raw values are exact, case-sensitive strings, so a wrong case or an unknown word gives nullopt.
// The JSON form is the same string, so reading a JSON string outside the set, or a value that is
// not a string, throws.
TEST(ExportValues, FormatsAndTreatmentsHaveTheirRawStrings) {
    EXPECT_EQ(exportFormatFromRawValue("gif"), ExportFormat::gif);
    EXPECT_EQ(exportFormatFromRawValue("GIF"), std::nullopt);
    EXPECT_EQ(fileExtension(ExportFormat::webp), "webp");
    EXPECT_EQ(fileExtension(ExportFormat::mp4), "mp4");
    for (ExportFormat format : allExportFormats) {
        EXPECT_EQ(exportFormatFromRawValue(rawValue(format)), format);
        EXPECT_EQ(nlohmann::json(format).get<ExportFormat>(), format);
    }
    EXPECT_EQ(nlohmann::json(ExportFormat::mp4).dump(), "\"mp4\"");
    EXPECT_THROW(nlohmann::json("png").get<ExportFormat>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(3).get<ExportFormat>(), nlohmann::json::exception);

    EXPECT_EQ(cursorTreatmentFromRawValue("huge"), CursorTreatment::huge);
    EXPECT_EQ(cursorTreatmentFromRawValue("small"), std::nullopt);
    EXPECT_EQ(nlohmann::json(CursorTreatment::large).dump(), "\"large\"");
    EXPECT_THROW(nlohmann::json("Large").get<CursorTreatment>(), nlohmann::json::exception);
    // Pointer scale per treatment: actual keeps the cursor's size, while large and huge multiply
    // it by 1.5 and 2.
    EXPECT_EQ(pointerScale(CursorTreatment::actual), 1.0);
    EXPECT_EQ(pointerScale(CursorTreatment::large), 1.5);
    EXPECT_EQ(pointerScale(CursorTreatment::huge), 2.0);
}

// Equality and hashing look at the case and, for width, at the requested number, not at the pixels
// it would produce.
TEST(ExportValues, ResolutionsCompareAndHashByCaseAndPayload) {
    const std::hash<ExportResolution> hash;
    EXPECT_EQ(ExportResolution::width(800), ExportResolution::width(800));
    EXPECT_EQ(hash(ExportResolution::width(800)), hash(ExportResolution::width(800)));
    EXPECT_NE(ExportResolution::width(800), ExportResolution::width(640));
    // Equal even in pixels for an 800-wide source, but a different choice.
    EXPECT_NE(ExportResolution::width(800), ExportResolution::original());
    // width(0) yields the same 2×2 as a tiny source, but it is still a width choice, so it differs
    // from original.
    EXPECT_NE(ExportResolution::width(0), ExportResolution::original());
    // The two equal width(800) entries collapse into one, which requires the hash to agree with
    // equality.
    const std::unordered_set<ExportResolution> set{ExportResolution::width(800), ExportResolution::width(800),
                                                   ExportResolution::original()};
    EXPECT_EQ(set.size(), 2u);
}

// Optional fields compare with their presence. A missing byte count differs from a count of 0, and
// a missing second progress value differs from 10.
TEST(ExportValues, OptionalNumbersTakePartInEquality) {
    const ExportSpecification spec{{768, 480}, 20, 10};
    EXPECT_EQ((ExportEstimate{std::nullopt, spec}), (ExportEstimate{std::nullopt, spec}));
    EXPECT_NE((ExportEstimate{std::nullopt, spec}), (ExportEstimate{0, spec}));
    EXPECT_NE((ExportProgress{0.5, 10}), (ExportProgress{0.5, std::nullopt}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Doubles compare with ==, so a NaN frame rate makes a specification unequal even to an
    // identical copy.
    EXPECT_NE((ExportSpecification{{768, 480}, nan, 10}), (ExportSpecification{{768, 480}, nan, 10}));
    EXPECT_EQ((Export{"/tmp/a.gif", ExportFormat::gif, 5, spec}), (Export{"/tmp/a.gif", ExportFormat::gif, 5, spec}));
    EXPECT_NE((Export{"/tmp/a.gif", ExportFormat::gif, 5, spec}), (Export{"/tmp/b.gif", ExportFormat::gif, 5, spec}));
}

// Every number of a render for a source and quality, without a requested width, and the
// predicted size of a 10-second GIF with the initial factor.
TEST(ExportPresets, RenderNumbersFollowFromQualityAndSource) {
    struct Case {
        Size source;
        double quality;
        std::int64_t gifWidth;
        double gifFps;
        std::int64_t colors;
        double spread;
        std::int64_t threshold;
        std::int64_t movieWidth;
        std::int64_t bitRateHeight;
        double movieFps;
        std::int64_t bitRate;
        std::int64_t gifBytes;
    };
    // Traced from the rows: ditherSpread is 10 + 14 × quality (17 at 0.5), and stickyThreshold is
    // 150 − 126 × quality, rounded. The movie bit rate is width × height × fps × a factor that
    // rises with quality, with a floor of 400000. At 0.5 that is 1252 × 782 × 30 × 0.0875 =
    // 2570043. The movie frame rate switches from 30 to 60 between quality 0.59 and 0.6.
    const Case cases[] = {
        {{2880, 1800}, 0.5, 768, 20, 192, 17, 87, 1252, 782, 30, 2570043, 4792320},
        {{2880, 1800}, 1.0, 1138, 25, 255, 24, 24, 1820, 1136, 60, 16126656, 13152790},
        {{2880, 1800}, 0.0, 398, 10, 64, 10, 150, 682, 426, 30, 400000, 643516},  // the bit-rate floor
        {{1280, 720}, 0.75, 1004, 25, 255, 20.5, 56, 1280, 720, 60, 6013440, 9213896},
        {{1280, 720}, 0.6, 888, 20, 192, 18.4, 74, 1280, 720, 60, 5308416, 5766228},
        {{1280, 720}, 0.59, 880, 20, 192, 18.26, 76, 1280, 720, 30, 2630707, 5662800},
        {{1280, 720}, 0.3, 654, 12.5, 128, 14.2, 112, 1080, 606, 30, 1384225, 1954795},
        {{1280, 720}, 0.25, 614, 12.5, 128, 13.5, 119, 1020, 572, 30, 1159587, 1722989},  // 118.5 rounds up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width << "×" << c.source.height << " at " << c.quality);
        // No resolution is requested, so every width here comes from the quality and the source,
        // and no movie width exceeds its source's width.
        const ExportPreset preset{c.quality, std::nullopt};
        const RecordingRenderer::GIFOptions gif = gifOptions(preset, c.source, std::nullopt);
        EXPECT_EQ(gif.width, c.gifWidth);
        EXPECT_EQ(gif.fps, c.gifFps);
        EXPECT_TRUE(gif.dithering);
        EXPECT_DOUBLE_EQ(gif.ditherSpread, c.spread);
        EXPECT_EQ(gif.maxColors, c.colors);
        EXPECT_EQ(gif.stickyThreshold, c.threshold);
        // Without a cursor argument the options carry none, and click ripples stay off for both
        // formats.
        EXPECT_FALSE(gif.cursor.has_value());
        EXPECT_FALSE(gif.clickRipples);

        const RecordingRenderer::Options movie = movieOptions(preset, c.source, std::nullopt);
        EXPECT_EQ(movie.width, c.movieWidth);
        // The movie height is not stored in the options. outputHeight derives it again from the
        // width and the source aspect: 1252 × 1800 / 2880 = 782.5, rounded down to 782.
        EXPECT_EQ(outputHeight(movie.width, c.source), c.bitRateHeight);
        EXPECT_EQ(movie.fps, c.movieFps);
        EXPECT_EQ(movie.averageBitRate, c.bitRate);
        EXPECT_FALSE(movie.clickRipples);

        // Predicted bytes for 10 seconds at the GIF frame rate. Quality 0.5 on 2880×1800 gives 20
        // × 10 frames × 0.36864 MP × 65000 = 4792320.
        EXPECT_EQ(SizeModel{}.estimatedBytes(std::nullopt, c.quality, c.source, 10), c.gifBytes);
    }
}

// The GIF frame rate and palette change in steps at 0.25, 0.5 and 0.75, and each step point
// belongs to the higher tier. Qualities below 0 or above 1 fall into the end tiers.
TEST(ExportPresets, QualityTiersSwitchAtQuarters) {
    struct Case {
        double quality;
        double fps;
        std::int64_t colors;
    };
    for (const Case c : {Case{0, 10, 64}, {0.2499, 10, 64}, {0.25, 12.5, 128}, {0.4999, 12.5, 128}, {0.5, 20, 192},
                         {0.7499, 20, 192}, {0.75, 25, 255}, {1, 25, 255}, {-1, 10, 64}, {7, 25, 255}}) {
        EXPECT_EQ(gifFrameRate(c.quality), c.fps) << c.quality;
        EXPECT_EQ(gifMaxColors(c.quality), c.colors) << c.quality;
    }
}

// A requested width is rounded down to even (641 → 640) and capped at the source (5000 → 2880).
// Original gives the source width whatever the quality or format.
TEST(ExportPresets, RequestedWidthsAndTinySourcesDecideTheWidth) {
    const Size source{2880, 1800};
    EXPECT_EQ(outputWidth(ExportFormat::gif, ExportResolution::width(641), source, 0.5), 640);
    EXPECT_EQ(outputWidth(ExportFormat::mp4, ExportResolution::original(), source, 0), 2880);
    EXPECT_EQ(outputWidth(ExportFormat::webp, ExportResolution::width(5000), source, 1), 2880);
    // A source 3 pixels wide gives 2 for every format, with or without a resolution, because 3
    // rounds down to the even 2.
    for (ExportFormat format : allExportFormats) {
        EXPECT_EQ(outputWidth(format, std::nullopt, {3, 3}, 1), 2) << rawValue(format);
        EXPECT_EQ(outputWidth(format, std::nullopt, {3, 1000}, 1), 2) << rawValue(format);
        EXPECT_EQ(outputWidth(format, ExportResolution::original(), {3, 3}, 1), 2) << rawValue(format);
    }
    // A source less than a pixel high counts its width as the aspect; a degenerate one takes 0.05.
    EXPECT_EQ(outputWidth(ExportFormat::gif, std::nullopt, {4000, 0.5}, 0), 4000);
    EXPECT_EQ(outputWidth(ExportFormat::gif, std::nullopt, {4000, 0}, 0), 4000);
    EXPECT_EQ(outputWidth(ExportFormat::gif, std::nullopt, {1, 4000}, 0), 2);
}

TEST(ExportPresets, OptionsCarryTheCursorAndTheRequestedWidth) {
    const RecordingRenderer::CursorOptions cursor{BGRAImage(4, 6), {4, 6}, {1, 1}, 1.5, {0.1, 1.0}};
    const ExportPreset preset{0.5, ExportResolution::width(800)};
    const auto gif = gifOptions(preset, {2880, 1800}, cursor);
    ASSERT_TRUE(gif.cursor.has_value());
    EXPECT_EQ(gif.cursor->scale, 1.5);
    EXPECT_EQ(gif.cursor->image.width, 4);
    EXPECT_EQ(gif.width, 800);
    const auto movie = movieOptions(preset, {2880, 1800}, cursor);
    ASSERT_TRUE(movie.cursor.has_value());
    EXPECT_EQ(movie.cursor->smoothing.response, 0.1);
    EXPECT_EQ(movie.width, 800);
    EXPECT_EQ(movie.averageBitRate, 1050000);  // 500 × 800 × 30 × 0.0875
}

TEST(ExportPresets, ExtremeShapesStayWithinWhatFormatsAndDecodersAccept) {
    // Every side even, at least 2 and at most 16000 (what image tools open by default), and no
    // arithmetic overflows on the way, whatever the source.
    const Size sources[] = {{2, 60000}, {60000, 2}, {1, 30000}, {65536, 65536}, {65536, 1},
                            {1e300, 1e300}, {1e300, 1e-300}, {1e-300, 1e300}};
    // Both the unset resolution, where quality picks the width, and original, where the source
    // does, are run against every extreme source.
    const std::optional<ExportResolution> resolutions[] = {std::nullopt, ExportResolution::original()};
    for (const Size source : sources) {
        for (const auto& resolution : resolutions) {
            for (const double quality : {0.0, 0.5, 1.0}) {
                const ExportPreset preset{quality, resolution};
                const auto gif = gifOptions(preset, source, std::nullopt);
                const auto movie = movieOptions(preset, source, std::nullopt);
                for (const std::int64_t width : {gif.width, movie.width}) {
                    const std::int64_t height = outputHeight(width, source);
                    SCOPED_TRACE(testing::Message() << source.width << " x " << source.height << " q " << quality
                                                    << " -> " << width << " x " << height);
                    EXPECT_EQ(width % 2, 0);
                    EXPECT_EQ(height % 2, 0);
                    EXPECT_GE(width, 2);
                    EXPECT_GE(height, 2);
                    EXPECT_LE(width, 16000);
                    EXPECT_LE(height, 16000);
                }
                // The movie bit rate keeps its 400000 floor even when the output size is clamped.
                EXPECT_GE(movie.averageBitRate, 400000);
            }
        }
    }
}

TEST(SizeModel, PredictsFramesTimesMegapixelsTimesTheFactor) {
    // 65000 is the factor a default-constructed SizeModel starts with, as the equality on the next
    // line shows.
    const SizeModel model{65000};
    EXPECT_EQ(SizeModel{}, model);
    // No frames at all still counts as one.
    EXPECT_EQ(model.estimatedBytes(std::nullopt, 0.5, {2880, 1800}, 0), 23961);
    // A negative duration is treated like zero, giving one frame of 768 × 480: 0.36864 MP × 65000
    // = 23961.6, truncated to 23961.
    EXPECT_EQ(model.estimatedBytes(std::nullopt, 0.5, {2880, 1800}, -3), 23961);
    // The requested width sets the pixel count; the proportional height is not rounded.
    EXPECT_EQ(model.estimatedBytes(ExportResolution::width(800), 0.5, {2880, 1800}, 1), 520000);  // 20 × 0.4 MP
    // 768 × 479.47 pixels, not the renderer's even 768 × 478
    EXPECT_EQ(model.estimatedBytes(std::nullopt, 0.5, {2880, 1798}, 1), 478699);
    // 54253.47222… × 200 frames × 0.36864 MP is exactly 4000000, so the prediction scales linearly
    // with the factor.
    EXPECT_EQ((SizeModel{54253.47222222222}).estimatedBytes(std::nullopt, 0.5, {2880, 1800}, 10), 4000000);
    // A source of zero width has no pixels, so the prediction is 0 even with 10 seconds of frames.
    EXPECT_EQ(model.estimatedBytes(std::nullopt, 0.5, {0, 1800}, 10), 0);
}

}  // namespace
}  // namespace tamso
