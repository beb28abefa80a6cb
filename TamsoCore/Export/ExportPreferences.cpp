/*
 * Keeps the user's export settings as one JSON object in QSettings and derives the engine's
 * ExportIntent from them. The constructor accepts the stored object only when decodeValues finds
 * all seven members with the right JSON types. Otherwise it keeps the defaults, and can take only
 * the format from the legacy string key. Every setter goes through update, which skips unchanged
 * values and then emits changed, rewrites the whole object with store and runs the didChange hook,
 * in that order.
 */
#include "TamsoCore/Export/ExportPreferences.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tamso {
namespace {

using Json = nlohmann::json;

constexpr const char* settingsKey = "exportSettings";
// The older key is read only when the JSON value is missing or unreadable, and it is never
// written.
constexpr const char* legacyFormatKey = "exportFormat";

// Only the four scaled choices reach this, because output returns early for compact and original,
// so their 1 is never used.
double resolutionFactor(ExportResolutionChoice choice) {
    switch (choice) {
    case ExportResolutionChoice::half: return 0.5;
    case ExportResolutionChoice::standard: return 1;
    case ExportResolutionChoice::oneAndHalf: return 1.5;
    case ExportResolutionChoice::retina: return 2;
    case ExportResolutionChoice::compact:
    case ExportResolutionChoice::original: break;
    }
    return 1;
}

// The settings store holds bytes under the key; anything else there counts as nothing.
std::optional<QByteArray> storedData(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(key);
    // A string or number stored under the key is rejected rather than converted.
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

std::optional<QString> storedString(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// Looks up a string member and maps it with the enum's own parser. A missing member, a non-string,
// or text the parser rejects all give none.
template <typename Enum>
std::optional<Enum> enumMember(const Json& object, const char* key,
                               std::optional<Enum> (*fromRaw)(std::string_view)) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return fromRaw(it->get_ref<const std::string&>());
}

std::optional<bool> boolMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<double> numberMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    // Integers count too: is_number accepts 1 as well as 0.8, and get<double> widens it.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

std::optional<ExportResolutionChoice> ExportResolutionChoice::fromRawValue(std::string_view raw) {
    // Matching is exact, so "Compact" or " compact" gives none.
    for (ExportResolutionChoice choice : allCases)
        if (choice.rawValue() == raw) return choice;
    return std::nullopt;
}

std::string_view ExportResolutionChoice::rawValue() const {
    switch (value_) {
    case compact: return "compact";
    case half: return "half";
    case standard: return "standard";
    case oneAndHalf: return "oneAndHalf";
    case retina: return "retina";
    case original: return "original";
    }
    return {};
}

std::string_view ExportResolutionChoice::title() const {
    switch (value_) {
    case compact: return "800 pixels wide";
    case half: return "0.5×";
    case standard: return "Standard 1×";
    case oneAndHalf: return "1.5×";
    case retina: return "Retina 2×";
    case original: return "Original";
    }
    return {};
}

ExportResolution ExportResolutionChoice::output(const Recording& recording) const {
    if (value_ == compact) return ExportResolution::width(800);
    if (value_ == original) return ExportResolution::original();
    const double width = recording.events.captureRect.width() * resolutionFactor(*this);
    // 2^63 is the first double beyond the largest signed 64-bit integer.
    constexpr double limit = 9223372036854775808.0;
    // A NaN or infinite width, or one the int64 conversion could not hold, falls back to the
    // original size.
    if (!std::isfinite(width) || width >= limit || width < -limit) return ExportResolution::original();
    // The cast truncates. For example, a 1001-point capture at half gives 500.5 and exports 500
    // pixels wide.
    return ExportResolution::width(static_cast<std::int64_t>(width));
}

ExportPreferences::ExportPreferences(std::shared_ptr<QSettings> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
    if (!defaults_) return;
    const std::optional<QByteArray> data = storedData(*defaults_, settingsKey);
    if (const std::optional<Values> stored = data ? decodeValues(*data) : std::nullopt) {
        values_ = *stored;
        return;
    }
    // Only the format comes from the legacy key; the other six settings keep their defaults, and
    // nothing is written back until a setter changes a value.
    if (const std::optional<QString> legacy = storedString(*defaults_, legacyFormatKey))
        if (const auto format = exportFormatFromRawValue(legacy->toStdString())) values_.format = *format;
}

std::optional<ExportPreferences::Values> ExportPreferences::decodeValues(const QByteArray& data) {
    // Parsing runs without exceptions, so malformed bytes give a discarded value. That value is
    // not an object and so yields none.
    const Json json = Json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto format = enumMember<ExportFormat>(json, "format", exportFormatFromRawValue);
    const auto resolution = enumMember<Resolution>(json, "resolution", Resolution::fromRawValue);
    const auto quality = numberMember(json, "quality");
    const auto cursor = enumMember<CursorTreatment>(json, "cursor", cursorTreatmentFromRawValue);
    const auto autoZoom = boolMember(json, "autoZoom");
    const auto clickRipples = boolMember(json, "clickRipples");
    const auto automaticallyGenerate = boolMember(json, "automaticallyGenerate");
    // Decoding is all or nothing: one missing or mistyped member, such as quality stored as "0.8",
    // discards the whole object.
    if (!format || !resolution || !quality || !cursor || !autoZoom || !clickRipples || !automaticallyGenerate)
        return std::nullopt;
    return Values{*format, *resolution, *quality, *cursor, *autoZoom, *clickRipples, *automaticallyGenerate};
}

void ExportPreferences::setFormat(ExportFormat format) { update(&Values::format, format); }
void ExportPreferences::setResolution(Resolution resolution) { update(&Values::resolution, resolution); }
void ExportPreferences::setCursor(CursorTreatment cursor) { update(&Values::cursor, cursor); }
void ExportPreferences::setAutoZoom(bool autoZoom) { update(&Values::autoZoom, autoZoom); }
void ExportPreferences::setClickRipples(bool clickRipples) { update(&Values::clickRipples, clickRipples); }
void ExportPreferences::setAutomaticallyGenerate(bool automaticallyGenerate) {
    update(&Values::automaticallyGenerate, automaticallyGenerate);
}

void ExportPreferences::setQuality(double quality) {
    // For example, NaN becomes 0.5, 1.7 becomes 1 and -0.2 becomes 0. Setting 1.7 while the
    // quality is already 1 therefore changes nothing.
    if (!std::isfinite(quality)) quality = 0.5;
    update(&Values::quality, std::clamp(quality, 0.0, 1.0));
}

template <typename T>
void ExportPreferences::update(T Values::*field, T value) {
    // An equal value returns before any signal, store write or hook, so a listener that sets the
    // same value again stops here.
    if (values_.*field == value) return;
    values_.*field = value;
    // Listeners of changed see the new value before it is stored; the hook runs last, once the
    // store holds it.
    emit changed();
    store();
    // A copy, so that a hook that replaces itself is not destroyed while it runs.
    if (const std::function<void()> hook = didChange_) hook();
}

void ExportPreferences::store() const {
    if (!defaults_) return;
    Json json = Json::object();
    json["format"] = values_.format;
    json["resolution"] = std::string(values_.resolution.rawValue());
    json["quality"] = values_.quality;
    json["cursor"] = values_.cursor;
    json["autoZoom"] = values_.autoZoom;
    json["clickRipples"] = values_.clickRipples;
    json["automaticallyGenerate"] = values_.automaticallyGenerate;
    // The value is written as bytes, not as a string, because storedData rejects anything but a
    // QByteArray on load.
    const std::string encoded = json.dump();
    defaults_->setValue(settingsKey, QByteArray(encoded.data(), qsizetype(encoded.size())));
}

// automaticallyGenerate stays out of the intent, so toggling it leaves intent comparisons equal.
ExportIntent ExportPreferences::intent(const Recording& recording) const {
    // ExportIntent itself limits the quality to 0…1 and turns NaN into 0.
    return ExportIntent(values_.format, values_.quality, values_.autoZoom, values_.cursor,
                        values_.resolution.output(recording), values_.clickRipples);
}

}  // namespace tamso
