#pragma once

#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoEncode/Support/Geometry.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamso {

// What to record — a display, a window, or an area of a display — and the name the user
// interface shows for it. Stored as JSON as the last used target.
struct CaptureTarget {
    class Kind {
    public:
        enum class Case { display, window, area };

        // A display by its identifier (the RandR output or monitor id).
        static Kind display(std::uint32_t displayID) { return Kind(Case::display, displayID, {}); }
        // A window by its X11 window id.
        static Kind window(std::uint32_t windowID) { return Kind(Case::window, windowID, {}); }
        // An area in global display points, lying on the given display.
        static Kind area(std::uint32_t displayID, Rect rect) { return Kind(Case::area, displayID, rect); }

        Case kind() const { return kind_; }
        // The display of a display or area kind; the window of a window kind.
        std::uint32_t identifier() const { return identifier_; }
        // The area of an area kind; an empty rectangle for the other kinds.
        const Rect& rect() const { return rect_; }

        // Same case and identifier; areas compare their rectangles as regions (a rectangle with
        // a negative size equals its standardized form; NaN never equals anything).
        friend bool operator==(const Kind& a, const Kind& b);

    private:
        Kind(Case kind, std::uint32_t identifier, Rect rect) : kind_(kind), identifier_(identifier), rect_(rect) {}

        Case kind_;
        std::uint32_t identifier_;
        Rect rect_;
    };

    Kind kind;
    std::string name;

    CaptureMode mode() const;

    friend bool operator==(const CaptureTarget& a, const CaptureTarget& b) {
        return a.kind == b.kind && a.name == b.name;
    }

    // {"kind": {"display": {"_0": 1}}, "name": "…"}; an area's kind is
    // {"area": {"display": 1, "rect": [[x, y], [width, height]]}}. Throws
    // CaptureTargetEncodingError when a rectangle holds a number JSON cannot represent.
    nlohmann::json toJSON() const;
    std::string encoded() const;

    // Both keys are required; see Kind::fromJSON. Throws CaptureTargetDecodingError.
    static CaptureTarget fromJSON(const nlohmann::json& json);
    static CaptureTarget decode(std::string_view json);
};

// The kind's JSON: an object with exactly one of the keys "display", "window" and "area" (other
// keys are ignored). Throws CaptureTargetDecodingError.
nlohmann::json toJSON(const CaptureTarget::Kind& kind);
CaptureTarget::Kind captureTargetKindFromJSON(const nlohmann::json& json);

// A target's JSON that could not be read: the kind of failure, where it happened (the keys from
// the top, e.g. {"kind", "window", "_0"}) and a description of what was wrong.
class CaptureTargetDecodingError : public std::runtime_error {
public:
    enum class Case { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

    CaptureTargetDecodingError(Case kind, std::vector<std::string> codingPath, std::string debugDescription);

    Case kind() const { return kind_; }
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    Case kind_;
    std::vector<std::string> codingPath_;
    std::string debugDescription_;
};

class CaptureTargetEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tamso
