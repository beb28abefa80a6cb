#pragma once

#include "TamsoEncode/Media/MediaError.h"
#include "TamsoEncode/Media/MovieFrame.h"
#include "TamsoEncode/Support/Geometry.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace tamso {

// Decodes the video track of a movie file forward only, in presentation order, with frame
// threading. Frames come out as planar 8- or 10-bit Y'CbCr; anything else the decoder makes is
// converted to 8-bit 4:4:4 so that callers deal with one family of layouts.
class MovieReader {
public:
    // Throws MediaError when the file cannot be opened or has no decodable video track.
    explicit MovieReader(const std::filesystem::path& url);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    Size pixelSize() const;

    // The next frame, or none at the end of the track. Throws MediaError on a decoding failure.
    std::optional<MovieFrame> nextFrame();

    // Goes back to the first frame, keeping the decoder, its threads and its frame buffers, which
    // cost more to set up for a large movie than decoding a few seconds of a quiet one. Throws
    // MediaError when the file cannot seek; the reader is then at an unknown place.
    void rewind();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamso
