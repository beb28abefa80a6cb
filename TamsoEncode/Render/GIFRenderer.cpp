#include "TamsoEncode/GIF/EncoderBackends.h"
#include "TamsoEncode/Render/BackgroundWorker.h"
#include "TamsoEncode/GIF/GIFEncoder.h"
#include "TamsoEncode/Render/FrameComposer.h"
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Support/AtomicFile.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/EngineLog.h"
#include "TamsoEncode/Support/StripeWorkers.h"
#include "TamsoEncode/Support/UUID.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace tamso {

namespace fs = std::filesystem;
using RenderError = RecordingRenderer::RenderError;

namespace {

std::unique_ptr<FrameComposer> makeComposer(const Recording& recording, const CameraTimeline::Configuration& camera,
                                            const RecordingRenderer::GIFOptions& options) {
    return FrameComposer::make(recording.movieURL, recording.events, camera, options.width, options.cursor,
                               options.clickRipples, options.fps);
}

void report(const RecordingRenderer::ProgressHandler& progress, double fraction,
            std::optional<std::int64_t> bytes = std::nullopt) {
    if (progress) progress({fraction, bytes});
}

// Output frames that show a click: they join the palette samples so the ripples' colours exist.
std::unordered_set<std::int64_t> clickFrames(const Recording& recording, double fps) {
    std::unordered_set<std::int64_t> frames;
    for (const auto& click : recording.events.normalized().clicks) {
        const double index = std::ceil(fps * click.time);
        if (index >= 0 && index < 9.0e18) frames.insert(static_cast<std::int64_t>(index));
    }
    return frames;
}

// Palette samples are every fourth pixel of every fourth row.
constexpr int paletteSampleStep = 4;

// The palette's colour samples, as 0x00RRGGBB. They grow with the recording's length up to a
// budget (minutes of the largest GIFs); beyond it every other sample is dropped and only every
// other one is taken from then on, so a recording of any length keeps an evenly spread,
// deterministic subset in bounded memory.
class PaletteSamples {
public:
    static constexpr std::size_t budget = std::size_t{1} << 24;

    void add(std::uint32_t colour) {
        if (seen_++ % stride_ != 0) return;
        samples_.push_back(colour);
        if (samples_.size() <= budget) return;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < samples_.size(); i += 2) samples_[kept++] = samples_[i];
        samples_.resize(kept);
        stride_ *= 2;
    }

    // The sampled pixels of a frame.
    void addFrame(const BGRAImage& frame) {
        for (int y = 0; y < frame.height; y += paletteSampleStep) {
            const std::uint8_t* row = frame.row(y);
            for (int x = 0; x < frame.width; x += paletteSampleStep) {
                const std::uint8_t* p = row + x * 4;
                add(std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
            }
        }
    }

    std::vector<std::uint32_t>& samples() { return samples_; }

private:
    std::vector<std::uint32_t> samples_;
    std::uint64_t seen_ = 0;
    std::uint64_t stride_ = 1;
};

// Pixels whose rendered colour is within `threshold` (squared RGB distance) of the colour their
// previous index stands for keep that index, so noise and dither do not flicker between frames.
// Rows `first` up to `end`.
void applyStickyIndices(const BGRAImage& frame, const std::vector<PaletteColor>& palette,
                        const std::vector<std::uint8_t>& previous, std::vector<std::uint8_t>& indices,
                        std::int64_t threshold, int first, int end) {
    const int width = frame.width;
    for (int y = first; y < end; ++y) {
        const std::uint8_t* row = frame.row(y);
        const std::size_t base = static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t p = previous[base + x];
            if (p >= palette.size()) continue;
            const PaletteColor& c = palette[p];
            const std::int64_t db = row[x * 4 + 0] - c.blue;
            const std::int64_t dg = row[x * 4 + 1] - c.green;
            const std::int64_t dr = row[x * 4 + 2] - c.red;
            if (db * db + dg * dg + dr * dr <= threshold) indices[base + x] = p;
        }
    }
}

// Threads beside a stage's own that share its work on large frames: rows of the sticky rule for
// the mapping stage, pieces of the compression for the writing one.
std::size_t stageHelpers() { return std::max(1u, std::thread::hardware_concurrency()) - 1; }

