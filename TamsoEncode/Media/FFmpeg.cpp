/*
 * Sets FFmpeg's logging level, and maps a colour-space tag to the swscale coefficient table used
 * in colour conversion.
 */
#include "TamsoEncode/Media/FFmpeg.h"

#include <mutex>

namespace tamso::ffmpeg {

void silenceLogging() {
    // call_once sets the level a single time, even when several threads call at once.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// BT.601 and BT.2020 tags get their own tables; any other tag falls back to BT.709.
const int* swscaleCoefficients(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return sws_getCoefficients(SWS_CS_ITU601);
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return sws_getCoefficients(SWS_CS_BT2020);
    default: return sws_getCoefficients(SWS_CS_ITU709);  // untagged movies are treated as HD
    }
}

}  // namespace tamso::ffmpeg
