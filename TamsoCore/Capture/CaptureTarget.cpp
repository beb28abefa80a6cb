/*
 * Converts capture targets to and from JSON with nlohmann::json. Decoding walks down the document
 * through small readers that each receive the key path so far and extend it before going deeper.
 * As a result, every CaptureTargetDecodingError names the exact key or array index that failed,
 * along with its case and a description. A kind is an object with exactly one case key. Encoding
 * writes that same shape and throws CaptureTargetEncodingError for non-finite rectangle numbers.
 */
#include "TamsoCore/Capture/CaptureTarget.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace tamso {
namespace {

using Json = nlohmann::json;
using Path = std::vector<std::string>;
using Failure = CaptureTargetDecodingError::Case;

// The case keys a kind object may hold; kindFromJSON requires exactly one of them.
constexpr std::array<const char*, 3> kindKeys{"display", "window", "area"};

// Takes the path by value, so each reader extends its own copy and the caller's path stays
// unchanged.
Path appending(Path path, std::string key) {
    path.push_back(std::move(key));
    return path;
}

std::string typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "a dictionary";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}

[[noreturn]] void typeMismatch(const Path& path, const std::string& expected, const Json& found) {
    throw CaptureTargetDecodingError(Failure::typeMismatch, path,
                                     "Expected to decode " + expected + " but found " + typeName(found) + " instead.");
}

const Json& objectAt(const Json& value, const Path& path) {
    if (!value.is_object()) typeMismatch(path, "Dictionary<String, Any>", value);
    return value;
}

// The value under `key`, present and not null.
const Json& member(const Json& object, const char* key, const Path& path, const char* expected) {
    const auto it = object.find(key);
    // A missing key is reported at the parent's path, since the key itself was never reached; a
    // null value is reported at the key's own path.
    if (it == object.end())
        throw CaptureTargetDecodingError(Failure::keyNotFound, path,
                                         std::string("No value associated with key \"") + key + "\".");
    if (it->is_null())
        throw CaptureTargetDecodingError(Failure::valueNotFound, appending(path, key),
                                         std::string("Expected ") + expected + " value but found null instead.");
    return *it;
}

std::uint32_t unsigned32(const Json& value, const Path& path) {
    if (!value.is_number()) typeMismatch(path, "UInt32", value);
    // The upper bound as a double, for the signed and floating-point comparisons; 4294967295 is
    // exact in a double.
    constexpr double largest = std::numeric_limits<std::uint32_t>::max();
    bool fits = false;
    // Each JSON number representation is checked in its own type, and floats must also be whole.
    // So 3 and 3.0 fit, but 3.5, -1 and 4294967296 throw dataCorrupted.
    if (value.is_number_unsigned()) fits = value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    else if (value.is_number_integer()) fits = value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= largest;
    else {
        const double number = value.get<double>();
        fits = number >= 0 && number <= largest && std::trunc(number) == number;
    }
    if (!fits)
        throw CaptureTargetDecodingError(Failure::dataCorrupted, path,
                                         "Parsed JSON number <" + value.dump() + "> does not fit in UInt32.");
    // A float was checked to be whole and in range, so the cast is exact; integers convert
    // directly.
    return value.is_number_float() ? static_cast<std::uint32_t>(value.get<double>()) : value.get<std::uint32_t>();
}

double number(const Json& value, const Path& path) {
    if (!value.is_number()) typeMismatch(path, "Double", value);
    return value.get<double>();
}

// Element `index` of an unkeyed container, read in order: missing or null elements are absent.
const Json& element(const Json& array, std::size_t index, const Path& path, const char* expected) {
    // The path names the element "Index 0", "Index 1" and so on. It is built before the checks so
    // both failures point at the element.
    const Path elementPath = appending(path, "Index " + std::to_string(index));
    if (index >= array.size())
        throw CaptureTargetDecodingError(Failure::valueNotFound, elementPath, "Unkeyed container is at end.");
    if (array[index].is_null())
        throw CaptureTargetDecodingError(Failure::valueNotFound, elementPath,
                                         std::string("Expected ") + expected + " value but found null instead.");
    return array[index];
}

// [a, b] read as the first two elements of an array, as a point or a size is read.
std::array<double, 2> pair(const Json& value, const Path& path) {
    if (!value.is_array()) typeMismatch(path, "Array<Any>", value);
    // Only the first two elements are read, so [1, 2, 3] reads as (1, 2) and extra elements are
    // ignored.
    return {number(element(value, 0, path, "Double"), appending(path, "Index 0")),
            number(element(value, 1, path, "Double"), appending(path, "Index 1"))};
}

Rect rectAt(const Json& value, const Path& path) {
    if (!value.is_array()) typeMismatch(path, "Array<Any>", value);
    // The rect is [[x, y], [width, height]]: [[10, 20], [300, 200]] gives origin (10, 20) and size
    // 300 by 200.
    const auto origin = pair(element(value, 0, path, "CGPoint"), appending(path, "Index 0"));
    const auto size = pair(element(value, 1, path, "CGSize"), appending(path, "Index 1"));
    return Rect(origin[0], origin[1], size[0], size[1]);
}

// Encoding refuses NaN and infinities, which have no JSON literal.
double finite(double value) {
    if (!std::isfinite(value)) throw CaptureTargetEncodingError("Unable to encode a non-finite number in JSON.");
    return value;
}

