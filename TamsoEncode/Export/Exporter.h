#pragma once

#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Export/SizeModel.h"
#include "TamsoEncode/Interaction/CameraTimeline.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/Render/RecordingRenderer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tamso {

// The engine's single entry for turning a Recording into a shareable file: it plans the output
// from an intent, predicts its size, finds the highest quality under a byte limit and renders
// the file into a fresh folder of its workspace. It learns per recording what a GIF frame
// costs, so later predictions match what the encoder really produced.
//
// Thread-safe: planning, estimating, fitting and learning hold the exporter's lock; a render
// runs outside it on the calling thread, so an estimate can be answered while a file renders.
class Exporter {
public:
    // Called from the rendering thread, repeatedly during a render.
    using ProgressHandler = std::function<void(const ExportProgress&)>;

    // Creates no folder until the first export.
    Exporter(std::filesystem::path workspace, std::optional<CursorArtwork> cursorArtwork);

    const std::filesystem::path& workspace() const { return workspace_; }
    const std::optional<CursorArtwork>& cursorArtwork() const { return cursorArtwork_; }

    // The planned output and its predicted size (none for WebP).
    ExportEstimate estimate(const Recording& recording, const ExportIntent& intent);

    // The highest quality, in steps of 0.01, whose predicted size fits 88 % of `limit` bytes;
    // none for WebP or when even quality 0 does not fit. The intent's own quality is ignored.
    std::optional<double> qualityFitting(std::int64_t limit, const Recording& recording, const ExportIntent& intent);

    // Renders the export into a new folder of the workspace; the folders it makes are 0700 and
    // the finished file 0600 (exports are working copies, for the user only). Throws CancellationError when `stop`
    // is requested before planning or after rendering (a finished GIF still teaches the size
    // model), the renderer's errors, and file-system errors.
    Export exportRecording(const Recording& recording, const ExportIntent& intent,
                           const ProgressHandler& progress = {}, std::stop_token stop = {});

private:
    struct Plan {
        ExportPreset preset;
        CameraTimeline::Configuration camera;
        RecordingRenderer::GIFOptions gifOptions;
        RecordingRenderer::Options movieOptions;
        RecordingRenderer::WebPOptions webPOptions;
        ExportSpecification specification;
    };

    Plan plan(const Recording& recording, const ExportIntent& intent) const;
    std::filesystem::path outputURL(const Recording& recording, ExportFormat format) const;
    double bytesPerMegapixelFrame(const Recording& recording) const;

    const std::filesystem::path workspace_;
    const std::optional<CursorArtwork> cursorArtwork_;
    std::mutex mutex_;
    std::map<std::filesystem::path, SizeModel> sizeModels_;
};

}  // namespace tamso
