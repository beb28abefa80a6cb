#pragma once

#include "Tamso/Capture/Selection/SelectableWindow.h"
#include "Tamso/Capture/X11/DisplayScale.h"
#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoCore/Capture/CaptureTarget.h"
#include "TamsoEncode/Support/Geometry.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamso {

// A display offered during a selection.
struct SelectionDisplay {
    std::uint32_t id = 0;  // the display identifier
    std::string name;      // the monitor's name as the user sees it
    Rect frame;            // global display points
    x11::DisplayScale scale{};  // its root pixels and how they become global points (unscaled if not given)

    friend bool operator==(const SelectionDisplay&, const SelectionDisplay&) = default;
};

// What the controls panel shows and edits during one selection: the selected display or window
// and, in area mode, the area in whole points relative to the selected display's top-left corner
// (y down). Lives on the main thread; `changed` is emitted after every change of a value (setting
// a value to what it already is tells nobody).
class TargetSelectionModel : public QObject {
    Q_OBJECT

public:
    TargetSelectionModel(CaptureMode mode, std::vector<SelectionDisplay> displays,
                         std::vector<SelectableWindow> windows, const std::optional<CaptureTarget>& current);

    CaptureMode mode() const { return mode_; }
    const std::vector<SelectionDisplay>& displays() const { return displays_; }
    const std::vector<SelectableWindow>& windows() const { return windows_; }

    // The selected display (display and area mode) or window (window mode). In area mode a
    // different value puts the default area on the newly selected display.
    std::optional<std::uint32_t> selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::uint32_t> id);

    int x() const { return x_; }
    int y() const { return y_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void setX(int value) { set(x_, value); }
    void setY(int value) { set(y_, value); }
    void setWidth(int value) { set(width_, value); }
    void setHeight(int value) { set(height_, value); }

    // The target the present values describe; none when they describe none (nothing selected, or an
    // area smaller than 16 × 16 points or not inside its display).
    std::optional<CaptureTarget> target() const;

    // Puts the default area on the selected display: 640 × 400 points centred, each side limited to
    // the display's own. Without a selected display nothing changes.
    void resetArea();

signals:
    void changed();

private:
    void set(int& field, int value);
    const SelectionDisplay* selectedDisplay() const;

    CaptureMode mode_;
    std::vector<SelectionDisplay> displays_;
    std::vector<SelectableWindow> windows_;
    std::optional<std::uint32_t> selectedID_;
    int x_ = 0;
    int y_ = 0;
    int width_ = 640;
    int height_ = 400;
};

}  // namespace tamso
