#pragma once

#include "TamsoEncode/Recording/RecordingEvents.h"
#include "TamsoEncode/Support/Geometry.h"
#include "TamsoEncode/Support/Image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tamso {

class StagedCapture;

// An opened, validated Recording package: a folder holding "raw.mov" (the pixels, without the
// pointer) and "events.json" (the interaction stream).
struct Recording {
    std::filesystem::path url;       // the package folder, standardized
    double duration = 0;             // stopTime - firstFrameTime, seconds
    Size sourceSize;                 // captured area in movie pixels
    std::filesystem::path movieURL;  // url / "raw.mov"
    RecordingEvents events;          // as stored, not normalized

    // The captured area in points, as stored.
    Size pointSize() const { return events.captureRect.size; }

    // Opens and validates the package at `url`; throws RecordingError.
    static Recording open(const std::filesystem::path& url);

    // Creates a hidden staging folder beside the package-to-be at `url`.
    static std::shared_ptr<StagedCapture> stageCapture(const std::filesystem::path& url);

    // The movie's frame at time zero, scaled down to fit within 2048 × 2048 (never enlarged).
    // Throws MediaError when the movie cannot be decoded.
    BGRAImage posterImage() const;

    friend bool operator==(const Recording&, const Recording&) = default;
};

// Checks a decoded stream in the order the package format requires; throws RecordingError.
void validate(const RecordingEvents& events);

// The most bytes a recording `seconds` long may keep its interaction stream in ("events.json",
// or the journal of a capture with a movie that long): room for a pointer sampled every 8 ms at
// the longest coordinates, clicks and all, and never less than 64 MB; no more than the longest
// recording a package may hold (a day) needs.
std::uintmax_t eventsSizeLimit(double seconds);

// Whether a capture rectangle and scale pass the package format's geometry check.
bool validCaptureGeometry(const Rect& captureRect, double pointPixelScale);

// Reads and decodes an interaction stream's file as opening a package reads "events.json": only a
// regular file (never a device or a FIFO, which would not end or not answer) no larger than a
// recording of its length needs. Throws RecordingError (invalidEvents) otherwise.
RecordingEvents readEventsFile(const std::filesystem::path& file);

// The whole of a file that holds interaction data in another form (a capture's journal): only a
// regular file of at most `limit` bytes. Throws RecordingError (invalidEvents) otherwise.
std::string readEventsText(const std::filesystem::path& file, std::uintmax_t limit);

}  // namespace tamso
