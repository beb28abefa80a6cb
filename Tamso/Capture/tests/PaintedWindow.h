#pragma once

#include "Tamso/Platform/XConnection.h"
#include "TamsoEncode/Support/Geometry.h"

#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tamso::testing {

// A plain window of the test's own, filled with one colour, which is also its background, so the
// server repaints it when it is exposed: override-redirect, so it appears exactly where asked,
// undecorated and unmanaged; with a process identifier, it is marked as that process's window.
class PaintedWindow {
public:
    PaintedWindow(const Rect& frame, std::uint32_t rgb, bool mapped = true, std::optional<pid_t> processID = {})
        : frame_(frame) {
        xcb_connection_t* c = connection_.get();
        window_ = xcb_generate_id(c);
        // Its own button events, so that clicks on it never reach the window manager's desktop.
        const std::uint32_t values[] = {rgb, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_.root(), static_cast<std::int16_t>(frame.minX()),
                          static_cast<std::int16_t>(frame.minY()), static_cast<std::uint16_t>(frame.width()),
                          static_cast<std::uint16_t>(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          connection_.screen().root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        if (processID) {
            const auto pid = static_cast<std::uint32_t>(*processID);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, connection_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                                32, 1, &pid);
        }
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, window_, 0, nullptr);
        if (mapped) xcb_map_window(c, window_);
        fill(rgb);
    }

    ~PaintedWindow() {
        xcb_destroy_window(connection_.get(), window_);
        sync();
    }

    void fill(std::uint32_t rgb) {
        xcb_change_window_attributes(connection_.get(), window_, XCB_CW_BACK_PIXEL, &rgb);
        fill(rgb, Rect(0, 0, frame_.width(), frame_.height()));
    }

    // Paints `part` (window coordinates) only; an exposure brings the background back.
    void fill(std::uint32_t rgb, const Rect& part) {
        xcb_connection_t* c = connection_.get();
        xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t area{static_cast<std::int16_t>(part.minX()), static_cast<std::int16_t>(part.minY()),
                                   static_cast<std::uint16_t>(part.width()), static_cast<std::uint16_t>(part.height())};
        xcb_poly_fill_rectangle(c, window_, gc_, 1, &area);
        sync();
    }

    void move(const Point& origin) {
        const std::uint32_t position[] = {static_cast<std::uint32_t>(static_cast<std::int32_t>(origin.x)),
                                          static_cast<std::uint32_t>(static_cast<std::int32_t>(origin.y))};
        xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        frame_ = Rect(origin.x, origin.y, frame_.width(), frame_.height());
        sync();
    }

    void raise() {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        sync();
    }

    void lower() {
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        sync();
    }

    std::uint32_t window() const { return window_; }
    const Rect& frame() const { return frame_; }

private:
    // Returns once the server has handled every request sent so far.
    void sync() {
        free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
    }

    x11::Connection connection_;
    Rect frame_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

}  // namespace tamso::testing
