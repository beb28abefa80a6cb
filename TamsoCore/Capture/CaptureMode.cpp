/*
 * Maps each capture mode to its raw name, its caption and its symbol name. Parsing tries every
 * mode in allCases and compares raw names exactly.
 */
#include "TamsoCore/Capture/CaptureMode.h"

namespace tamso {

std::optional<CaptureMode> CaptureMode::fromRawValue(std::string_view raw) {
    for (CaptureMode mode : allCases)
        if (mode.rawValue() == raw) return mode;
    return std::nullopt;
}

std::string_view CaptureMode::rawValue() const {
    switch (value_) {
    case display: return "display";
    case window: return "window";
    case area: return "area";
    }
    // Reached only when value_ holds none of the three enumerators; the result is then an empty
    // view.
    return {};
}

std::string_view CaptureMode::title() const {
    switch (value_) {
    case display: return "Display";
    case window: return "Window";
    case area: return "Area";
    }
    return {};
}

std::string_view CaptureMode::systemImage() const {
    switch (value_) {
    case display: return "macwindow.on.rectangle";
    case window: return "macwindow";
    case area: return "rectangle.dashed";
    }
    return {};
}

}  // namespace tamso
