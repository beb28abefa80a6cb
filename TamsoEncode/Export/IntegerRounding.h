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

// Output dimensions are even (the video encoders need it) and at least 2.
inline std::int64_t evenDimension(std::int64_t value) {
    if (value < 3) return 2;
    return value - value % 2;
}

}  // namespace tamso
