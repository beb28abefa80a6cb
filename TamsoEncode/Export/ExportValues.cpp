/*
 * Maps the export enums to and from their raw strings and JSON, gives each cursor treatment its
 * pointer scale, computes a resolution's pixel size and clamps an intent's quality. One generic
 * lookup over each enum's all-cases array serves both the optional parsers and the throwing JSON
 * decoders.
 */
#include "TamsoEncode/Export/ExportValues.h"

#include "TamsoEncode/Export/IntegerRounding.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace tamso {
namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> fromRawValue(const std::array<Enum, N>& cases, std::string_view raw) {
    // A linear search in array order: the first match wins, and an unknown string gives nullopt.
    for (Enum value : cases)
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

template <typename Enum, std::size_t N>
Enum decodeRawValue(const nlohmann::json& json, const std::array<Enum, N>& cases, const char* typeName) {
    // A non-string value and an unknown string both throw type_error 302; for an unknown string
    // the message also quotes the value.
    if (!json.is_string())
        throw nlohmann::json::type_error::create(302, std::string("Expected a string for ") + typeName, &json);
    const auto& raw = json.get_ref<const std::string&>();
    if (const auto value = fromRawValue(cases, raw)) return *value;
    throw nlohmann::json::type_error::create(
        302, std::string("Cannot initialize ") + typeName + " from invalid String value " + raw, &json);
}

}  // namespace

std::string_view rawValue(ExportFormat format) {
    switch (format) {
    case ExportFormat::gif: return "gif";
    case ExportFormat::mp4: return "mp4";
    case ExportFormat::webp: return "webp";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it then
    // falls back to the first case.
    return "gif";
}

std::optional<ExportFormat> exportFormatFromRawValue(std::string_view raw) { return fromRawValue(allExportFormats, raw); }

// The extension is the raw value, so an mp4 export ends in ".mp4".
std::string_view fileExtension(ExportFormat format) { return rawValue(format); }

void to_json(nlohmann::json& json, ExportFormat format) { json = std::string(rawValue(format)); }

void from_json(const nlohmann::json& json, ExportFormat& format) {
    format = decodeRawValue(json, allExportFormats, "ExportFormat");
}

std::string_view rawValue(CursorTreatment treatment) {
    switch (treatment) {
    case CursorTreatment::actual: return "actual";
    case CursorTreatment::large: return "large";
    case CursorTreatment::huge: return "huge";
    }
    // Like the format's fallback: an out-of-range value reads as actual.
    return "actual";
}

std::optional<CursorTreatment> cursorTreatmentFromRawValue(std::string_view raw) {
    return fromRawValue(allCursorTreatments, raw);
}

double pointerScale(CursorTreatment treatment) {
    switch (treatment) {
    case CursorTreatment::actual: return 1.0;
    case CursorTreatment::large: return 1.5;
    case CursorTreatment::huge: return 2.0;
    }
    // An out-of-range value draws the pointer at its own size.
    return 1.0;
}

void to_json(nlohmann::json& json, CursorTreatment treatment) { json = std::string(rawValue(treatment)); }

void from_json(const nlohmann::json& json, CursorTreatment& treatment) {
    treatment = decodeRawValue(json, allCursorTreatments, "CursorTreatment");
}

Size ExportResolution::pixelSize(Size source) const {
    const std::int64_t sourceWidth = truncatedInteger(source.width);
    // E.g. requesting 800 of a 1281-wide source keeps 800, while requesting 2000 takes 1281, which
    // evenDimension makes 1280.
    const std::int64_t candidate = kind_ == Case::original ? sourceWidth : std::min(requestedWidth_, sourceWidth);
    const std::int64_t width = evenDimension(candidate);
    // The height follows the chosen even width, and max(width, 1) keeps the divisor at 1 or more;
    // e.g. 1280 of a 1281×721 source gives 720.44, so 720.
    const std::int64_t height =
        evenDimension(truncatedInteger(source.height * static_cast<double>(width) / std::max(source.width, 1.0)));
    return {static_cast<double>(width), static_cast<double>(height)};
}

ExportIntent::ExportIntent(ExportFormat format, double quality, bool autoZoom, CursorTreatment cursor,
                           std::optional<ExportResolution> resolution, bool clickRipples)
    : format_(format),
      quality_(std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 1.0)),
      autoZoom_(autoZoom),
      cursor_(cursor),
      resolution_(resolution),
      clickRipples_(clickRipples) {}

}  // namespace tamso

std::size_t std::hash<tamso::ExportResolution>::operator()(const tamso::ExportResolution& resolution) const noexcept {
    const std::size_t kind = std::hash<int>{}(static_cast<int>(resolution.kind()));
    // Mixes the width's hash with shifted copies of the kind's hash; both inputs are the fields
    // operator== compares, so equal resolutions hash equal.
    return kind ^ (std::hash<std::int64_t>{}(resolution.requestedWidth()) + 0x9e3779b97f4a7c15ULL + (kind << 6) + (kind >> 2));
}