std::int64_t renderOwnGIF(const Recording& recording, const CameraTimeline::Configuration& camera,
                          const RecordingRenderer::GIFOptions& options, const fs::path& url,
                          const RecordingRenderer::ProgressHandler& progress, const std::stop_token& stop,
                          std::unique_ptr<FrameComposer> composer) {
    const std::int64_t count = composer->frameCount();
    const auto clicked = options.clickRipples ? clickFrames(recording, options.fps) : std::unordered_set<std::int64_t>{};

    PaletteSamples sampled;
    for (std::int64_t i = 0; i < count; ++i) {
        checkCancellation(stop);
        if (!composer->compose(i) || (i % 6 != 0 && !clicked.contains(i))) continue;
        sampled.addFrame(composer->renderRows(paletteSampleStep));
        report(progress, 0.3 * static_cast<double>(i + 1) / static_cast<double>(count));
    }
    std::vector<std::uint32_t> samples = std::move(sampled.samples());
    if (samples.empty()) throw RenderError::emptyRecording();

    const int maxColors = static_cast<int>(std::clamp<std::int64_t>(options.maxColors, 2, 255));
    const std::shared_ptr<QuantizerBackend> backend = QuantizerBackendRegistry::shared();
    const std::unique_ptr<PreparedQuantizer> quantizer = backend->makeQuantizer(samples, maxColors);
    samples = {};
    const std::vector<PaletteColor>& palette = quantizer->palette();

    // The first pass has consumed the movie; the second reads it again from the start, with the
    // same decoder when the movie can seek.
    try {
        composer->rewind();
    } catch (const MediaError& error) {
        logEngineFailure(std::string("The movie is read again from its start: ") + error.what());
        composer = makeComposer(recording, camera, options);
    }
    const int width = composer->outWidth();
    const int height = composer->outHeight();
    StripeWorkers mappingHelpers(stageHelpers());
    StripeWorkers writingHelpers(stageHelpers());
    GIFEncoder encoder({width, height, RecordingRenderer::gifFrameDelay(options.fps), true}, palette,
                       &writingHelpers);
    // Every finished frame goes to disk at once: the render holds a frame's bytes, not the file.
    AtomicFileWriter gif(url);

    // Three stages overlap: while frame i is composed here, frame i − 1 is mapped to the palette
    // on one worker and frame i − 2 compressed and written on another. `mapped` holds the indices
    // of the last frame handed to the writer (read by the writer and by the sticky rule of the
    // next frame), `next` those the mapping worker is filling.
    std::vector<std::uint8_t> mapped(static_cast<std::size_t>(width) * height, 0);
    std::vector<std::uint8_t> next(mapped.size(), 0);
    bool mappedAny = false;
    // The frame being mapped: the composer reuses its own buffer for the next one meanwhile.
    BGRAImage encoding;
    auto map = [&](bool sticky) {
        quantizer->indexFrame(encoding.pixels, width, height, static_cast<int>(encoding.bytesPerRow),
                              options.dithering, next, options.ditherSpread);
        if (!sticky) return;
        const std::size_t stripes = mappingHelpers.concurrency();
        mappingHelpers.run(stripes, [&](std::size_t stripe) {
            applyStickyIndices(encoding, palette, mapped, next, options.stickyThreshold,
                               static_cast<int>(stripe * static_cast<std::size_t>(height) / stripes),
                               static_cast<int>((stripe + 1) * static_cast<std::size_t>(height) / stripes));
        });
    };

    struct InFlight {
        std::int64_t frame;
        bool unchanged;  // the same pixels as the frame before: the same indices, sticky rule included
    };
    BackgroundWorker mapping;
    BackgroundWorker writing;
    std::optional<InFlight> beingMapped;
    std::optional<InFlight> beingWritten;
    // Waits for both workers, reports the written frame's progress (on this thread), and hands
    // the mapped frame on to the writer.
    auto handOver = [&] {
        mapping.wait();
        writing.wait();
        if (beingWritten)
            report(progress, 0.3 + 0.7 * static_cast<double>(beingWritten->frame + 1) / static_cast<double>(count),
                   static_cast<std::int64_t>(gif.size() + encoder.data().size()));
        beingWritten = std::exchange(beingMapped, std::nullopt);
        if (!beingWritten) return;
        if (!beingWritten->unchanged) {
            std::swap(mapped, next);
            mappedAny = true;
        }
        writing.start([&] {
            encoder.addFrame(mapped);
            gif.write(encoder.takeFinishedData());
        });
    };
    for (std::int64_t i = 0; i < count; ++i) {
        checkCancellation(stop);
        if (!composer->compose(i)) continue;
        const BGRAImage& frame = composer->render();
        handOver();
        const bool unchanged = mappedAny && composer->lastRenderReused();
        if (!unchanged) {
            encoding = frame;
            const bool sticky = mappedAny && options.stickyThreshold > 0;
            mapping.start([&map, sticky] { map(sticky); });
        }
        beingMapped = InFlight{i, unchanged};
    }
    handOver();  // the last frame goes to the writer
    handOver();  // and is written

    static constexpr std::uint8_t trailer[] = {0x3B};
    gif.write(encoder.data());
    gif.write(trailer);
    gif.commit();
    return static_cast<std::int64_t>(gif.size());
}

