#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace tamso {

// Plays an animated (or still) WebP file frame by frame, each frame composed onto the canvas as
// the file says. It holds one canvas, not the file: the file is mapped and the pages of frames
// already decoded are let go again, so a long animation costs no more memory than a short one.
// The mapping keeps the contents readable when the file is removed or replaced meanwhile.
class WebPAnimationReader {
public:
    // None when the file cannot be opened or is not a WebP image.
    static std::unique_ptr<WebPAnimationReader> open(const std::filesystem::path& file);
    ~WebPAnimationReader();
    WebPAnimationReader(const WebPAnimationReader&) = delete;
    WebPAnimationReader& operator=(const WebPAnimationReader&) = delete;

    int width() const;
    int height() const;
    int frameCount() const;

    // Decodes the next frame, after the last one the first again. False when it cannot be
    // decoded.
    bool next();
    // The canvas after the last `next()`: B, G, R, A bytes with premultiplied alpha, rows
    // `width() * 4` bytes apart; null before the first `next()`.
    const std::uint8_t* pixels() const;
    // The index of the frame on the canvas and how long it is shown, in milliseconds.
    int frameIndex() const;
    int frameDuration() const;

private:
    struct State;
    explicit WebPAnimationReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tamso
