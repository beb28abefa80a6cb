#pragma once

#include "TamsoEncode/Interaction/CameraTimeline.h"
#include "TamsoEncode/Interaction/CursorTimeline.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Support/Geometry.h"
#include "TamsoEncode/Support/Image.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace tamso {

// Renders a Recording into a GIF, an MP4 or an animated WebP. These records are what crosses its
// boundary: the exporter fills the options in, the renderer reports progress and fails with
// RenderError.
struct RecordingRenderer {
    // The pointer to draw.
    struct CursorOptions {
        BGRAImage image;
        Size pointSize;  // the artwork's size in points at scale 1
        Point hotspot;   // the click point, in points from the artwork's top left
        double scale;    // 1, 1.5 or 2 from the cursor treatment
        CursorTimeline::Configuration smoothing;
    };

    // MP4.
    struct Options {
        std::int64_t width;  // requested; the composer makes it even and at least 2
        double fps;
        std::int64_t averageBitRate;  // bits per second
        std::optional<CursorOptions> cursor;
        bool clickRipples;
    };

    struct GIFOptions {
        std::int64_t width;
        double fps;
        bool dithering;       // ordered dithering when mapping to the palette
        double ditherSpread;  // amplitude of the ordered dither
        std::int64_t maxColors;  // clamped to 2…255 by the renderer
        // Squared RGB distance up to which a pixel keeps the previous frame's palette index;
        // 0 or less turns the rule off.
        std::int64_t stickyThreshold;
        std::optional<CursorOptions> cursor;
        bool clickRipples;  // also makes the frames of clicks palette samples
    };

    struct WebPOptions {
        std::int64_t width;
        double fps;  // 1000 / fps must be a whole number of milliseconds
        std::optional<CursorOptions> cursor;
        bool clickRipples;
    };

    struct Progress {
        double fraction;  // 0…1
        std::optional<std::int64_t> bytesSoFar;

        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // Called synchronously on the rendering thread, only while a render runs.
    using ProgressHandler = std::function<void(const Progress&)>;

    class RenderError;

    // Each render writes the file at `url` and returns its size in bytes. It checks `stop`
    // between frames and ends with CancellationError once a stop is requested; failures are
    // RenderError, the movie reader's MediaError or file-system errors.

    // An animated GIF: the engine's own two-pass writer, or the registered GIF backend.
    static std::int64_t renderGIF(const Recording& recording, const CameraTimeline::Configuration& camera,
                                  const GIFOptions& options, const std::filesystem::path& url,
                                  const ProgressHandler& progress = {}, std::stop_token stop = {});

    // An H.264 MP4 at the options' average bit rate.
    static std::int64_t renderMovie(const Recording& recording, const CameraTimeline::Configuration& camera,
                                    const Options& options, const std::filesystem::path& url,
                                    const ProgressHandler& progress = {}, std::stop_token stop = {});

    // A lossless animated WebP that loops forever, written to disk as it is encoded. Also fails
    // with WebPAnimationError (Render/WebPRenderer.h) when the animation does not fit the encoder.
    static std::int64_t renderWebP(const Recording& recording, const CameraTimeline::Configuration& camera,
                                   const WebPOptions& options, const std::filesystem::path& url,
                                   const ProgressHandler& progress = {}, std::stop_token stop = {});

    // The GIF frame delay for `fps`, in hundredths of a second: 100 / fps rounded, at least 2.
    static int gifFrameDelay(double fps);

    // The H.264 encoder's frame threads for an MP4 `height` pixels high on `cores` cores: as many
    // as the encoder would choose — one and a half per core, at least two rows of macroblocks
    // each, since more would only upset its rate control — and at most the twelve of eight
    // cores, as each holds a frame's buffers (about 25 MB at 1080p).
    static int movieEncoderThreads(int height, unsigned cores);
};

// The renderer's own failures; what() is the description shown to the user.
class RecordingRenderer::RenderError : public std::exception {
public:
    enum class Case { writerFailed, noVideoTrack, emptyRecording };

    static RenderError writerFailed(std::string text) { return RenderError(Case::writerFailed, std::move(text)); }
    static RenderError noVideoTrack() { return RenderError(Case::noVideoTrack, {}); }
    static RenderError emptyRecording() { return RenderError(Case::emptyRecording, {}); }

    Case kind() const { return kind_; }
    // The text carried by writerFailed; empty for the other cases.
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const RenderError& a, const RenderError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    RenderError(Case kind, std::string text);

    Case kind_;
    std::string text_;
    std::string description_;
};

}  // namespace tamso
