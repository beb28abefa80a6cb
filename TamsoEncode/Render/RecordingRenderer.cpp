/*
 * Builds each RenderError's user-facing description once, at construction, from its case and text.
 */
#include "TamsoEncode/Render/RecordingRenderer.h"

namespace tamso {
namespace {

std::string describe(RecordingRenderer::RenderError::Case kind, const std::string& text) {
    using Case = RecordingRenderer::RenderError::Case;
    switch (kind) {
    case Case::writerFailed: return "Rendering failed: " + text;
    case Case::noVideoTrack: return "The raw movie has no video track.";
    case Case::emptyRecording: return "The recording has no frames.";
    }
    // Reached only for a Case value outside the enumerators, which gets the writerFailed wording.
    return "Rendering failed: " + text;
}

}  // namespace

RecordingRenderer::RenderError::RenderError(Case kind, std::string text)
    : kind_(kind), text_(std::move(text)), description_(describe(kind_, text_)) {}

}  // namespace tamso
