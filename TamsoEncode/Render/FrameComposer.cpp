/*
 * Builds each output frame of an export from the recording's movie in a single forward pass.
 * make() normalizes the events, opens the movie reader and reads its first frame ahead, then fixes
 * the output size and wraps the cursor image in a cairo surface. compose() advances the decoder to
 * the frame on screen at index / fps and stores the camera crop in pending_. render() or
 * renderRows() then consumes that crop: it scales the movie frame into output_ and draws ripples
 * and the pointer over it, unless lastRendered_ shows the pixels would come out the same. rewind()
 * resets all this state and the reader for a fresh pass.
 */
#include "TamsoEncode/Render/FrameComposer.h"

#include "TamsoEncode/Export/IntegerRounding.h"
#include "TamsoEncode/Support/EngineLog.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tamso {

namespace {

// Narrows the result of evenDimension to the int that the scaler and the output image take.
int outputDimension(std::int64_t value) { return static_cast<int>(evenDimension(value)); }

}  // namespace

FrameComposer::FrameComposer(const RecordingEvents& events, const CameraTimeline::Configuration& camera,
                             const std::optional<RecordingRenderer::CursorOptions>& cursor, bool clickRipples,
                             double fps)
    : fps_(fps), timeline_(events, camera), cursor_(cursor),
      captureSize_{events.captureRect.width(), events.captureRect.height()} {
    // Both effects are built only when asked for; pointerPlacement and renderRows check for their
    // absence.
    if (cursor) cursorTimeline_.emplace(events, cursor->smoothing);
    if (clickRipples) ripples_.emplace(events);
}

FrameComposer::~FrameComposer() {
    // The surface is created only by make, and only for a non-empty cursor image; it wraps those
    // pixels without owning them.
    if (cursorSurface_) cairo_surface_destroy(cursorSurface_);
}

std::unique_ptr<FrameComposer> FrameComposer::make(const std::filesystem::path& movieURL, const RecordingEvents& events,
                                                   const CameraTimeline::Configuration& camera, std::int64_t width,
                                                   const std::optional<RecordingRenderer::CursorOptions>& cursor,
                                                   bool clickRipples, double fps) {
    const RecordingEvents normalized = events.normalized();
    const double duration = normalized.stopTime;
    // The negated comparison also rejects a NaN stop time.
    if (!(duration > 0)) throw RecordingRenderer::RenderError::emptyRecording();

    std::unique_ptr<FrameComposer> composer(new FrameComposer(normalized, camera, cursor, clickRipples, fps));
    const double frames = std::ceil(duration * fps);
    // For example, 2.01 s at 30 fps gives ceil(60.3) = 61 frames; the cap keeps the conversion
    // within int64, and anything below 1 becomes 1.
    composer->frameCount_ = frames >= 1 ? static_cast<std::int64_t>(std::min(frames, 9.0e18)) : 1;

    // A movie whose decoder cannot start, or whose first frame cannot be read, does not render.
    try {
        composer->reader_ = std::make_unique<MovieReader>(movieURL);
        composer->nextFrame_ = composer->reader_->nextFrame();
    } catch (const MissingVideoTrackError&) {
        throw RecordingRenderer::RenderError::noVideoTrack();
    } catch (const DecoderStartError& error) {
        throw RecordingRenderer::RenderError::writerFailed(error.what());
    } catch (const MediaError& error) {
        // While reader_ is still unset, the error came from opening the file and propagates
        // unchanged; a failed first read becomes writerFailed.
        if (!composer->reader_) throw;
        throw RecordingRenderer::RenderError::writerFailed(error.what());
    }
    composer->sourceSize_ = composer->reader_->pixelSize();

    composer->outWidth_ = outputDimension(width);
    // The height follows the capture's aspect: width 1280 on a 1440×900 capture gives 1280 × 900 /
    // 1440 = 800.
    composer->outHeight_ = outputDimension(
        truncatedInteger(composer->outWidth_ * composer->captureSize_.height / composer->captureSize_.width));
    composer->scaler_ = std::make_unique<FrameScaler>(composer->outWidth_, composer->outHeight_);
    composer->output_ = BGRAImage(composer->outWidth_, composer->outHeight_);

    if (cursor && cursor->image.width > 0 && cursor->image.height > 0) {
        auto& image = composer->cursor_->image;
        // Points into the composer's own copy in cursor_, so the pixels live exactly as long as
        // the surface does.
        composer->cursorSurface_ = cairo_image_surface_create_for_data(
            image.pixels.data(), CAIRO_FORMAT_ARGB32, image.width, image.height, static_cast<int>(image.bytesPerRow));
    }
    return composer;
}

void FrameComposer::rewind() {
    currentFrame_.reset();
    nextFrame_.reset();
    pending_.reset();
    // Forgetting the last render keeps reuse from matching a frame of the earlier pass.
    lastRendered_.reset();
    lastRenderReused_ = false;
    movieFrameNumber_ = 0;
    reader_->rewind();
    nextFrame_ = readAhead();
}

void FrameComposer::advance(double time) {
    // Leaves currentFrame_ at the last movie frame whose time is at or before `time`: with frames
    // at 0, 0.04 and 0.08 s, time 0.05 settles on 0.04. movieFrameNumber_ counts frames taken,
    // which tells frames apart in Rendered.
    while (nextFrame_ && nextFrame_->time() <= time) {
        currentFrame_ = std::move(nextFrame_);
        ++movieFrameNumber_;
        nextFrame_ = readAhead();
    }
}

