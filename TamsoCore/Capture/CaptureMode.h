#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tamso {

// The ways to pick what to record, in the order the mode buttons show them.
class CaptureMode {
public:
    enum Value : std::uint8_t { display, window, area };

    static const std::array<CaptureMode, 3> allCases;

    constexpr CaptureMode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The mode named exactly (case-sensitively) by `raw`; none for any other text.
    static std::optional<CaptureMode> fromRawValue(std::string_view raw);

    // "display", "window" or "area": also the encoded form and the identity.
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The mode button's caption.
    std::string_view title() const;
    // The symbol image of the mode button.
    std::string_view systemImage() const;

private:
    Value value_;
};

inline constexpr std::array<CaptureMode, 3> CaptureMode::allCases{CaptureMode::display, CaptureMode::window,
                                                                   CaptureMode::area};

}  // namespace tamso

template <>
struct std::hash<tamso::CaptureMode> {
    std::size_t operator()(tamso::CaptureMode mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};
