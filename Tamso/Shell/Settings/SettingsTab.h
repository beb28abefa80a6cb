#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tamso {

// The tabs of the settings window, in toolbar order.
class SettingsTab {
public:
    // `export` is a C++ keyword, hence the trailing underscore.
    enum Value { general, export_ };

    static const std::array<SettingsTab, 2> allCases;

    constexpr SettingsTab(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The tab named exactly by `raw` ("general" or "export"); none for any other text.
    static std::optional<SettingsTab> fromRawValue(std::string_view raw);

    std::string_view rawValue() const;
    // The tab's position in the toolbar.
    constexpr int index() const { return value_ == general ? 0 : 1; }
    // "General" or "Export".
    std::string_view label() const;
    // The symbol drawn on the tab's toolbar button.
    std::string_view symbol() const;

private:
    Value value_;
};

inline constexpr std::array<SettingsTab, 2> SettingsTab::allCases{SettingsTab::general, SettingsTab::export_};

}  // namespace tamso