std::optional<MovieFrame> FrameComposer::readAhead() {
    // A damaged tail ends the movie: what could be read still exports.
    try {
        return reader_->nextFrame();
    } catch (const MediaError& error) {
        logEngineFailure(std::string("The movie ends early, after frame ") + std::to_string(movieFrameNumber_) + ": " +
                         error.what());
        // Returning none stops advance, so the last readable frame keeps showing to the end.
        return std::nullopt;
    }
}

Rect FrameComposer::viewport(double time) const {
    const CameraTimeline::State state = timeline_.state(time);
    const Size size{captureSize_.width / state.zoom, captureSize_.height / state.zoom};
    auto origin = [](double centre, double extent, double whole) {
        // Centres the extent on `centre`, then clamps it inside the capture: centre 100, extent
        // 400 gives −100, clamped to 0.
        return std::min(std::max(centre - extent / 2, 0.0), whole - extent);
    };
    return Rect(origin(state.center.x, size.width, captureSize_.width),
                origin(state.center.y, size.height, captureSize_.height), size.width, size.height);
}

bool FrameComposer::compose(std::int64_t index) {
    // Cleared first so that a false return leaves render() nothing to draw.
    pending_.reset();
    const double time = static_cast<double>(index) / fps_;
    advance(time);
    if (!currentFrame_) return false;

    const Rect view = viewport(time);
    // Movie pixels per capture point on each axis: a capture need not be an exact multiple.
    const double sx = sourceSize_.width / captureSize_.width;
    const double sy = sourceSize_.height / captureSize_.height;
    const double left = std::max(view.minX() * sx, 0.0);
    const double top = std::max(view.minY() * sy, 0.0);
    const double right = std::min(view.maxX() * sx, sourceSize_.width);
    const double bottom = std::min(view.maxY() * sy, sourceSize_.height);
    // Negated comparisons also reject NaN edges.
    if (!(right > left) || !(bottom > top)) return false;
    pending_ = Pending{time, view, Rect(left, top, right - left, bottom - top)};
    return true;
}

const BGRAImage& FrameComposer::render() { return renderRows(1); }

const BGRAImage& FrameComposer::renderRows(int rowStep) {
    if (!pending_) return output_;
    const Pending frame = *pending_;
    // A second render without a new compose() hands back output_ as it is.
    pending_.reset();

    const std::optional<Rect> pointer = pointerPlacement(frame.time, frame.viewport);
    const bool ripplesNow =
        ripples_ && !ripples_->rings(frame.time, frame.viewport, {double(outWidth_), double(outHeight_)}).empty();
    const Rendered rendered{movieFrameNumber_, frame.crop, pointer, ripplesNow};
    // Ripples animate, so any frame showing them is redrawn even when everything else matches.
    lastRenderReused_ = lastRendered_ && *lastRendered_ == rendered && !ripplesNow;
    if (lastRenderReused_) return output_;

    // Repaints every row the scaler covers, wiping earlier ripples and pointer from them.
    scaler_->scale(*currentFrame_, frame.crop, output_, rowStep);
    if (ripplesNow) ripples_->apply(output_, frame.time, frame.viewport);
    if (pointer) drawPointer(*pointer);
    // Only a whole frame can stand in for a later one.
    if (rowStep == 1) lastRendered_ = rendered;
    else lastRendered_.reset();
    return output_;
}

const BGRAImage* FrameComposer::frame(std::int64_t index) {
    if (!compose(index)) return nullptr;
    return &render();
}

std::optional<Rect> FrameComposer::pointerPlacement(double time, const Rect& view) const {
    if (!cursor_ || !cursorTimeline_ || !cursorSurface_) return std::nullopt;
    const auto position = cursorTimeline_->position(time);
    if (!position) return std::nullopt;

    const RecordingRenderer::CursorOptions& c = *cursor_;
    // For example, output width 1280 on a 640-point view gives s = 2, so a 16-point cursor at
    // scale 1 draws 32 pixels wide.
    const double s = outWidth_ / view.width();  // output pixels per capture point
    const double drawnWidth = c.pointSize.width * c.scale * s;
    const double drawnHeight = c.pointSize.height * c.scale * s;
    if (!(drawnWidth > 0) || !(drawnHeight > 0)) return std::nullopt;
    // The hotspot lands exactly on the smoothed position.
    const double left = (position->x - view.minX()) * s - c.hotspot.x * c.scale * s;
    // With position x 300, view minX 100, s 2, hotspot x 4 and scale 1, left is 200 × 2 − 8 = 392.
    const double top = (position->y - view.minY()) * s - c.hotspot.y * c.scale * s;
    return Rect(left, top, drawnWidth, drawnHeight);
}

void FrameComposer::drawPointer(const Rect& placement) {
    const BGRAImage& image = cursor_->image;
    // A temporary surface over output_'s own pixels, so cairo draws straight into the frame.
    cairo_surface_t* target = cairo_image_surface_create_for_data(output_.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                  outWidth_, outHeight_,
                                                                  static_cast<int>(output_.bytesPerRow));
    cairo_t* cr = cairo_create(target);
    cairo_translate(cr, placement.origin.x, placement.origin.y);
    cairo_scale(cr, placement.size.width / image.width, placement.size.height / image.height);
    cairo_set_source_surface(cr, cursorSurface_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Flushing before destruction makes sure cairo's drawing has reached output_'s memory.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
}

}  // namespace tamso
