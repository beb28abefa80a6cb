/*
 * Converts the interaction stream to and from its JSON form and answers questions about it over
 * time. Encoding writes the top-level keys by hand, and every double passes through finite on the
 * way. Decoding runs the parser with ElementDecoder as its callback, which decodes each click and
 * sample as it completes. fromDocument then checks the remaining keys in a fixed order and takes
 * over the decoded lists. Each rejected value becomes an EventsDecodingError that names its path.
 */
#include "TamsoEncode/Recording/RecordingEvents.h"

#include "TamsoEncode/Support/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <istream>
#include <nlohmann/json.hpp>

namespace tamso {
namespace {

using Json = nlohmann::json;  // std::map objects: keys come out sorted at every level

double finite(double value) {
    // JSON has no form for NaN or infinity, so such a value stops encoding here.
    if (!std::isfinite(value)) throw EventsEncodingError("Unable to encode a non-finite number in JSON.");
    return value;
}

Json encodePoint(Point p) { return Json::array({finite(p.x), finite(p.y)}); }

// A value from the file as it may appear in a message: on one line, control characters
// escaped, and cut to a few dozen characters.
std::string quotedValue(std::string_view value) {
    constexpr std::size_t longest = 40;
    std::string text = "\"";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes count towards
        // `longest`. The cut therefore falls between whole characters and never splits one.
        const bool continuation = (c & 0xC0) == 0x80;
        // Reached at the lead byte of the 41st character, where an ellipsis replaces the rest; a
        // value of exactly 40 characters ends the loop without one.
        if (!continuation && shown == longest) {
            text += "\u2026";
            break;
        }
        if (!continuation) ++shown;
        if (c == '\n') text += "\\n";
        else if (c == '\t') text += "\\t";
        else if (c == '"' || c == '\\') (text += '\\') += static_cast<char>(c);
        else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

// Where a syntax error lies: line and column (1-based) of the byte at `offset`.
std::string position(std::string_view json, std::size_t offset) {
    offset = std::min(offset, json.size());
    const std::string_view before = json.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lastBreak = before.rfind('\n');
    const std::size_t column = lastBreak == std::string_view::npos ? offset + 1 : offset - lastBreak;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Decoding helpers: each names the path of the value it rejects.
const Json& member(const Json& object, const char* key, const std::string& path) {
    // Absent and null are both reported as missing, but in different words, so the message tells
    // which case it was.
    const auto it = object.find(key);
    if (it == object.end())
        throw EventsDecodingError("The data couldn’t be read because it is missing. (No value for key \"" +
                                  std::string(key) + "\" at " + path + ".)");
    if (it->is_null())
        throw EventsDecodingError("The data couldn’t be read because it is missing. (The value for key \"" +
                                  std::string(key) + "\" at " + path + " is null.)");
    return *it;
}

[[noreturn]] void wrongType(const std::string& path, const char* expected) {
    throw EventsDecodingError("The data couldn’t be read because it isn’t in the correct format. (Expected " +
                              std::string(expected) + " at " + path + ".)");
}

const Json& object(const Json& value, const std::string& path) {
    if (!value.is_object()) wrongType(path, "an object");
    return value;
}

double number(const Json& value, const std::string& path) {
    if (!value.is_number()) wrongType(path, "a number");
    return value.get<double>();
}

Point point(const Json& value, const std::string& path) {
    // Exactly two elements are required. A bad element is reported at its own path, ending in [0]
    // or [1].
    if (!value.is_array() || value.size() != 2) wrongType(path, "an array of two numbers");
    return {number(value[0], path + "[0]"), number(value[1], path + "[1]")};
}

const Json& array(const Json& value, const std::string& path) {
    if (!value.is_array()) wrongType(path, "an array");
    return value;
}

RecordingEvents::Click decodeClick(const Json& value, const std::string& path) {
    object(value, path);
    RecordingEvents::Click click;
    click.time = number(member(value, "time", path), path + ".time");
    click.location = point(member(value, "location", path), path + ".location");
    const Json& button = member(value, "button", path);
    if (!button.is_string()) wrongType(path + ".button", "a string");
    const auto parsed = buttonFromRawValue(button.get_ref<const std::string&>());
    // An unknown button name is quoted through quotedValue, so a long or multi-line string still
    // gives a readable message.
    if (!parsed)
        throw EventsDecodingError("The data couldn’t be read because it isn’t in the correct format. (Cannot initialize Button from invalid String value " +
                                  quotedValue(button.get_ref<const std::string&>()) + " at " + path + ".button.)");
    click.button = *parsed;
    return click;
}

RecordingEvents::CursorSample decodeSample(const Json& value, const std::string& path) {
    object(value, path);
    return {number(member(value, "time", path), path + ".time"),
            point(member(value, "location", path), path + ".location")};
}

}  // namespace

std::string_view rawValue(RecordingEvents::Click::Button button) {
    switch (button) {
    case RecordingEvents::Click::Button::left: return "left";
    case RecordingEvents::Click::Button::right: return "right";
    case RecordingEvents::Click::Button::other: return "other";
    }
    return "other";
}

std::optional<RecordingEvents::Click::Button> buttonFromRawValue(std::string_view raw) {
    using Button = RecordingEvents::Click::Button;
    if (raw == "left") return Button::left;
    if (raw == "right") return Button::right;
    if (raw == "other") return Button::other;
    return std::nullopt;
}

RecordingEvents RecordingEvents::normalized() const {
    RecordingEvents copy = *this;
    // Example: with firstFrameTime 100, a click at 101.5 becomes 1.5 and a stopTime of 130 becomes
    // 30.
    for (auto& click : copy.clicks) click.time -= firstFrameTime;
    for (auto& sample : copy.cursorSamples) sample.time -= firstFrameTime;
    copy.stopTime = stopTime - firstFrameTime;
    copy.firstFrameTime = 0;
    return copy;
}

double RecordingEvents::movieEndTime(double movieDuration) const {
    // A duration below 1/60 second, zero included, counts as 1/60.
    return firstFrameTime + std::max(movieDuration, 1.0 / 60);
}

void RecordingEvents::endAt(double time) {
    stopTime = time;
    // Only strictly later entries are dropped; a click or sample at exactly `time` stays.
    std::erase_if(clicks, [time](const Click& click) { return click.time > time; });
    std::erase_if(cursorSamples, [time](const CursorSample& sample) { return sample.time > time; });
}

std::optional<Point> RecordingEvents::cursorLocation(double time) const {
    const auto& s = cursorSamples;
    if (s.empty()) return std::nullopt;
    // Before the first sample or after the last one, the nearest end is held and nothing is
    // extrapolated.
    if (time <= s.front().time) return s.front().location;
    if (time >= s.back().time) return s.back().location;

    // Binary search that keeps s[lo].time <= time < s[hi].time, which the two checks above
    // establish. It assumes the samples are ordered by time and stops when lo and hi are adjacent.
    std::size_t lo = 0;
    std::size_t hi = s.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (time >= s[mid].time) lo = mid;
        else hi = mid;
    }
    const double span = s[hi].time - s[lo].time;
    // A span that is not positive, NaN included, cannot be divided by, so lo's location is
    // returned.
    if (!(span > 0)) return s[lo].location;
    // Example: samples (0,0) at 1 s and (10,20) at 3 s give f = 0.5 at 2 s, so the result is
    // (5,10).
    const double f = (time - s[lo].time) / span;
    return Point{s[lo].location.x + f * (s[hi].location.x - s[lo].location.x),
                 s[lo].location.y + f * (s[hi].location.y - s[lo].location.y)};
}

std::string RecordingEvents::encoded() const {
    // Written as the document's dump would write it (compact, keys sorted at every level), one
    // element at a time: a document of a long recording's samples would take many times its size.
    const auto list = [](std::string& out, const auto& elements, const auto& encodeElement) {
        out += '[';
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0) out += ',';
            out += encodeElement(elements[i]).dump();
        }
        out += ']';
    };
    // The top-level keys go out in sorted order, captureRect first and version last. A new key
    // must be inserted at its sorted place to keep that order.
    std::string out = "{\"captureRect\":";
    out += Json::array({encodePoint(captureRect.origin), encodePoint({captureRect.size.width, captureRect.size.height})})
               .dump();
    out += ",\"clicks\":";
    list(out, clicks, [](const Click& click) {
        return Json{{"button", std::string(rawValue(click.button))},
                    {"location", encodePoint(click.location)},
                    {"time", finite(click.time)}};
    });
    out += ",\"cursorSamples\":";
    list(out, cursorSamples, [](const CursorSample& sample) {
        return Json{{"location", encodePoint(sample.location)}, {"time", finite(sample.time)}};
    });
    // Left out entirely when unknown; decoding reads its absence back as none.
    if (droppedFrames) out += ",\"droppedFrames\":" + Json(*droppedFrames).dump();
    out += ",\"firstFrameTime\":" + Json(finite(firstFrameTime)).dump();
    out += ",\"pointPixelScale\":" + Json(finite(pointPixelScale)).dump();
    out += ",\"stopTime\":" + Json(finite(stopTime)).dump();
    out += ",\"version\":" + Json(version).dump();
    out += '}';
    return out;
}

