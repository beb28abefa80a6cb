#pragma once

// The one place that pulls in FFmpeg's C headers for the media module.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tamso::ffmpeg {

// FFmpeg prints to stderr by default; the engine reports failures through its errors instead.
void silenceLogging();

// swscale's coefficient table for a colour matrix tagged on a frame or stream.
const int* swscaleCoefficients(AVColorSpace space);

}  // namespace tamso::ffmpeg
