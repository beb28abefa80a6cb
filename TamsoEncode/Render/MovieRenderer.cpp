#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Render/BackgroundWorker.h"
#include "TamsoEncode/Render/FrameComposer.h"
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Support/Cancellation.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tamso {

namespace fs = std::filesystem;

namespace {

// Stamps are in 1/600 s, a base on which 24, 25, 30, 50 and 60 fps all fall on whole units.
constexpr int movieTimeBase = 600;

std::optional<std::int64_t> fileSize(const fs::path& url) {
    std::error_code error;
    const auto size = fs::file_size(url, error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// One and a half frame threads per core, as the encoder would choose, up to the twelve of eight
// cores.
int movieEncoderThreads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min(cores * 3 / 2, 12u));
}

}  // namespace

std::int64_t RecordingRenderer::renderMovie(const Recording& recording, const CameraTimeline::Configuration& camera,
                                            const Options& options, const fs::path& outputURL,
                                            const ProgressHandler& progress, std::stop_token stop) {
    auto composer = FrameComposer::make(recording.movieURL, recording.events, camera, options.width, options.cursor,
                                        options.clickRipples, options.fps);
    std::error_code ignored;
    fs::remove(outputURL, ignored);

    MovieWriter::Settings settings;
    settings.codec = MovieWriter::Codec::h264;
    settings.width = composer->outWidth();
    settings.height = composer->outHeight();
    settings.chroma = MovieWriter::Chroma::yuv420;
    settings.averageBitRate = options.averageBitRate;
    settings.frameRate = options.fps;  // the encoder's rate control misses the bit rate without it
    settings.timeBase = movieTimeBase;
    settings.fastStart = true;
    // What the encoder holds grows with its frame threads and its look-ahead, not with the
    // movie's length: the threads stay as many as it takes on eight cores, whatever the machine,
    // and half the preset's look-ahead keeps its rate control's planning at about 140 MB less at
    // 1080p.
    settings.frameThreads = movieEncoderThreads();
    settings.lookAheadFrames = 20;

    std::optional<MovieWriter> writer;
    try {
        writer.emplace(outputURL, settings);
    } catch (const MediaError& error) {
        throw RenderError::writerFailed(error.what());
    }

    const std::int64_t count = composer->frameCount();
    std::int64_t lastStamp = -1;
    {
        // The writer converts and encodes frame i on the worker while frame i + 1 is composed here.
        BGRAImage appended;
        auto append = [&](std::int64_t stamp) {
            try {
                writer->append(appended.pixels.data(), appended.bytesPerRow, stamp);
            } catch (const MediaError& error) {
                throw RenderError::writerFailed(error.what());
            }
        };
        BackgroundWorker background;
        std::optional<std::int64_t> appending;
        auto reportAppended = [&] {
            if (!appending || !progress) return;
            const std::int64_t i = *std::exchange(appending, std::nullopt);
            progress({static_cast<double>(i + 1) / static_cast<double>(count),
                      i % 10 == 0 ? fileSize(outputURL) : std::nullopt});
        };
        for (std::int64_t i = 0; i < count; ++i) {
            if (stop.stop_requested()) {
                background.wait();
                writer.reset();
                fs::remove(outputURL, ignored);
                throw CancellationError();
            }
            if (!composer->compose(i)) continue;
            const std::int64_t stamp = std::llround(static_cast<double>(i) * movieTimeBase / options.fps);
            if (stamp <= lastStamp) continue;  // above 1200 fps two frames can share a stamp
            const BGRAImage& frame = composer->render();
            background.wait();
            reportAppended();
            appended = frame;
            background.start([&append, stamp] { append(stamp); });
            appending = i;
            lastStamp = stamp;
        }
        background.wait();
        reportAppended();
    }
    if (lastStamp < 0) {
        // Not one frame could be shown: a movie without frames is no export.
        writer.reset();
        fs::remove(outputURL, ignored);
        throw RenderError::emptyRecording();
    }

    try {
        writer->finish();
    } catch (const MediaError& error) {
        throw RenderError::writerFailed(error.what());
    }
    return fileSize(outputURL).value_or(0);
}

}  // namespace tamso
