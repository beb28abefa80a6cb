#pragma once

#include "TamsoEncode/Recording/RecordingEvents.h"
#include "TamsoEncode/Support/Geometry.h"
#include "TamsoEncode/Support/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamso {

// Marks every click inside the captured area with a short expanding double ring: white with a
// darker rim on both sides, growing from 8 to 30 capture points and fading out over 0.55 s.
class ClickRippleEffect {
public:
    // How long a click's ring is drawn, in seconds.
    static constexpr double rippleDuration = 0.55;

    // One ring of one frame, in output pixels with the origin at the frame's top left.
    struct Ring {
        Point center;
        double radius;
        double innerWidth;  // the white stroke
        double outerWidth;  // the dark stroke beneath it, wider on both sides
        double opacity;     // 1 at the click, fading to 0

        friend bool operator==(const Ring&, const Ring&) = default;
    };

    // Keeps the clicks inside the capture rectangle (its left and top edges included, its right
    // and bottom edges not), with times counted from the first movie frame and capture-local
    // locations. The button does not change the drawing.
    explicit ClickRippleEffect(const RecordingEvents& events);

    const std::vector<RecordingEvents::Click>& clicks() const { return clicks_; }

    // The rings of the clicks active at `time`, in click order, for an output frame of
    // `outputSize` pixels showing `viewport` (capture-local points).
    std::vector<Ring> rings(double time, const Rect& viewport, Size outputSize) const;

    // Composites the active rings over an output frame showing `viewport`: 8-bit premultiplied
    // BGRA, top-left origin, rows `bytesPerRow` apart. Later clicks lie over earlier ones; rings
    // beyond the frame's edges are cut off. Throws std::invalid_argument when the rows are not
    // 4-byte aligned or shorter than the width.
    void apply(std::uint8_t* bytes, int width, int height, std::size_t bytesPerRow, double time,
               const Rect& viewport) const;
    void apply(BGRAImage& frame, double time, const Rect& viewport) const;

private:
    std::vector<RecordingEvents::Click> clicks_;
};

}  // namespace tamso