CaptureTarget::Kind kindFromJSON(const Json& json, const Path& path) {
    objectAt(json, path);
    int present = 0;
    // Counts only the three case keys, so other keys are ignored. Zero case keys, or two such as
    // display and window together, fail.
    for (const char* key : kindKeys) present += json.contains(key) ? 1 : 0;
    if (present != 1)
        throw CaptureTargetDecodingError(Failure::typeMismatch, path, "Invalid number of keys found, expected one.");

    // An area holds named members display and rect, while display and window hold their identifier
    // under "_0".
    if (json.contains("area")) {
        const Path areaPath = appending(path, "area");
        const Json& area = objectAt(json["area"], areaPath);
        const std::uint32_t display =
            unsigned32(member(area, "display", areaPath, "UInt32"), appending(areaPath, "display"));
        const Rect rect = rectAt(member(area, "rect", areaPath, "CGRect"), appending(areaPath, "rect"));
        return CaptureTarget::Kind::area(display, rect);
    }
    // Exactly one case key is present at this point, so a missing display means window.
    const char* key = json.contains("display") ? "display" : "window";
    const Path casePath = appending(path, key);
    const Json& payload = objectAt(json[key], casePath);
    const std::uint32_t identifier = unsigned32(member(payload, "_0", casePath, "UInt32"), appending(casePath, "_0"));
    return json.contains("display") ? CaptureTarget::Kind::display(identifier) : CaptureTarget::Kind::window(identifier);
}

// Missing and null values share one message; type mismatches and corrupt data fall through to the
// format message.
std::string localizedDescription(Failure kind) {
    switch (kind) {
    case Failure::keyNotFound:
    case Failure::valueNotFound: return "The data couldn’t be read because it is missing.";
    case Failure::typeMismatch:
    case Failure::dataCorrupted: break;
    }
    return "The data couldn’t be read because it isn’t in the correct format.";
}

// Compares minX, minY, width and height rather than the stored origin and size. Any NaN component
// makes the result false, since NaN never equals itself.
bool sameRegion(const Rect& a, const Rect& b) {
    return a.minX() == b.minX() && a.minY() == b.minY() && a.width() == b.width() && a.height() == b.height();
}

}  // namespace

bool operator==(const CaptureTarget::Kind& a, const CaptureTarget::Kind& b) {
    // The identifier is compared for every case. Only areas also compare rectangles; display and
    // window kinds store an empty one.
    if (a.kind_ != b.kind_ || a.identifier_ != b.identifier_) return false;
    return a.kind_ != CaptureTarget::Kind::Case::area || sameRegion(a.rect_, b.rect_);
}

CaptureMode CaptureTarget::mode() const {
    switch (kind.kind()) {
    case Kind::Case::display: return CaptureMode::display;
    case Kind::Case::window: return CaptureMode::window;
    case Kind::Case::area: break;
    }
    return CaptureMode::area;
}

Json toJSON(const CaptureTarget::Kind& kind) {
    switch (kind.kind()) {
    // Display and window wrap the identifier in {"_0": id}, so window 42 encodes as {"window":
    // {"_0": 42}}.
    case CaptureTarget::Kind::Case::display: return {{"display", {{"_0", kind.identifier()}}}};
    case CaptureTarget::Kind::Case::window: return {{"window", {{"_0", kind.identifier()}}}};
    case CaptureTarget::Kind::Case::area: break;
    }
    const Rect& rect = kind.rect();
    Json area = Json::object();
    area["display"] = kind.identifier();
    // Each component is checked before it is written, so a NaN width throws and nothing is
    // returned.
    area["rect"] = Json::array({Json::array({finite(rect.origin.x), finite(rect.origin.y)}),
                                Json::array({finite(rect.size.width), finite(rect.size.height)})});
    return {{"area", std::move(area)}};
}

CaptureTarget::Kind captureTargetKindFromJSON(const Json& json) { return kindFromJSON(json, {}); }

Json CaptureTarget::toJSON() const {
    Json json = Json::object();
    json["kind"] = tamso::toJSON(kind);
    json["name"] = name;
    return json;
}

std::string CaptureTarget::encoded() const { return toJSON().dump(); }

CaptureTarget CaptureTarget::fromJSON(const Json& json) {
    objectAt(json, {});
    // The kind's errors are reported below "kind", for example at {"kind", "window", "_0"}.
    Kind kind = kindFromJSON(member(json, "kind", {}, "Kind"), {"kind"});
    const Json& name = member(json, "name", {}, "String");
    // member has already rejected missing and null names; any other non-string value is a type
    // mismatch at {"name"}.
    if (!name.is_string()) typeMismatch({"name"}, "String", name);
    return CaptureTarget{std::move(kind), name.get<std::string>()};
}

CaptureTarget CaptureTarget::decode(std::string_view json) {
    // Parses without exceptions (the third argument is false), so malformed text becomes a
    // discarded value, reported as dataCorrupted at the empty path.
    const Json parsed = Json::parse(json, nullptr, false);
    if (parsed.is_discarded())
        throw CaptureTargetDecodingError(Failure::dataCorrupted, {}, "The given data was not valid JSON.");
    return fromJSON(parsed);
}

// what() joins the case's general message with the specific description in parentheses.
CaptureTargetDecodingError::CaptureTargetDecodingError(Case kind, std::vector<std::string> codingPath,
                                                       std::string debugDescription)
    : std::runtime_error(localizedDescription(kind) + " (" + debugDescription + ")"),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

}  // namespace tamso
