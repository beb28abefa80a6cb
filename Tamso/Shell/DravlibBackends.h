#pragma once

#include "TamsoEncode/GIF/EncoderBackends.h"

#include "dravlib/dravlib.h"

#include <exception>
#include <memory>
#include <string>

namespace tamso {

class MetalPlainRemapper;

// The functions of libdravlib the backends call. `linked()` is the library the application
// links; a test hands in a copy with one function replaced to play a library that misbehaves.
struct DravlibLibrary {
    int (*libwebpVersion)(char*, size_t);
    int (*streamGIFAnimation)(uint32_t, uint32_t, size_t, const void*, dravlib_read_frame, void*, dravlib_write_bytes,
                              void*);
    int (*remapperNew)(const uint32_t*, size_t, uint32_t, dravlib_remapper**);
    size_t (*remapperPalette)(const dravlib_remapper*, const uint8_t**);
    int (*remapperIndexFrame)(dravlib_remapper*, const uint8_t*, size_t, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint8_t*);
    void (*remapperFree)(dravlib_remapper*);

    static const DravlibLibrary& linked();
};

// Failures of the outside GIF backend. They carry no message of their own: what() is the
// generic description that names the type and the case.
class GIFError : public std::exception {
public:
    enum class Case { encoding, invalidInput };

    static GIFError encoding(int status) { return GIFError(Case::encoding, status); }
    static GIFError invalidInput() { return GIFError(Case::invalidInput, 0); }

    Case kind() const { return kind_; }
    // The library's status for encoding (0 when it returned no animation); 0 for invalidInput.
    int status() const { return status_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const GIFError& a, const GIFError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    GIFError(Case kind, int status);

    Case kind_;
    int status_;
    std::string description_;
};

// True when the library reports no libwebp version: it is not usable, and the engine keeps its
// own GIF path.
bool isDravlibMissing(const DravlibLibrary& library = DravlibLibrary::linked());

// What the application does at launch: unless the library is missing, installs
// DravlibQuantizerBackend and then DravlibGIFBackend into the engine's slots. Returns whether it
// installed them.
bool installDravlibBackends(const DravlibLibrary& library = DravlibLibrary::linked());

// The whole animated GIF made by the library, frames handed over one at a time and the file
// handed back piece by piece as the library makes it.
class DravlibGIFBackend final : public GIFAnimationBackend {
public:
    explicit DravlibGIFBackend(const DravlibLibrary& library = DravlibLibrary::linked()) : library_(&library) {}

    // Throws GIFError::invalidInput for sizes or a delay outside 1 … 65535 or no frames, without
    // calling the library, and when the library writes nothing; an error of `readFrame` (a
    // cancellation included) or of `write` unchanged, ahead of the library's status;
    // GIFError::encoding for a library failure.
    void encodeAnimation(int width, int height, int frameCount, int delay, const FrameReader& readFrame,
                         const ByteWriter& write) override;

private:
    const DravlibLibrary* library_;
};

// Owns one library remapper; the last owner releases it.
class Handle {
public:
    Handle(dravlib_remapper* raw, const DravlibLibrary& library) : raw(raw), library(&library) {}
    ~Handle() { library->remapperFree(raw); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    dravlib_remapper* const raw;
    const DravlibLibrary* const library;
};

// The remapper's palette; empty when the library gives no palette.
std::vector<PaletteColor> readPalette(const Handle& handle);

// A library remapper's palette and frame mapping.
class DravlibPreparedQuantizer final : public PreparedQuantizer {
public:
    DravlibPreparedQuantizer(std::shared_ptr<Handle> handle, std::vector<PaletteColor> palette,
                             std::shared_ptr<MetalPlainRemapper> accelerated = nullptr)
        : handle(std::move(handle)), palette_(std::move(palette)), accelerated(std::move(accelerated)) {}

    const std::vector<PaletteColor>& palette() const override { return palette_; }

    // Dithering is the library's business: `dithering` and `ditherSpread` are ignored. Throws
    // GIFError::invalidInput when the frame or the output is smaller than the geometry, and
    // GIFError::encoding with the library's status when it cannot map the frame: the render
    // that asked ends with that error.
    void indexFrame(std::span<const std::uint8_t> pixels, int width, int height, int bytesPerRow, bool dithering,
                    std::span<std::uint8_t> output, double ditherSpread) const override;

    const std::shared_ptr<Handle> handle;

private:
    std::vector<PaletteColor> palette_;

public:
    // A GPU mapper tried first when present; nothing creates one, so it stays empty.
    const std::shared_ptr<MetalPlainRemapper> accelerated;
};

// Palettes from the library's remapper, of at most 48 colours; the engine's median cut when the
// library cannot build one.
class DravlibQuantizerBackend final : public QuantizerBackend {
public:
    // The most colours ever asked of the library.
    static constexpr int maxLibraryColors = 48;

    explicit DravlibQuantizerBackend(const DravlibLibrary& library = DravlibLibrary::linked()) : library_(&library) {}

    std::unique_ptr<PreparedQuantizer> makeQuantizer(std::span<const std::uint32_t> samples,
                                                     int maxColors) const override;

private:
    const DravlibLibrary* library_;
};

}  // namespace tamso
