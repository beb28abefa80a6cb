/*
 * Checks that RenderError values compare equal only when both their case and their text match, and
 * that kind() and text() return what the factory was given.
 */
#include "TamsoEncode/Render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <string>

namespace tamso {
namespace {

using RenderError = RecordingRenderer::RenderError;

TEST(RenderError, ComparesCaseAndText) {
    EXPECT_EQ(RenderError::writerFailed("reader"), RenderError::writerFailed("reader"));
    EXPECT_NE(RenderError::writerFailed("reader"), RenderError::writerFailed("writer"));
    EXPECT_NE(RenderError::writerFailed(""), RenderError::emptyRecording());
    EXPECT_EQ(RenderError::writerFailed("finish").kind(), RenderError::Case::writerFailed);
    EXPECT_EQ(RenderError::writerFailed("finish").text(), "finish");
}

}  // namespace
}  // namespace tamso
