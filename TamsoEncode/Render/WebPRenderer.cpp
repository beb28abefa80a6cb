#include "TamsoEncode/Render/WebPRenderer.h"

#include "TamsoEncode/Render/BackgroundWorker.h"
#include "TamsoEncode/Render/FrameComposer.h"
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Support/AtomicFile.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/ErrorDescription.h"

#include "TamsoWebP/tamso_webp.h"

#include <cmath>
#include <span>

namespace tamso {

namespace fs = std::filesystem;
using RenderError = RecordingRenderer::RenderError;

namespace {

constexpr std::int64_t maxSide = 16383;  // WebP's largest canvas side
constexpr std::int64_t maxUInt32 = 4'294'967'295;
constexpr std::uint64_t timelineLimit = std::uint64_t{1} << 31;  // ms; the encoder's timestamps are signed 32-bit

const char* caseName(WebPAnimationError::Case kind) {
    using Case = WebPAnimationError::Case;
    switch (kind) {
    case Case::nativeFailure: return "nativeFailure";
    case Case::invalidDimensions: return "invalidDimensions";
    case Case::emptyTimeline: return "emptyTimeline";
    case Case::invalidFrameByteCount: return "invalidFrameByteCount";
    case Case::invalidFrameDuration: return "invalidFrameDuration";
    case Case::nonOpaqueFrame: return "nonOpaqueFrame";
    case Case::timelineTooLong: return "timelineTooLong";
    case Case::missingNativeOutput: return "missingNativeOutput";
    }
    return "nativeFailure";
}

// What the encoder's callbacks share during one render; its address is the library's user
// pointer. An error must not unwind through the library's C frames, so a callback parks it here
// and returns its failure value, and the render raises it once the library has returned.
struct FrameReader {
    std::function<void(std::int64_t index, std::span<std::uint8_t> rgba)> read;  // fills frame `index`
    std::function<void(double fraction)> progress;                                // may be empty
    // Stores a piece of the file at `offset`.
    std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)> write;
    std::stop_token stop;
    std::exception_ptr error;  // the last failure seen inside a callback
};

int webPFrameCallback(void* user, std::uint32_t index, std::uint8_t* destination, std::size_t size) noexcept {
    if (!user || !destination) return 1;
    FrameReader& reader = *static_cast<FrameReader*>(user);
    try {
        checkCancellation(reader.stop);
        reader.read(index, {destination, size});
        return 0;
    } catch (...) {
        reader.error = std::current_exception();
        return 1;
    }
}

int webPProgressCallback(void* user, double fraction) noexcept {
    if (!user) return 0;
    FrameReader& reader = *static_cast<FrameReader*>(user);
    try {
        checkCancellation(reader.stop);
        if (reader.progress) reader.progress(fraction);
        return 1;
    } catch (...) {
        reader.error = std::current_exception();
        return 0;
    }
}

int webPWriteCallback(void* user, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) noexcept {
    if (!user) return 1;
    FrameReader& reader = *static_cast<FrameReader*>(user);
    try {
        reader.write(offset, {bytes, size});
        return 0;
    } catch (...) {
        reader.error = std::current_exception();
        return 1;
    }
}

// The composer's BGRA straight into the encoder's tightly packed RGBA, every pixel opaque.
void writeRGBA(const BGRAImage& frame, std::uint8_t* destination) {
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* source = frame.row(y);
        std::uint8_t* target = destination + static_cast<std::size_t>(y) * frame.width * 4;
        for (int x = 0; x < frame.width; ++x) {
            target[x * 4 + 0] = source[x * 4 + 2];
            target[x * 4 + 1] = source[x * 4 + 1];
            target[x * 4 + 2] = source[x * 4 + 0];
            target[x * 4 + 3] = 255;
        }
    }
}

}  // namespace

WebPAnimationError::WebPAnimationError(Case kind, std::int32_t code)
    : kind_(kind), code_(code), description_(genericErrorDescription("WebPAnimationError", caseName(kind))) {}

