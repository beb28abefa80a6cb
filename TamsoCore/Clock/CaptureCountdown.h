#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tamso {

// How many seconds to count down before a recording starts.
class CaptureCountdown {
public:
    enum Value : int { off = 0, three = 3, five = 5, ten = 10 };

    static const std::array<CaptureCountdown, 4> allCases;

    constexpr CaptureCountdown(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The choice for a number of seconds; none for any number but 0, 3, 5 and 10.
    static std::optional<CaptureCountdown> fromRawValue(int seconds);

    constexpr int rawValue() const { return value_; }
    constexpr int id() const { return value_; }
    // "None" for off, else the seconds and " seconds".
    std::string label() const;

private:
    Value value_;
};

inline constexpr std::array<CaptureCountdown, 4> CaptureCountdown::allCases{
    CaptureCountdown::off, CaptureCountdown::three, CaptureCountdown::five, CaptureCountdown::ten};

}  // namespace tamso

template <>
struct std::hash<tamso::CaptureCountdown> {
    std::size_t operator()(tamso::CaptureCountdown countdown) const noexcept {
        return std::hash<int>{}(countdown.rawValue());
    }
};