namespace {

// Left unclosed: decodeFrom appends the position when it is known, then the closing ".)".
const std::string syntaxError = "The data couldn’t be read because it isn’t in the correct format. (Invalid JSON";

// Takes the clicks and samples out of the document as the parser finishes each, decoded into
// the stream's lists: the document never holds them, so a long recording's millions of samples
// cost their own size rather than a document's many times that. An element that does not decode
// is remembered and reported where the document's own order of checks reaches its list.
class ElementDecoder {
public:
    std::vector<RecordingEvents::Click> clicks;
    std::vector<RecordingEvents::CursorSample> cursorSamples;
    std::exception_ptr clickError;
    std::exception_ptr sampleError;

    // The parser calls this on every event with the nesting depth. The keys and values of the
    // top-level object arrive at depth 1, and the elements of its arrays at depth 2. Returning
    // false removes the completed value from the document.
    bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        if (depth == 0 && event == Event::object_start) topLevelIsObject_ = true;
        if (depth == 1 && event == Event::key) key_ = parsed.get<std::string>();
        if (depth == 1 && event == Event::array_start) startList();
        // An object value, or the end of an array, at depth 1 ends the current list, so later
        // depth-2 events are not taken as its elements.
        if (depth == 1 && (event == Event::object_start || event == Event::array_end)) list_ = List::none;
        if (depth != 2 || list_ == List::none) return true;
        // Element starts pass through. The element is handled at its end event, when `parsed`
        // holds all of it, or at its value event for a plain value.
        if (event == Event::object_start || event == Event::array_start) return true;
        // A whole element (an object, an array or a single value): decoded and dropped.
        const std::string path = key_ + "[" + std::to_string(count_++) + "]";
        std::exception_ptr& error = list_ == List::clicks ? clickError : sampleError;
        try {
            if (list_ == List::clicks)
                clicks.push_back(decodeClick(parsed, path));
            else
                cursorSamples.push_back(decodeSample(parsed, path));
        } catch (const EventsDecodingError&) {
            // Only the first failure in each list is kept; later elements still decode but are not
            // reported.
            if (!error) error = std::current_exception();
        }
        // Dropped whether it decoded or not, so the document is left holding an empty array under
        // the key.
        return false;
    }

private:
    enum class List { none, clicks, cursorSamples };