double webPFrameDuration(double fps) {
    const double exact = 1000 / fps;
    const double whole = std::round(exact);  // halves away from zero
    if (!(fps > 0) || !std::isfinite(fps) || !(whole >= 1) || !(std::abs(exact - whole) < 1e-9))
        throw RenderError::writerFailed("WebP frame rate must divide 1000 exactly");
    return whole;
}

void checkWebPAnimationLimits(std::int64_t width, std::int64_t height, std::int64_t frameCount,
                              double frameDuration) {
    if (width < 1 || width > maxSide || height < 1 || height > maxSide) throw WebPAnimationError::invalidDimensions();
    if (frameCount < 1 || frameCount > maxUInt32) throw WebPAnimationError::emptyTimeline();
    if (!(frameDuration <= static_cast<double>(maxUInt32))) throw WebPAnimationError::invalidFrameDuration();
    // Both factors fit 32 bits, so the product fits 64.
    if (static_cast<std::uint64_t>(frameCount) * static_cast<std::uint64_t>(frameDuration) >= timelineLimit)
        throw WebPAnimationError::timelineTooLong();
}

std::int64_t RecordingRenderer::renderWebP(const Recording& recording, const CameraTimeline::Configuration& camera,
                                           const WebPOptions& options, const fs::path& url,
                                           const ProgressHandler& progress, std::stop_token stop) {
    const double frameDuration = webPFrameDuration(options.fps);
    auto composer = FrameComposer::make(recording.movieURL, recording.events, camera, options.width, options.cursor,
                                        options.clickRipples, options.fps);
    const int width = composer->outWidth();
    const int height = composer->outHeight();
    const std::int64_t frameCount = composer->frameCount();
    checkCancellation(stop);
    checkWebPAnimationLimits(width, height, frameCount, frameDuration);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);

    // The encoder asks for frames 0, 1, 2, … in order; each answer starts composing the next on
    // the worker while the encoder, by far the slower part, works on this one.
    BackgroundWorker composing;
    std::int64_t asked = -1;
    const BGRAImage* composed = nullptr;
    auto ask = [&](std::int64_t index) {
        composing.wait();
        asked = index;
        composing.start([&composer, &composed, index] {
            composed = composer->compose(index) ? &composer->render() : nullptr;
        });
    };
    FrameReader reader;
    reader.stop = stop;
    reader.read = [&](std::int64_t index, std::span<std::uint8_t> rgba) {
        if (index != asked) ask(index);
        composing.wait();
        const BGRAImage* frame = composed;
        if (!frame) throw RenderError::writerFailed("Missing video frame");
        if (rgba.size() != frameBytes) throw WebPAnimationError::invalidFrameByteCount();
        writeRGBA(*frame, rgba.data());
        if (index + 1 < frameCount) ask(index + 1);
    };
    if (progress) reader.progress = [&](double fraction) { progress({fraction * 0.99, std::nullopt}); };

    // The file goes to disk piece by piece as the encoder makes it; only the header at its start
    // is written again at the end.
    AtomicFileWriter file(url);
    reader.write = [&file](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        if (offset == file.size())
            file.write(bytes);
        else
            file.overwrite(offset, bytes);
    };

    const int code = tamso_webp_stream_animation(
        webPFrameCallback, webPProgressCallback, webPWriteCallback, &reader, static_cast<std::uint32_t>(width),
        height, static_cast<std::uint32_t>(frameCount), static_cast<std::uint32_t>(frameDuration), 0);
    // A failure seen inside a callback (a cancellation or a write error included) explains the
    // library's code.
    if (reader.error) std::rethrow_exception(reader.error);
    checkCancellation(stop);
    if (code != TAMSO_WEBP_OK) throw WebPAnimationError::nativeFailure(code);

    file.commit();
    const auto bytes = static_cast<std::int64_t>(file.size());
    if (progress) progress({1.0, bytes});
    return bytes;
}

}  // namespace tamso
