// Pictures as video players hand them out, in every layout the converter reads: one flat colour,
// converted and scaled, must come out as the colour the matrix and range define.
#include "TamsoEncode/Media/PictureConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tamso {
namespace {

// Even sizes, so the halved chroma planes below are a whole 4 × 4 or 4 × 8.
constexpr int W = 8;
constexpr int H = 8;

// Channel levels on the 0 to 255 scale, kept as doubles so the tests can compare them with a
// tolerance.
struct RGB {
    double r, g, b;
};

// R'G'B' of one Y'CbCr colour by the definition of each matrix and range.
RGB expected(int y, int cb, int cr, ColorMatrix matrix, bool fullRange) {
    // Any matrix other than bt601 or bt709 takes the third pair of coefficients, which the cases
    // below use for bt2020.
    const double kr = matrix == ColorMatrix::bt601 ? 0.299 : matrix == ColorMatrix::bt709 ? 0.2126 : 0.2627;
    const double kb = matrix == ColorMatrix::bt601 ? 0.114 : matrix == ColorMatrix::bt709 ? 0.0722 : 0.0593;
    // Limited range puts luma on 16 to 235 (219 steps) and chroma around 128 with 224 steps; for
    // the test colour under bt709 limited, luma = 94/219 ≈ 0.429, Pb ≈ −0.170 and Pr = 0.1875.
    const double luma = fullRange ? y / 255.0 : (y - 16) / 219.0;
    const double pb = fullRange ? (cb - 128) / 255.0 : (cb - 128) / 224.0;
    const double pr = fullRange ? (cr - 128) / 255.0 : (cr - 128) / 224.0;
    const double r = luma + 2 * (1 - kr) * pr;
    const double b = luma + 2 * (1 - kb) * pb;
    // G is solved from the luma definition Y = kr·R + kg·G + kb·B with kg = 1 − kr − kb; the
    // example above yields roughly (185, 95, 29).
    const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
    // Out-of-gamut results are clipped before scaling, because an 8-bit output cannot hold values
    // below 0 or above 255.
    const auto level = [](double v) { return std::clamp(v, 0.0, 1.0) * 255; };
    return {level(r), level(g), level(b)};
}

// A flat W × H picture of Y'CbCr (y, cb, cr) in `layout`, its planes kept in `storage`.
PictureView flatPicture(PictureLayout layout, int y, int cb, int cr, std::array<std::vector<std::uint8_t>, 3>& storage) {
    PictureView picture;
    picture.layout = layout;
    picture.width = W;
    picture.height = H;
    // Fills plane `index` with `rows` copies of `row` and points the view at that storage, so the
    // view is only valid while the caller's storage is alive and untouched.
    const auto plane = [&](int index, std::ptrdiff_t stride, int rows, const std::vector<std::uint8_t>& row) {
        storage[index].clear();
        for (int r = 0; r < rows; ++r) storage[index].insert(storage[index].end(), row.begin(), row.end());
        picture.planes[index] = storage[index].data();
        picture.strides[index] = stride;
    };
    // Concatenates `unit` `times` times to build one row of a plane.
    const auto repeat = [](std::vector<std::uint8_t> unit, int times) {
        std::vector<std::uint8_t> row;
        for (int i = 0; i < times; ++i) row.insert(row.end(), unit.begin(), unit.end());
        return row;
    };
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    switch (layout) {
    case PictureLayout::yuv420p:
        plane(0, W, H, repeat({u8(y)}, W));
        // 4:2:0 planar: each chroma plane is half as wide and half as tall as the luma plane.
        plane(1, W / 2, H / 2, repeat({u8(cb)}, W / 2));
        plane(2, W / 2, H / 2, repeat({u8(cr)}, W / 2));
        break;
    case PictureLayout::yv12:
        plane(0, W, H, repeat({u8(y)}, W));
        // Same geometry as yuv420p, but Cr is the second plane and Cb the third.
        plane(1, W / 2, H / 2, repeat({u8(cr)}, W / 2));
        plane(2, W / 2, H / 2, repeat({u8(cb)}, W / 2));
        break;
    case PictureLayout::yuv422p:
        plane(0, W, H, repeat({u8(y)}, W));
        // 4:2:2 planar: chroma is halved in width only, so it keeps all H rows.
        plane(1, W / 2, H, repeat({u8(cb)}, W / 2));
        plane(2, W / 2, H, repeat({u8(cr)}, W / 2));
        break;
    case PictureLayout::nv12:
        plane(0, W, H, repeat({u8(y)}, W));
        // Semi-planar: one chroma plane of W/2 interleaved Cb, Cr pairs per row, which takes W
        // bytes.
        plane(1, W, H / 2, repeat({u8(cb), u8(cr)}, W / 2));
        break;
    case PictureLayout::nv21:
        plane(0, W, H, repeat({u8(y)}, W));
        plane(1, W, H / 2, repeat({u8(cr), u8(cb)}, W / 2));
        break;
    // Packed 4:2:2: each 4-byte group holds two pixels sharing one Cb and one Cr, so a row is W ×
    // 2 bytes.
    case PictureLayout::uyvy: plane(0, W * 2, H, repeat({u8(cb), u8(y), u8(cr), u8(y)}, W / 2)); break;
    case PictureLayout::yuyv: plane(0, W * 2, H, repeat({u8(y), u8(cb), u8(y), u8(cr)}, W / 2)); break;
    case PictureLayout::p010:  // 10-bit samples in the high bits of little-endian 16-bit words
        // Low byte 0 and high byte y give the word y × 256, the same level as the 8-bit y, so the
        // expected colour matches the 8-bit layouts.
        plane(0, W * 2, H, repeat({0, u8(y)}, W));
        plane(1, W * 2, H / 2, repeat({0, u8(cb), 0, u8(cr)}, W / 2));
        break;
    // Any other layout records a failure and returns a view with no planes set.
    default: ADD_FAILURE() << "not a Y'CbCr layout";
    }
    return picture;
}

TEST(PictureConverter, EveryYCbCrLayoutGivesTheColourOfItsMatrixAndRange) {
    struct Case {
        PictureLayout layout;
        ColorMatrix matrix;
        bool fullRange;
    } cases[] = {
        {PictureLayout::yuv420p, ColorMatrix::bt709, false}, {PictureLayout::yuv420p, ColorMatrix::bt601, false},
        {PictureLayout::yuv420p, ColorMatrix::bt709, true},  {PictureLayout::yuv420p, ColorMatrix::bt2020, false},
        {PictureLayout::yv12, ColorMatrix::bt709, false},    {PictureLayout::yuv422p, ColorMatrix::bt709, false},
        {PictureLayout::nv12, ColorMatrix::bt709, false},    {PictureLayout::nv21, ColorMatrix::bt709, false},
        {PictureLayout::uyvy, ColorMatrix::bt601, false},    {PictureLayout::yuyv, ColorMatrix::bt601, false},
        {PictureLayout::p010, ColorMatrix::bt709, false},
    };
    PictureConverter converter;  // one converter for all, as a player's frames change kind
    for (const Case& c : cases) {
        // Folds layout, matrix and range into one number so that a failure shows which case it
        // came from.
        SCOPED_TRACE(static_cast<int>(c.layout) * 100 + static_cast<int>(c.matrix) * 10 + c.fullRange);
        std::array<std::vector<std::uint8_t>, 3> storage;
        PictureView picture = flatPicture(c.layout, 110, 90, 170, storage);
        picture.matrix = c.matrix;
        picture.fullRange = c.fullRange;
        // Scaled on the way, to a size of another shape. swscale rounds to within about 3 levels.
        std::vector<std::uint8_t> out(6 * 4 * 4);
        // A 6 × 4 BGRA target with a 24-byte stride, so the converter has to scale the picture as
        // well.
        ASSERT_TRUE(converter.convert(picture, out.data(), 6 * 4, 6, 4));
        const RGB want = expected(110, 90, 170, c.matrix, c.fullRange);
        // Row 2, column 3 of the 6-wide output sits at byte (2 × 6 + 3) × 4 = 60, an inner pixel.
        const std::uint8_t* pixel = out.data() + (2 * 6 + 3) * 4;  // B, G, R, A
        EXPECT_NEAR(pixel[2], want.r, 3.5);
        EXPECT_NEAR(pixel[1], want.g, 3.5);
        EXPECT_NEAR(pixel[0], want.b, 3.5);
        // Y'CbCr input carries no alpha, so the output must come out opaque.
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST(PictureConverter, RGBLayoutsKeepTheirColourAndAlpha) {
    // R = 200, G = 100, B = 50, A = 128 in each byte order; the x layouts have no alpha.
    struct Case {
        PictureLayout layout;
        std::array<std::uint8_t, 4> bytes;
        int alpha;
    } cases[] = {
        {PictureLayout::bgra, {50, 100, 200, 128}, 128}, {PictureLayout::bgrx, {50, 100, 200, 7}, 255},
        {PictureLayout::rgba, {200, 100, 50, 128}, 128}, {PictureLayout::rgbx, {200, 100, 50, 7}, 255},
        {PictureLayout::argb, {128, 200, 100, 50}, 128}, {PictureLayout::xrgb, {7, 200, 100, 50}, 255},
        {PictureLayout::abgr, {128, 50, 100, 200}, 128}, {PictureLayout::xbgr, {7, 50, 100, 200}, 255},
    };
    PictureConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        // hasAlpha must agree with whether the layout's fourth byte is kept.
        EXPECT_EQ(hasAlpha(c.layout), c.alpha != 255);
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < W * H; ++i) pixels.insert(pixels.end(), c.bytes.begin(), c.bytes.end());
        PictureView picture;
        picture.layout = c.layout;
        picture.width = W;
        picture.height = H;
        picture.planes[0] = pixels.data();
        picture.strides[0] = W * 4;
        std::vector<std::uint8_t> out(W * H * 4);
        ASSERT_TRUE(converter.convert(picture, out.data(), W * 4, W, H));
        // The output is BGRA whatever the input order, so every case must read 50, 100, 200
        // followed by its alpha.
        EXPECT_EQ(out[0], 50);
        EXPECT_EQ(out[1], 100);
        EXPECT_EQ(out[2], 200);
        EXPECT_EQ(out[3], c.alpha);
    }
}

TEST(PictureConverter, EmptyPicturesAndTargetsAreRefused) {
    PictureConverter converter;
    std::array<std::vector<std::uint8_t>, 3> storage;
    const PictureView picture = flatPicture(PictureLayout::yuv420p, 110, 90, 170, storage);
    std::vector<std::uint8_t> out(W * H * 4);
    // A zero target width, a null target and a zero source width are each refused with false.
    EXPECT_FALSE(converter.convert(picture, out.data(), W * 4, 0, H));
    EXPECT_FALSE(converter.convert(picture, nullptr, W * 4, W, H));
    PictureView empty = picture;
    empty.width = 0;
    EXPECT_FALSE(converter.convert(empty, out.data(), W * 4, W, H));
}

}  // namespace
}  // namespace tamso
