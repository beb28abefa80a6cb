#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamso::x11 {

// The settings a desktop's XSETTINGS manager publishes (Net/ThemeName, Xft/DPI, Gtk/FontName …):
// the owner of the selection _XSETTINGS_S<screen> keeps them in the property _XSETTINGS_SETTINGS
// of its window and rewrites it on every change. Colours are left out.
struct XSettings {
    std::map<std::string, std::string> strings;
    std::map<std::string, std::int32_t> integers;

    friend bool operator==(const XSettings&, const XSettings&) = default;
};

// The settings in the contents of _XSETTINGS_SETTINGS, in the byte order its first byte names;
// none when the contents are cut short or of an unknown kind.
std::optional<XSettings> parseXSettings(std::string_view contents);

}  // namespace tamso::x11