    // A list that comes again replaces the earlier one, as a repeated key does in the document.
    void startList() {
        list_ = List::none;
        // Only arrays under keys of a top-level object count as lists; with an array at the top,
        // no key precedes its elements.
        if (!topLevelIsObject_) return;
        count_ = 0;
        if (key_ == "clicks") {
            list_ = List::clicks;
            clicks.clear();
            clickError = nullptr;
        } else if (key_ == "cursorSamples") {
            list_ = List::cursorSamples;
            cursorSamples.clear();
            sampleError = nullptr;
        }
    }

    bool topLevelIsObject_ = false;
    std::string key_;
    List list_ = List::none;
    std::size_t count_ = 0;
};

// The stream from a parsed document whose clicks and samples `elements` took out.
RecordingEvents fromDocument(const Json& document, ElementDecoder& elements) {
    const std::string root = "the top level";
    // The checks run in a fixed order, version first and droppedFrames last, so a document with
    // several faults reports the same first fault each time.
    object(document, root);

    RecordingEvents events;
    const Json& version = member(document, "version", root);
    if (!version.is_number_integer()) wrongType("version", "an integer");
    // An unsigned value above INT64_MAX counts as an integer to the library but cannot be held by
    // the signed read below, so it is rejected as well.
    if (version.is_number_unsigned() && version.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        wrongType("version", "an integer");
    events.version = version.get<std::int64_t>();
    events.firstFrameTime = number(member(document, "firstFrameTime", root), "firstFrameTime");
    events.stopTime = number(member(document, "stopTime", root), "stopTime");
    const Json& rect = member(document, "captureRect", root);
    if (!rect.is_array() || rect.size() != 2) wrongType("captureRect", "[[x, y], [width, height]]");
    const Point origin = point(rect[0], "captureRect[0]");
    const Point size = point(rect[1], "captureRect[1]");
    events.captureRect = Rect(origin, Size{size.x, size.y});
    events.pointPixelScale = number(member(document, "pointPixelScale", root), "pointPixelScale");

    // The elements were already taken out, so this checks only that the value is an array. An
    // element's failure is rethrown only after this check passes.
    array(member(document, "clicks", root), "clicks");
    if (elements.clickError) std::rethrow_exception(elements.clickError);
    events.clicks = std::move(elements.clicks);
    array(member(document, "cursorSamples", root), "cursorSamples");
    if (elements.sampleError) std::rethrow_exception(elements.sampleError);
    events.cursorSamples = std::move(elements.cursorSamples);
    // Optional: streams written before dropped frames were counted lack it.
    if (const auto dropped = document.find("droppedFrames"); dropped != document.end() && !dropped->is_null()) {
        // The value must be a non-negative integer that fits in int64. The unsigned check runs
        // before get<std::int64_t> so that no out-of-range value reaches it.
        if (!dropped->is_number_integer() || (dropped->is_number_unsigned() && dropped->get<std::uint64_t>() > INT64_MAX) ||
            dropped->get<std::int64_t>() < 0)
            wrongType("droppedFrames", "a whole number of frames");
        events.droppedFrames = dropped->get<std::int64_t>();
    }
    return events;
}

// Parses `input` with the elements taken out; `positionOf` names where the byte at an offset
// lies, for a syntax error there.
template <typename Input, typename PositionOf>
RecordingEvents decodeFrom(Input&& input, const PositionOf& positionOf) {
    ElementDecoder elements;
    Json document;
    try {
        document = Json::parse(std::forward<Input>(input), std::ref(elements));
    } catch (const Json::parse_error& error) {
        // The library's own text repeats what it last read, which may be the whole file.
        const std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
        const std::optional<std::string> where = positionOf(offset);
        throw EventsDecodingError(syntaxError + (where ? " at " + *where : "") + ".)");
    } catch (const Json::exception&) {
        // Any other library error during parsing gives the same message without a position.
        throw EventsDecodingError(syntaxError + ".)");
    }
    // Runs only after a complete parse, so a syntax error is reported in preference to any value
    // error.
    return fromDocument(document, elements);
}

}  // namespace

RecordingEvents RecordingEvents::decode(std::string_view json) {
    return decodeFrom(json, [json](std::size_t offset) -> std::optional<std::string> { return position(json, offset); });
}

RecordingEvents RecordingEvents::decode(std::istream& json) {
    return decodeFrom(json, [&json](std::size_t offset) -> std::optional<std::string> {
        // Read again up to the error, when the stream can go back to its start.
        json.clear();
        // A stream that cannot seek yields no position, and the message goes out without one.
        if (!json.seekg(0)) return std::nullopt;
        std::string before(offset, '\0');
        json.read(before.data(), static_cast<std::streamsize>(offset));
        // If the second read returns fewer bytes, position clamps the offset to what was read.
        before.resize(static_cast<std::size_t>(json.gcount()));
        return position(before, offset);
    });
}

void RecordingEvents::write(const std::filesystem::path& url) const {
    // encoded() finishes before the write begins, so a non-finite number throws with nothing
    // written.
    writeFileAtomically(url, encoded());
}

}  // namespace tamso
