/*
 * Implements Exporter. plan derives a preset, options for all three formats, camera settings and
 * the output specification from an intent. estimate and qualityFitting predict sizes from the same
 * derivation: GIF through a per-recording SizeModel, MP4 from the bit rate. exportRecording plans
 * and picks a folder under the lock, renders outside it, then stores the GIF's learned model keyed
 * by the recording's url. plan, bytesPerMegapixelFrame and outputURL are called only with mutex_
 * held.
 */
#include "TamsoEncode/Export/Exporter.h"

#include "TamsoEncode/Export/ExportPresets.h"
#include "TamsoEncode/Export/IntegerRounding.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/UUID.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"


namespace tamso {

namespace fs = std::filesystem;

namespace {

// The pointer's own spring: quick and without overshoot.
constexpr CursorTimeline::Configuration pointerSmoothing{0.1, 1.0};

std::int64_t movieBytes(std::int64_t averageBitRate, double duration) {
    // Bits per second times seconds, divided by 8 for bytes; e.g. 2571030 bit/s for 10 s gives
    // 3213787 bytes.
    return truncatedInteger(static_cast<double>(averageBitRate) * duration * 0.125);
}

}  // namespace

Exporter::Exporter(fs::path workspace, std::optional<CursorArtwork> cursorArtwork)
    : workspace_(std::move(workspace)), cursorArtwork_(std::move(cursorArtwork)) {}

Exporter::Plan Exporter::plan(const Recording& recording, const ExportIntent& intent) const {
    const Size source = recording.sourceSize;
    Plan plan;
    plan.preset = {intent.quality(), intent.resolution()};

    std::optional<RecordingRenderer::CursorOptions> cursor;
    // Without artwork, the cursor stays empty and no format draws a pointer.
    if (cursorArtwork_)
        cursor = RecordingRenderer::CursorOptions{cursorArtwork_->image, cursorArtwork_->pointSize,
                                                  cursorArtwork_->hotspot, pointerScale(intent.cursor()),
                                                  pointerSmoothing};

    plan.gifOptions = gifOptions(plan.preset, source, cursor);
    plan.movieOptions = movieOptions(plan.preset, source, cursor);
    // WebP takes the GIF's width and frame rate.
    plan.webPOptions = {plan.gifOptions.width, plan.gifOptions.fps, cursor, false};
    plan.gifOptions.clickRipples = intent.clickRipples();
    plan.movieOptions.clickRipples = intent.clickRipples();
    plan.webPOptions.clickRipples = intent.clickRipples();

    // Only the third camera value depends on the intent: 2.0 with auto zoom, 1.0 without.
    plan.camera = {0.8, 1.0, intent.autoZoom() ? 2.0 : 1.0, 1.8, 1.0};

    std::int64_t width = 0;
    double frameRate = 0;
    switch (intent.format()) {
    // The comma operator sets both the width and the frame rate of the chosen format.
    case ExportFormat::gif: width = plan.gifOptions.width, frameRate = plan.gifOptions.fps; break;
    case ExportFormat::mp4: width = plan.movieOptions.width, frameRate = plan.movieOptions.fps; break;
    case ExportFormat::webp: width = plan.webPOptions.width, frameRate = plan.webPOptions.fps; break;
    }
    // The height comes from outputHeight on the chosen width, as in movieOptions, so it is even
    // and follows the source's aspect.
    plan.specification = {{static_cast<double>(width), static_cast<double>(outputHeight(width, source))},
                          frameRate,
                          recording.duration};
    return plan;
}

double Exporter::bytesPerMegapixelFrame(const Recording& recording) const {
    const auto model = sizeModels_.find(recording.url);
    // A recording with no learned model uses the initial rate; after one GIF export of the same
    // url, its learned rate is used.
    return model == sizeModels_.end() ? SizeModel::initialBytesPerMegapixelFrame
                                      : model->second.bytesPerMegapixelFrame;
}

ExportEstimate Exporter::estimate(const Recording& recording, const ExportIntent& intent) {
    std::lock_guard lock(mutex_);
    const Plan plan = this->plan(recording, intent);
    ExportEstimate estimate{std::nullopt, plan.specification};
    switch (intent.format()) {
    case ExportFormat::gif:
        estimate.bytes = SizeModel{bytesPerMegapixelFrame(recording)}.estimatedBytes(
            plan.preset.resolution, plan.preset.quality, recording.sourceSize, recording.duration);
        break;
    case ExportFormat::mp4:
        // The options are rebuilt without a cursor just to read the bit rate, which in
        // movieOptions depends only on the preset and the source.
        estimate.bytes = movieBytes(movieOptions(plan.preset, recording.sourceSize, std::nullopt).averageBitRate,
                                    recording.duration);
        break;
    case ExportFormat::webp: break;
    }
    return estimate;
}

std::optional<double> Exporter::qualityFitting(std::int64_t limit, const Recording& recording,
                                               const ExportIntent& intent) {
    // WebP has no size prediction, so it returns before taking the lock.
    if (intent.format() == ExportFormat::webp) return std::nullopt;
    std::lock_guard lock(mutex_);
    const SizeModel model{bytesPerMegapixelFrame(recording)};
    // E.g. a limit of 10000000 bytes gives a budget of 8800000.
    const std::int64_t budget = truncatedInteger(static_cast<double>(limit) * 0.88);
    // Qualities are tried from 1.00 down in steps of 0.01, so the first that fits is the highest;
    // at most 101 predictions are made.
    for (int k = 100; k >= 0; --k) {
        const double quality = k / 100.0;
        const std::int64_t size =
            intent.format() == ExportFormat::mp4
                ? movieBytes(movieOptions({quality, intent.resolution()}, recording.sourceSize, std::nullopt)
                                 .averageBitRate,
                             recording.duration)
                : model.estimatedBytes(intent.resolution(), quality, recording.sourceSize, recording.duration);
        if (size <= budget) return quality;
    }
    return std::nullopt;
}

fs::path Exporter::outputURL(const Recording& recording, ExportFormat format) const {
    // Working copies: for the user's eyes only.
    const fs::path folder = workspace_ / makeUUIDString();
    createPrivateDirectories(folder);
    return folder / ("Tamso-" + recording.url.stem().string() + "." + std::string(fileExtension(format)));
}

Export Exporter::exportRecording(const Recording& recording, const ExportIntent& intent,
                                 const ProgressHandler& progress, std::stop_token stop) {
    // Checked before planning, so a cancelled call creates no folder.
    checkCancellation(stop);
    Plan plan;
    fs::path url;
    {
        std::lock_guard lock(mutex_);
        plan = this->plan(recording, intent);
        url = outputURL(recording, intent.format());
    }

    RecordingRenderer::ProgressHandler forward;
    // The lambda captures progress by reference, which holds because each render finishes before
    // this function returns; the renderer's fraction and byte count pass straight through.
    if (progress) forward = [&](const RecordingRenderer::Progress& p) { progress({p.fraction, p.bytesSoFar}); };

    std::int64_t bytes = 0;
    switch (intent.format()) {
    case ExportFormat::gif:
        bytes = RecordingRenderer::renderGIF(recording, plan.camera, plan.gifOptions, url, forward, stop);
        break;
    case ExportFormat::mp4:
        bytes = RecordingRenderer::renderMovie(recording, plan.camera, plan.movieOptions, url, forward, stop);
        break;
    case ExportFormat::webp:
        bytes = RecordingRenderer::renderWebP(recording, plan.camera, plan.webPOptions, url, forward, stop);
        break;
    }

    // Only a GIF teaches the model; learned gives none for zero bytes or zero megapixels, which
    // leaves any earlier model for the url in place.
    if (intent.format() == ExportFormat::gif) {
        std::lock_guard lock(mutex_);
        if (const auto model = SizeModel::learned(bytes, plan.gifOptions.width, recording.sourceSize,
                                                  recording.duration, plan.gifOptions.fps))
            sizeModels_[recording.url] = *model;
    }
    // Runs before the last cancellation check, so the file is made private even when the call then
    // throws CancellationError.
    makePrivateFile(url);
    checkCancellation(stop);
    return {url, intent.format(), bytes, plan.specification};
}

}  // namespace tamso
