/*
 * Holds the selection the controls panel edits and turns it into a CaptureTarget. The constructor
 * first selects the first window or display. It then selects the current target's window or
 * display when this mode offers it, places the default area and, in area mode, carries over the
 * current area if it fits its display. Setters emit `changed` only when a value actually changes,
 * and in area mode choosing another display resets the area. The setters accept any number;
 * target() checks the values when asked.
 */
#include "Tamso/Capture/Selection/TargetSelectionModel.h"

#include <algorithm>

namespace tamso {
namespace {

// Edges may touch, so an area equal to the display's whole frame counts as inside. A frame with no
// width or height contains nothing.
bool containsRect(const Rect& outer, const Rect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY() && outer.width() > 0 && outer.height() > 0;
}

// A side in points as a whole number, the fraction dropped; saturated far beyond any screen.
int truncated(double value) { return static_cast<int>(std::clamp(value, -1e9, 1e9)); }

}  // namespace

TargetSelectionModel::TargetSelectionModel(CaptureMode mode, std::vector<SelectionDisplay> displays,
                                           std::vector<SelectableWindow> windows,
                                           const std::optional<CaptureTarget>& current)
    : mode_(mode), displays_(std::move(displays)), windows_(std::move(windows)) {
    if (mode_ == CaptureMode::window) {
        if (!windows_.empty()) setSelectedID(windows_.front().id);
    } else if (!displays_.empty()) {
        setSelectedID(displays_.front().id);
    }
    if (current) {
        const CaptureTarget::Kind& kind = current->kind;
        const std::uint32_t id = kind.identifier();
        if (kind.kind() == CaptureTarget::Kind::Case::window) {
            if (mode_ == CaptureMode::window &&
                std::any_of(windows_.begin(), windows_.end(), [&](const SelectableWindow& w) { return w.id == id; }))
                setSelectedID(id);
        } else if (mode_ == CaptureMode::window) {
            resetArea();
            return;
        } else if (std::any_of(displays_.begin(), displays_.end(),
                               [&](const SelectionDisplay& d) { return d.id == id; })) {
            setSelectedID(id);
        }
    }
    // Places the default area in every mode, so the area always starts from the selected display's
    // frame when there is one.
    resetArea();
    if (mode_ == CaptureMode::area && current && current->kind.kind() == CaptureTarget::Kind::Case::area) {
        const Rect& rect = current->kind.rect();
        const auto display = std::find_if(displays_.begin(), displays_.end(), [&](const SelectionDisplay& d) {
            return d.id == current->kind.identifier();
        });
        // Turns the global rect into whole points relative to the display. A rect at (2020, 100)
        // sized 800.6 × 450, on a display whose frame starts at (1920, 0), gives x 100, y 100,
        // width 800 and height 450. A rect that does not fit keeps the default area.
        if (display != displays_.end() && containsRect(display->frame, rect)) {
            x_ = truncated(rect.minX() - display->frame.minX());
            y_ = truncated(rect.minY() - display->frame.minY());
            width_ = truncated(rect.width());
            height_ = truncated(rect.height());
        }
    }
}

void TargetSelectionModel::setSelectedID(std::optional<std::uint32_t> id) {
    // An equal id returns without a signal; this is what ends the list's round trip through
    // modelChanged.
    if (selectedID_ == id) return;
    selectedID_ = id;
    if (mode_ == CaptureMode::area) resetArea();
    emit changed();
}

void TargetSelectionModel::set(int& field, int value) {
    if (field == value) return;
    field = value;
    emit changed();
}

const SelectionDisplay* TargetSelectionModel::selectedDisplay() const {
    if (!selectedID_) return nullptr;
    const auto found = std::find_if(displays_.begin(), displays_.end(),
                                    [&](const SelectionDisplay& d) { return d.id == *selectedID_; });
    return found == displays_.end() ? nullptr : &*found;
}

// A 1280 × 720 display gets 640 × 400 at (320, 160). A 500 × 300 display gets 500 × 300 at (0, 0).
void TargetSelectionModel::resetArea() {
    const SelectionDisplay* display = selectedDisplay();
    if (!display) return;
    const int w = truncated(display->frame.width());
    const int h = truncated(display->frame.height());
    // Signals are blocked while the four values change, so no listener sees half an area; one
    // changed signal follows, and only if something differs. Restoring the earlier state keeps a
    // caller's own blocking in place.
    const bool wasBlocked = blockSignals(true);
    const int oldX = x_, oldY = y_, oldWidth = width_, oldHeight = height_;
    width_ = std::min(w, 640);
    height_ = std::min(h, 400);
    x_ = std::max(0, (w - width_) / 2);
    y_ = std::max(0, (h - height_) / 2);
    blockSignals(wasBlocked);
    if (x_ != oldX || y_ != oldY || width_ != oldWidth || height_ != oldHeight) emit changed();
}

std::optional<CaptureTarget> TargetSelectionModel::target() const {
    if (!selectedID_) return std::nullopt;
    switch (mode_) {
    case CaptureMode::window: {
        const auto found = std::find_if(windows_.begin(), windows_.end(),
                                        [&](const SelectableWindow& w) { return w.id == *selectedID_; });
        if (found == windows_.end()) return std::nullopt;
        return CaptureTarget{CaptureTarget::Kind::window(found->id), found->name};
    }
    case CaptureMode::display: {
        const SelectionDisplay* display = selectedDisplay();
        if (!display) return std::nullopt;
        return CaptureTarget{CaptureTarget::Kind::display(display->id), display->name};
    }
    case CaptureMode::area: {
        const SelectionDisplay* display = selectedDisplay();
        if (!display) return std::nullopt;
        const Rect& frame = display->frame;
        // Sums in floating point, so that no field value can overflow them.
        if (x_ < 0 || y_ < 0 || width_ < 16 || height_ < 16 || double(x_) + width_ > frame.width() ||
            double(y_) + height_ > frame.height())
            return std::nullopt;
        const std::string name = std::to_string(width_) + " \u00D7 " + std::to_string(height_) + " area on " + display->name;
        // Adds the frame's origin back, reversing the constructor's conversion to display-relative
        // points.
        return CaptureTarget{CaptureTarget::Kind::area(display->id, Rect(frame.minX() + x_, frame.minY() + y_, width_, height_)),
                             name};
    }
    }
    // Reached only for a mode value outside the three cases above.
    return std::nullopt;
}

}  // namespace tamso
