/*
 * Turns a cursor library's ARGB pointer image into export artwork with premultiplied BGRA bytes
 * and a size and hotspot in points. It also holds the application's arrow source behind a mutex.
 * arrowCursorArtwork copies the installed source under the lock and calls the copy after the lock
 * is released, so the source never runs with the mutex held.
 */
#include "TamsoCore/Export/ArrowCursorArtwork.h"

#include <cassert>
#include <mutex>
#include <utility>

namespace tamso {
namespace {

// The application's source, installed at launch; guarded, so that installing one never races an
// exporter being made.
std::mutex sourceMutex;
ArrowCursorSource installedSource;

ArrowCursorSource arrowCursorSource() {
    const std::lock_guard lock(sourceMutex);
    return installedSource;
}

}  // namespace

CursorArtwork cursorArtwork(const CursorImage& image, double pointPixelScale) {
    assert(image.argb.size() == std::size_t(image.width) * std::size_t(image.height));
    BGRAImage pixels(image.width, image.height);
    // Each 32-bit word is 0xAARRGGBB, and taking its bytes low to high writes B, G, R, A. For
    // example, 0x80800000 gives the bytes 00 00 80 80.
    for (std::size_t index = 0; index < image.argb.size(); ++index) {
        const std::uint32_t argb = image.argb[index];
        std::uint8_t* pixel = pixels.pixels.data() + index * 4;
        pixel[0] = static_cast<std::uint8_t>(argb);
        pixel[1] = static_cast<std::uint8_t>(argb >> 8);
        pixel[2] = static_cast<std::uint8_t>(argb >> 16);
        pixel[3] = static_cast<std::uint8_t>(argb >> 24);
    }
    // Pixel measures divide by the scale. For example, a 48×48 image with hotspot (16,16) at scale
    // 2 becomes 24×24 points with hotspot (8,8).
    return CursorArtwork{std::move(pixels), Size{image.width / pointPixelScale, image.height / pointPixelScale},
                         Point{image.xhot / pointPixelScale, image.yhot / pointPixelScale}};
}

void setArrowCursorSource(ArrowCursorSource source) {
    const std::lock_guard lock(sourceMutex);
    installedSource = std::move(source);
}

std::optional<CursorArtwork> arrowCursorArtwork(double pointPixelScale) {
    const ArrowCursorSource source = arrowCursorSource();
    if (!source) return std::nullopt;
    const std::optional<CursorImage> image = source();
    // A zero or negative dimension counts as no arrow, so the export gets no pointer.
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    return cursorArtwork(*image, pointPixelScale);
}

}  // namespace tamso
