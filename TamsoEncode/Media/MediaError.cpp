/*
 * Builds the text of media error messages from FFmpeg error codes.
 */
#include "TamsoEncode/Media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace tamso {

std::string describeMediaError(const std::string& what, int errorCode) {
    // Zeroing the buffer keeps the text terminated even if av_strerror writes nothing.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(errorCode, text, sizeof text);
    return what + ": " + text + " (error " + std::to_string(errorCode) + ")";
}

}  // namespace tamso
