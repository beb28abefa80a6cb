/*
 * Renders a recording to an H.264 MP4: the composer draws each output frame, which gets a stamp in
 * 1/600 s and is handed to a MovieWriter on a background worker while the next frame is composed.
 * Any file already at the output path is removed first, and a cancelled or frameless render
 * deletes the partial file again. Progress is reported on this thread once each frame's append has
 * finished, with the file's size on every tenth frame.
 */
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

// Yields no value instead of throwing when the file is missing or unreadable, so progress then
// lacks a byte count and the final size falls back to 0.
std::optional<std::int64_t> fileSize(const fs::path& url) {
    std::error_code error;
    const auto size = fs::file_size(url, error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

}  // namespace

// On 8 cores at 1080 rows: perCore = 8 × 3 / 2 = 12, rowPairs = (1095 / 16) / 2 = 34, so 12. On 4
// cores at 720 rows: 6 against 22, so 6. Zero cores counts as one, giving 1.
int RecordingRenderer::movieEncoderThreads(int height, unsigned cores) {
    const int perCore = static_cast<int>(std::min(std::max(cores, 1u), 64u)) * 3 / 2;
    const int rowPairs = std::max(1, (height + 15) / 16 / 2);
    return std::max(1, std::min({perCore, rowPairs, 12}));
}

std::int64_t RecordingRenderer::renderMovie(const Recording& recording, const CameraTimeline::Configuration& camera,
                                            const Options& options, const fs::path& outputURL,
                                            const ProgressHandler& progress, std::stop_token stop) {
    auto composer = FrameComposer::make(recording.movieURL, recording.events, camera, options.width, options.cursor,
                                        options.clickRipples, options.fps);
    std::error_code ignored;
    // A missing file is not an error here; the error code is discarded.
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
    // What the encoder holds grows with its frame threads, not with the movie's length.
    settings.frameThreads = movieEncoderThreads(settings.height, std::thread::hardware_concurrency());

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
            // The worker must finish before the writer is destroyed, and the writer must close
            // before its partial file is removed.
            if (stop.stop_requested()) {
                background.wait();
                writer.reset();
                fs::remove(outputURL, ignored);
                throw CancellationError();
            }
            if (!composer->compose(i)) continue;
            // At 30 fps frame 3 gets 3 × 600 / 30 = 60.
            const std::int64_t stamp = std::llround(static_cast<double>(i) * movieTimeBase / options.fps);
            if (stamp <= lastStamp) continue;  // above 1200 fps two frames can share a stamp
            const BGRAImage& frame = composer->render();
            // `appended` is still read by the previous append until this wait returns, so it is
            // overwritten only afterwards.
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
    // lastStamp stays −1 when no index composed.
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
