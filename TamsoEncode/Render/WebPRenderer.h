#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tamso {

// The failures of the bridge to the animated WebP encoder. They carry no message of their own:
// what() is the generic description that names the type and the case.
class WebPAnimationError : public std::exception {
public:
    enum class Case {
        nativeFailure,          // the encoder returned a non-zero result code
        invalidDimensions,      // output width or height outside 1…16383
        emptyTimeline,          // frame count outside 1…4,294,967,295
        invalidFrameByteCount,  // a frame does not fill the encoder's buffer exactly
        invalidFrameDuration,   // the frame duration does not fit 32 bits
        nonOpaqueFrame,         // a frame has an alpha byte other than 255
        timelineTooLong,        // frame count × frame duration reaches 2³¹ ms
        missingNativeOutput,    // the encoder reported success without output
    };

    static WebPAnimationError nativeFailure(std::int32_t code) { return {Case::nativeFailure, code}; }
    static WebPAnimationError invalidDimensions() { return {Case::invalidDimensions, 0}; }
    static WebPAnimationError emptyTimeline() { return {Case::emptyTimeline, 0}; }
    static WebPAnimationError invalidFrameByteCount() { return {Case::invalidFrameByteCount, 0}; }
    static WebPAnimationError invalidFrameDuration() { return {Case::invalidFrameDuration, 0}; }
    static WebPAnimationError nonOpaqueFrame() { return {Case::nonOpaqueFrame, 0}; }
    static WebPAnimationError timelineTooLong() { return {Case::timelineTooLong, 0}; }
    static WebPAnimationError missingNativeOutput() { return {Case::missingNativeOutput, 0}; }

    Case kind() const { return kind_; }
    // The encoder's result code for nativeFailure; 0 for the other cases.
    std::int32_t code() const { return code_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const WebPAnimationError& a, const WebPAnimationError& b) {
        return a.kind_ == b.kind_ && a.code_ == b.code_;
    }

private:
    WebPAnimationError(Case kind, std::int32_t code);

    Case kind_;
    std::int32_t code_;
    std::string description_;
};

// The duration of one frame at `fps` in whole milliseconds (1000 / fps rounded, halves away from
// zero). Throws RenderError::writerFailed("WebP frame rate must divide 1000 exactly") when fps is
// not positive and finite or gives no whole duration of at least 1 ms. The result may exceed 32
// bits; checkWebPAnimationLimits refuses that.
double webPFrameDuration(double fps);

// Throws the WebPAnimationError of the first limit of the encoder that an animation of
// `frameCount` frames of `frameDuration` ms at `width` × `height` pixels breaks, checking the
// size, the frame count, the frame duration and the total length in that order.
void checkWebPAnimationLimits(std::int64_t width, std::int64_t height, std::int64_t frameCount,
                              double frameDuration);

}  // namespace tamso
