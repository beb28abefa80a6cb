#pragma once

#include "TamsoEncode/Media/MediaError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace tamso {

// What a fragmented movie file holds up to its last complete fragment: the file is read as its
// top-level boxes (size, type), and a fragment is a "moof" box with the "mdat" box after it.
struct FragmentedMovieExtent {
    std::uint64_t completeLength = 0;  // bytes up to the end of the last complete box worth keeping
    int fragments = 0;                 // complete fragments within that length
};

// Walks the top-level boxes of a file of `fileSize` bytes, reading each header through
// `readHeader(offset, buffer, 16)` (which returns the bytes it read). Stops at the first box that
// runs past the end, is malformed, or is a "moof" without a complete "mdat" after it.
FragmentedMovieExtent fragmentedMovieExtent(
    std::uint64_t fileSize, const std::function<std::size_t(std::uint64_t, unsigned char*, std::size_t)>& readHeader);

// The extent of the file at `url`; throws MediaError when it cannot be read, or is not a regular
// file of the user's own (a link, even to one, is not).
FragmentedMovieExtent fragmentedMovieExtent(const std::filesystem::path& url);

// Cuts the movie at `url` after its last complete fragment, dropping a fragment a failed write or
// a killed process left half written. Returns the extent kept; throws MediaError, also for what
// `fragmentedMovieExtent` refuses to read.
FragmentedMovieExtent trimToCompleteFragments(const std::filesystem::path& url);

// Seconds from the first frame's start to the last frame's end in the movie's video track, read
// from the packets without decoding them. Throws MediaError when the file cannot be read.
double movieTrackDuration(const std::filesystem::path& url);

}  // namespace tamso
