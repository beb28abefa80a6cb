/*
 * Maps each settings tab to its stored name, visible label and toolbar symbol; any value other
 * than general takes the export strings.
 */
#include "Tamso/Shell/Settings/SettingsTab.h"

namespace tamso {

std::optional<SettingsTab> SettingsTab::fromRawValue(std::string_view raw) {
    for (SettingsTab tab : allCases)
        if (tab.rawValue() == raw) return tab;
    return std::nullopt;
}

std::string_view SettingsTab::rawValue() const { return value_ == general ? "general" : "export"; }

std::string_view SettingsTab::label() const { return value_ == general ? "General" : "Export"; }

std::string_view SettingsTab::symbol() const { return value_ == general ? "gearshape" : "square.and.arrow.up"; }

}  // namespace tamso
