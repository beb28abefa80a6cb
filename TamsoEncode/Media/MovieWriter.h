#pragma once

#include "TamsoEncode/Media/MediaError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tamso {

// Encodes 8-bit BGRA frames into a movie file: HEVC in a QuickTime movie or H.264 in an MP4.
// Frames carry explicit presentation stamps on a fine time base. Colour is tagged and converted
// as BT.709 limited range, the same the reader assumes, so pixel values pass through unchanged
// within rounding.
class MovieWriter {
public:
    enum class Codec { hevc, h264 };
    enum class Chroma { yuv420, yuv444 };
    // `preset` as the preset has it; `light` searches motion and coding modes less, for about a
    // tenth less work per frame at a slightly larger or blurrier movie, without changing the
    // stream's parameters: a movie can go on with it after a key frame (restartEncoder).
    enum class Effort { preset, light };
    // The threads of an HEVC encoder: `frames` frames worked on at once, and `rowWorkers` workers
    // sharing out the rows of every frame, or none, when each frame is worked by one thread from
    // start to end. Row workers are fastest on an idle machine; without them the encoder keeps
    // going when other programs keep the processor busy, where the workers wait on each other's
    // turns. A frame leaves the encoder once it is encoded and the frames − 1 after it have come.
    // Whether there are row workers is part of the stream's parameters: a movie keeps it from one
    // encoder to the next (restartEncoder); their number, the frames and the effort may change.
    struct EncoderThreads {
        int frames = 0;
        int rowWorkers = 0;
        friend bool operator==(const EncoderThreads&, const EncoderThreads&) = default;
    };

    struct Settings {
        Codec codec = Codec::h264;
        int width = 0;
        int height = 0;
        Chroma chroma = Chroma::yuv420;
        std::int64_t averageBitRate = 0;  // bits per second; 0 leaves the encoder's own rate control
        double frameRate = 30;            // nominal rate, which the encoder's rate control needs
        int timeBase = 600;               // stamps are in 1/timeBase seconds
        std::string preset = "medium";
        int maxBFrames = -1;              // -1 keeps the encoder's default
        bool fastStart = false;           // index at the front of the file (MP4 for sharing)
        bool fragmented = false;          // a file cut short stays readable (capture)
        // With `fragmented`: the longest stretch of encoded frames, in seconds, kept in memory
        // before it goes to the file as a fragment, so a process that dies loses at most about
        // this much. 0 cuts fragments at key frames only.
        double fragmentDuration = 0;
        // HEVC only: the encoder's threads; 0 frames leaves them to the encoder.
        EncoderThreads threads;
        // H.264 only: frames worked on at once, 0 leaving it to the encoder (one and a half per
        // core). Each thread holds a frame's buffers and its own work space.
        int frameThreads = 0;
        // HEVC only: false encodes each frame without looking ahead at the ones after it, so that
        // frames leave the encoder without waiting for later ones.
        bool lookAhead = true;
        // HEVC only: how hard the encoder searches for a good coding of each frame.
        Effort effort = Effort::preset;
    };

    // Creates or replaces the file at `url`; throws MediaError.
    MovieWriter(const std::filesystem::path& url, const Settings& settings);
    // Prepares the encoder without a file, so that the costly part of starting a movie can be
    // done ahead; open() then creates it. Throws MediaError.
    explicit MovieWriter(const Settings& settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Creates or replaces the file at `url` and writes the movie's header; once, before the first
    // frame, on a writer made without a file. Throws MediaError.
    void open(const std::filesystem::path& url);

    // Encodes one frame presented at `stamp` / timeBase seconds; stamps must increase.
    // Throws MediaError; a writer that failed once refuses every later call.
    void append(const std::uint8_t* bgra, std::size_t bytesPerRow, std::int64_t stamp);

    // Flushes the encoder and completes the file; throws MediaError.
    void finish();

    // With `fragmentDuration`: the stamp of the oldest encoded frame not yet in the file, none
    // when every encoded frame is there.
    std::optional<std::int64_t> pendingFragmentStart() const;
    // With `fragmentDuration`: writes the encoded frames held in memory to the file as a
    // fragment. Frames still inside the encoder stay there. Throws MediaError.
    void writeFragment();

    // The stamp of the oldest frame appended that the encoder still holds (it keeps a few for
    // its look-ahead and its frame threads until more come); none when it holds none.
    std::optional<std::int64_t> oldestHeldFrame() const;
    // Takes every frame the encoder holds out of it, as finishing does; the next frame starts a
    // new encoder with the same settings, from a key frame. For a screen that went quiet, whose
    // last frames would otherwise wait for the next change. Throws MediaError.
    void drainEncoder();

    // Takes every frame the encoder holds out of it, as drainEncoder does, and encodes the frames
    // that follow with `effort`, from a key frame. Throws MediaError.
    void restartEncoder(Effort effort);
    // The effort of the encoder in use, or of the next one.
    Effort effort() const;

    // Bytes written to the file so far.
    std::int64_t bytesWritten() const;

    const Settings& settings() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamso
