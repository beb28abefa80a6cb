#include "Tamso/Shell/DravlibBackends.h"

#include "Tamso/Shell/MetalPlainRemapper.h"
#include "TamsoEncode/Support/ErrorDescription.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

namespace tamso {
namespace {

constexpr int maxGIFValue = 65535;

// The context handed to the library's callbacks. An error must not unwind through the
// library's C frames: a callback keeps it here and returns 1, and the backend raises it once the
// library has returned, ahead of the library's own status.
struct GIFReader {
    const GIFAnimationBackend::FrameReader& read;
    const GIFAnimationBackend::ByteWriter& write;
    std::uint16_t delay;
    std::exception_ptr error;  // the last failure seen inside a callback
    std::size_t written = 0;
};

// Cancellation reaches the callback through `read`: the engine's reader checks its render's
// stop request before every frame and throws the cancellation error, which is kept like any
// other failure of the reader.
int readFrameCallback(void* context, std::size_t index, std::uint8_t* buffer, std::size_t length,
                      std::uint16_t* delay) noexcept {
    if (!context || !buffer || !delay) return 1;
    GIFReader& reader = *static_cast<GIFReader*>(context);
    try {
        if (index > static_cast<std::size_t>(INT_MAX)) throw GIFError::invalidInput();
        const std::vector<std::uint8_t> frame = reader.read(static_cast<int>(index));
        if (frame.size() != length) throw GIFError::invalidInput();
        std::memcpy(buffer, frame.data(), length);
        *delay = reader.delay;
        return 0;
    } catch (...) {
        reader.error = std::current_exception();
        return 1;
    }
}

int writeBytesCallback(void* context, const std::uint8_t* bytes, std::size_t length) noexcept {
    if (!context || (!bytes && length > 0)) return 1;
    GIFReader& reader = *static_cast<GIFReader*>(context);
    try {
        reader.write({bytes, length});
        reader.written += length;
        return 0;
    } catch (...) {
        reader.error = std::current_exception();
        return 1;
    }
}

bool fitsGIF(int value) { return value >= 1 && value <= maxGIFValue; }

bool fitsUInt32(int value) { return value >= 0; }

}  // namespace

const DravlibLibrary& DravlibLibrary::linked() {
    static const DravlibLibrary library{
        dravlib_libwebp_version,      dravlib_stream_gif_animation, dravlib_remapper_new, dravlib_remapper_palette,
        dravlib_remapper_index_frame, dravlib_remapper_free,
    };
    return library;
}

GIFError::GIFError(Case kind, int status)
    : kind_(kind), status_(status),
      description_(genericErrorDescription("GIFError", kind == Case::encoding ? "encoding" : "invalidInput")) {}

bool isDravlibMissing(const DravlibLibrary& library) {
    char version[16] = {};
    library.libwebpVersion(version, sizeof version);
    return version[0] == 0;
}

bool installDravlibBackends(const DravlibLibrary& library) {
    if (isDravlibMissing(library)) return false;
    QuantizerBackendRegistry::shared() = std::make_shared<DravlibQuantizerBackend>(library);
    GIFAnimationBackendRegistry::shared() = std::make_shared<DravlibGIFBackend>(library);
    return true;
}

void DravlibGIFBackend::encodeAnimation(int width, int height, int frameCount, int delay, const FrameReader& readFrame,
                                       const ByteWriter& write) {
    if (!fitsGIF(width) || !fitsGIF(height) || !fitsGIF(delay) || frameCount < 1) throw GIFError::invalidInput();
    GIFReader reader{readFrame, write, static_cast<std::uint16_t>(delay), nullptr};
    const int status = library_->streamGIFAnimation(
        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), static_cast<std::size_t>(frameCount),
        nullptr, readFrameCallback, &reader, writeBytesCallback, &reader);
    if (reader.error) std::rethrow_exception(reader.error);
    if (status != DRAVLIB_OK) throw GIFError::encoding(status);
    if (reader.written == 0) throw GIFError::invalidInput();
}

std::vector<PaletteColor> readPalette(const Handle& handle) {
    const std::uint8_t* entries = nullptr;
    const std::size_t count = handle.library->remapperPalette(handle.raw, &entries);
    std::vector<PaletteColor> palette;
    if (!entries) return palette;
    palette.reserve(count);
    for (std::size_t i = 0; i < count; ++i) palette.push_back({entries[3 * i], entries[3 * i + 1], entries[3 * i + 2]});
    return palette;
}

std::unique_ptr<PreparedQuantizer> DravlibQuantizerBackend::makeQuantizer(std::span<const std::uint32_t> samples,
                                                                          int maxColors) const {
    dravlib_remapper* raw = nullptr;
    const int asked = std::clamp(maxColors, 0, maxLibraryColors);
    if (library_->remapperNew(samples.data(), samples.size(), static_cast<std::uint32_t>(asked), &raw) == DRAVLIB_OK &&
        raw) {
        auto handle = std::make_shared<Handle>(raw, *library_);
        std::vector<PaletteColor> palette = readPalette(*handle);
        // A remapper without a palette could map no frame: the engine's quantizer takes over,
        // as when the library builds no remapper at all.
        if (!palette.empty()) return std::make_unique<DravlibPreparedQuantizer>(std::move(handle), std::move(palette));
    }
    return SwiftQuantizerBackend().makeQuantizer(samples, maxColors);
}

void DravlibPreparedQuantizer::indexFrame(std::span<const std::uint8_t> pixels, int width, int height,
                                          int bytesPerRow, bool, std::span<std::uint8_t> output, double) const {
    if (accelerated && accelerated->remap(pixels, width, height, bytesPerRow, output)) return;
    if (!fitsUInt32(width) || !fitsUInt32(height) || !fitsUInt32(bytesPerRow)) throw GIFError::invalidInput();
    const std::size_t length = static_cast<std::size_t>(height) * static_cast<std::size_t>(bytesPerRow);
    if (pixels.size() < length || output.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw GIFError::invalidInput();
    const int status = handle->library->remapperIndexFrame(
        handle->raw, pixels.data(), length, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
        static_cast<std::uint32_t>(bytesPerRow), 0, output.data());
    // The indices are unusable: the render fails with this error (the engine carries it from
    // its encoding worker to the render's caller), and the process goes on.
    if (status != DRAVLIB_OK) throw GIFError::encoding(status);
}

}  // namespace tamso
