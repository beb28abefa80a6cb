#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tamso {

// A truncating conversion to a 64-bit integer that saturates at the limits and maps NaN to 0,
// so sizes and counts from unexpected inputs never become undefined behaviour.
inline std::int64_t truncatedInteger(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The longest side of an export: within every format's limit (WebP's is 16383) and what image
// tools open by default, so even a capture of an extreme shape exports a readable file (such a
// shape is squeezed along its long side).
inline constexpr std::int64_t largestOutputSide = 16000;

// Output dimensions are even (the video encoders need it), at least 2 and at most the largest
// side.
inline std::int64_t evenDimension(std::int64_t value) {
    if (value < 3) return 2;
    if (value > largestOutputSide) return largestOutputSide;
    return value - value % 2;
}

}  // namespace tamso
