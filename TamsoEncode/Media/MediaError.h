#pragma once

#include <stdexcept>
#include <string>

namespace tamso {

// A movie could not be opened, decoded or written. what() says what failed and why.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The movie has no video track to read.
class MissingVideoTrackError : public MediaError {
public:
    MissingVideoTrackError() : MediaError("The movie has no video track.") {}
};

// The movie's video track has no decoder here, or its decoder cannot start on it.
class DecoderStartError : public MediaError {
public:
    using MediaError::MediaError;
};

// "<what>: <FFmpeg's text for errorCode> (error <errorCode>)": the number tells apart the codes that
// share a text, and is what a bug report needs.
std::string describeMediaError(const std::string& what, int errorCode);

}  // namespace tamso
