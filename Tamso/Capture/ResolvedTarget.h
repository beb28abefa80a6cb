#pragma once

#include "Tamso/Capture/X11/ContentFilter.h"
#include "Tamso/Capture/X11/DisplayScale.h"
#include "TamsoCore/Capture/CaptureTarget.h"
#include "TamsoEncode/Support/Geometry.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tamso {

// A capture target checked against what is on screen now: what the screen stream records, and
// the rectangle, in global display points, that clicks and pointer samples are related to.
struct ResolvedTarget {
    // A target that can no longer be recorded; what() is the message the user reads.
    class TargetError : public std::exception {
    public:
        enum class Case { windowGone, displayGone, areaOffscreen };

        static TargetError windowGone(std::string name);
        static TargetError displayGone();
        static TargetError areaOffscreen();

        Case kind() const { return kind_; }
        const std::string& name() const { return name_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const TargetError& a, const TargetError& b) {
            return a.kind_ == b.kind_ && a.name_ == b.name_;
        }

    private:
        TargetError(Case kind, std::string name, std::string description)
            : kind_(kind), name_(std::move(name)), description_(std::move(description)) {}

        Case kind_;
        std::string name_;
        std::string description_;
    };

    x11::ContentFilter filter;
    Rect captureRect;               // global display points
    std::optional<Rect> sourceRect;  // areas only: the region relative to its display
    x11::DisplayScale scale;         // turns the capture's root pixels into points: its rectangle, its events

    // Resolves `target` against the current screen content. Throws TargetError, or x11::XError
    // when the X server cannot be asked. Call on the main thread; the server is asked off it.
    static QCoro::Task<ResolvedTarget> resolve(CaptureTarget target);

    // The same against given content, whose root pixels lie under the points of `scales`.
    static ResolvedTarget resolve(const CaptureTarget& target, const x11::ShareableContent& content,
                                  const x11::ScreenScales& scales = {});
};

// The part of `rect` (global points) that lies on a display with bounds `displayBounds`, relative
// to the display; none when nothing of it does (a rectangle that only touches the display, or has
// no width or height, included).
std::optional<Rect> localAreaOnDisplay(const Rect& displayBounds, const Rect& rect);

// A screen as the default target sees it; `screenNumber` is its display identifier when it has
// one that the system reported.
struct Screen {
    Rect frame;  // root coordinates
    std::string localizedName;
    std::optional<std::int64_t> screenNumber;
};

// The identifier of the display `screen` shows: its number when that fits an unsigned 32-bit
// value, else the main display's.
std::uint32_t displayID(const Screen& screen, std::uint32_t mainDisplayID);
std::uint32_t displayID(const Screen& screen);

// The display under the pointer: the first screen whose frame holds the pointer (left and top
// edges in, right and bottom edges out), else the main screen, else the main display named
// "Display".
CaptureTarget defaultCaptureTarget(const std::vector<Screen>& screens, std::optional<Screen> mainScreen,
                                   std::optional<Point> pointer, std::uint32_t mainDisplayID);
// The same for the screens and pointer now. Never fails.
CaptureTarget defaultCaptureTarget();

}  // namespace tamso