// The frames staged for a GIF backend, in a file beside the output that is removed however the
// render ends.
class TemporaryFrames {
public:
    explicit TemporaryFrames(const fs::path& folder) : url_(folder / (makeUUIDString() + ".rgba")) {
        fd_ = ::open(url_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) throw RenderError::writerFailed("Cannot create temporary GIF frames");
    }
    ~TemporaryFrames() {
        ::close(fd_);
        ::unlink(url_.c_str());
    }
    TemporaryFrames(const TemporaryFrames&) = delete;
    TemporaryFrames& operator=(const TemporaryFrames&) = delete;

    void append(const std::vector<std::uint8_t>& block) {
        std::size_t done = 0;
        while (done < block.size()) {
            const ssize_t n = ::write(fd_, block.data() + done, block.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw fs::filesystem_error("Could not stage a GIF frame", url_, std::error_code(errno, std::generic_category()));
            done += static_cast<std::size_t>(n);
        }
    }

    // Up to `size` bytes at `offset`: fewer at the end of the file.
    std::vector<std::uint8_t> read(std::size_t offset, std::size_t size) const {
        std::vector<std::uint8_t> bytes(size);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw fs::filesystem_error("Could not read a GIF frame", url_, std::error_code(errno, std::generic_category()));
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        return bytes;
    }

    const fs::path& url() const { return url_; }

private:
    fs::path url_;
    int fd_ = -1;
};

std::int64_t encodeWithAnimationBackend(GIFAnimationBackend& backend, FrameComposer& composer,
                                        const RecordingRenderer::GIFOptions& options, const fs::path& url,
                                        const RecordingRenderer::ProgressHandler& progress, const std::stop_token& stop) {
    const int width = composer.outWidth();
    const int height = composer.outHeight();
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    TemporaryFrames frames(url.parent_path().empty() ? fs::path(".") : url.parent_path());

    const std::int64_t count = composer.frameCount();
    std::int64_t written = 0;
    std::vector<std::uint8_t> block(frameBytes);
    for (std::int64_t i = 0; i < count; ++i) {
        checkCancellation(stop);
        const BGRAImage* frame = composer.frame(i);
        if (!frame) continue;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* source = frame->row(y);
            std::uint8_t* target = block.data() + static_cast<std::size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                target[x * 4 + 0] = source[x * 4 + 2];
                target[x * 4 + 1] = source[x * 4 + 1];
                target[x * 4 + 2] = source[x * 4 + 0];
                target[x * 4 + 3] = 255;
            }
        }
        frames.append(block);
        ++written;
        report(progress, static_cast<double>(i + 1) * 0.5 / static_cast<double>(count));
    }
    if (written == 0) throw RenderError::emptyRecording();

    std::int64_t reads = 0;
    auto readTemporaryFrame = [&](int index) {
        checkCancellation(stop);
        if (index < 0 || index >= written) throw RenderError::emptyRecording();
        std::vector<std::uint8_t> bytes = frames.read(static_cast<std::size_t>(index) * frameBytes, frameBytes);
        if (bytes.size() != frameBytes) throw RenderError::writerFailed("Incomplete temporary GIF frame");
        ++reads;
        report(progress, std::min(0.5 + 0.5 * static_cast<double>(reads) / (2.0 * static_cast<double>(written)), 0.99));
        return bytes;
    };
    const int frameCount = static_cast<int>(std::min<std::int64_t>(written, INT32_MAX));
    // The GIF goes to disk as the backend makes it: a render holds a few frames, however long.
    AtomicFileWriter gif(url);
    backend.encodeAnimation(width, height, frameCount, RecordingRenderer::gifFrameDelay(options.fps),
                            readTemporaryFrame, [&](std::span<const std::uint8_t> bytes) { gif.write(bytes); });
    checkCancellation(stop);
    gif.commit();
    const auto size = static_cast<std::int64_t>(gif.size());
    report(progress, 1.0, size);
    return size;
}

}  // namespace

int RecordingRenderer::gifFrameDelay(double fps) {
    const double delay = std::round(100 / fps);  // halves away from zero
    if (!(delay >= 2)) return 2;
    return delay > 65535 ? 65535 : static_cast<int>(delay);
}

std::int64_t RecordingRenderer::renderGIF(const Recording& recording, const CameraTimeline::Configuration& camera,
                                          const GIFOptions& options, const fs::path& url,
                                          const ProgressHandler& progress, std::stop_token stop) {
    auto composer = makeComposer(recording, camera, options);
    if (const std::shared_ptr<GIFAnimationBackend> backend = GIFAnimationBackendRegistry::shared())
        return encodeWithAnimationBackend(*backend, *composer, options, url, progress, stop);
    return renderOwnGIF(recording, camera, options, url, progress, stop, std::move(composer));
}

}  // namespace tamso
