#include "TamsoEncode/Render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <string>

namespace tamso {
namespace {

using RenderError = RecordingRenderer::RenderError;

TEST(RenderError, DescribesEachCase) {
    struct Case {
        RenderError error;
        std::string description;
    };
    const Case cases[] = {
        {RenderError::writerFailed(""), "Rendering failed: "},
        {RenderError::writerFailed("append"), "Rendering failed: append"},
        {RenderError::writerFailed("WebP frame rate must divide 1000 exactly"),
         "Rendering failed: WebP frame rate must divide 1000 exactly"},
        {RenderError::noVideoTrack(), "The raw movie has no video track."},
        {RenderError::emptyRecording(), "The recording has no frames."},
    };
    for (const Case& c : cases) {
        try {
            throw c.error;
        } catch (const std::exception& thrown) {
            EXPECT_EQ(thrown.what(), c.description);
        }
    }
}

TEST(RenderError, ComparesCaseAndText) {
    EXPECT_EQ(RenderError::writerFailed("reader"), RenderError::writerFailed("reader"));
    EXPECT_NE(RenderError::writerFailed("reader"), RenderError::writerFailed("writer"));
    EXPECT_NE(RenderError::writerFailed(""), RenderError::emptyRecording());
    EXPECT_EQ(RenderError::writerFailed("finish").kind(), RenderError::Case::writerFailed);
    EXPECT_EQ(RenderError::writerFailed("finish").text(), "finish");
}

}  // namespace
}  // namespace tamso
