#pragma once

#include "TamsoEncode/Interaction/CameraTimeline.h"
#include "TamsoEncode/Interaction/ClickRippleEffect.h"
#include "TamsoEncode/Interaction/CursorTimeline.h"
#include "TamsoEncode/Media/MovieReader.h"
#include "TamsoEncode/Render/FrameScaler.h"
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Support/Image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

typedef struct _cairo_surface cairo_surface_t;

namespace tamso {

// Turns a Recording's raw movie into the frames of one export, in one forward pass: for output
// frame i it takes the movie frame on screen at i / fps, crops it to the camera's view, scales it
// to the output size, then draws the click ripples and the smoothed pointer over it.
class FrameComposer {
public:
    // Throws RenderError (emptyRecording before the movie is touched, noVideoTrack, writerFailed
    // when the movie's decoder cannot start or its first frame cannot be read) or the movie
    // reader's MediaError when the file cannot be opened.
    static std::unique_ptr<FrameComposer> make(const std::filesystem::path& movieURL, const RecordingEvents& events,
                                               const CameraTimeline::Configuration& camera, std::int64_t width,
                                               const std::optional<RecordingRenderer::CursorOptions>& cursor,
                                               bool clickRipples, double fps);
    ~FrameComposer();

    int outWidth() const { return outWidth_; }
    int outHeight() const { return outHeight_; }
    std::int64_t frameCount() const { return frameCount_; }
    double fps() const { return fps_; }

    // The composed frame `index` (indices increase from call to call), valid until the next
    // call; none before the first movie frame or when the camera's crop is empty.
    const BGRAImage* frame(std::int64_t index);

    // frame() in two steps, for callers that need the pixels of only some frames: compose()
    // moves the movie to frame `index` and tells whether it shows anything; render() does the
    // pixel work for the frame last composed.
    bool compose(std::int64_t index);
    const BGRAImage& render();

    // render() for a caller that reads only every `rowStep`-th row (from row 0): the movie is
    // resampled for those rows alone; ripples and pointer are drawn as usual.
    const BGRAImage& renderRows(int rowStep);

    // Whether the last render() found nothing changed since the render before it (the same
    // movie frame, crop and pointer placement, and no ripple then or now) and so handed back
    // the previous pixels untouched.
    bool lastRenderReused() const { return lastRenderReused_; }

    // Starts a new pass from frame 0, as a composer freshly made with the same inputs would,
    // reusing this one's decoder. Throws the movie reader's MediaError.
    void rewind();

    // The camera's viewport at `time` in capture points: always inside the capture rectangle.
    Rect viewport(double time) const;

private:
    FrameComposer(const RecordingEvents& events, const CameraTimeline::Configuration& camera,
                  const std::optional<RecordingRenderer::CursorOptions>& cursor, bool clickRipples, double fps);
    void advance(double time);
    // The movie's next frame; none at its end or where it cannot be read any further.
    std::optional<MovieFrame> readAhead();
    // Where the pointer is drawn at `time`, in output pixels; none when no pointer is drawn.
    std::optional<Rect> pointerPlacement(double time, const Rect& viewport) const;
    void drawPointer(const Rect& placement);

    int outWidth_ = 2;
    int outHeight_ = 2;
    std::int64_t frameCount_ = 1;
    double fps_ = 0;
    CameraTimeline timeline_;
    std::optional<CursorTimeline> cursorTimeline_;
    std::optional<RecordingRenderer::CursorOptions> cursor_;
    std::optional<ClickRippleEffect> ripples_;
    Size captureSize_;
    Size sourceSize_;
    std::unique_ptr<MovieReader> reader_;
    std::optional<MovieFrame> currentFrame_;
    std::optional<MovieFrame> nextFrame_;
    struct Pending {
        double time;
        Rect viewport;
        Rect crop;
    };
    std::optional<Pending> pending_;
    // What the pixels in output_ show, to recognise a frame that would come out the same.
    struct Rendered {
        std::int64_t movieFrame;
        Rect crop;
        std::optional<Rect> pointer;
        bool ripples;
        bool operator==(const Rendered&) const = default;
    };
    std::int64_t movieFrameNumber_ = 0;
    std::optional<Rendered> lastRendered_;
    bool lastRenderReused_ = false;
    std::unique_ptr<FrameScaler> scaler_;
    BGRAImage output_;
    cairo_surface_t* cursorSurface_ = nullptr;
};

}  // namespace tamso
