#pragma once

#include "Tamso/Capture/X11/XConnection.h"
#include "TamsoEncode/Support/Geometry.h"

#include <xcb/xcb.h>

#include <cstdint>

namespace tamso::testing {

// A plain window of the test's own, filled with one colour: override-redirect, so it appears
// exactly where asked, undecorated and unmanaged.
class PaintedWindow {
public:
    PaintedWindow(const Rect& frame, std::uint32_t rgb, bool mapped = true) : frame_(frame) {
        xcb_connection_t* c = connection_.get();
        window_ = xcb_generate_id(c);
        // Its own button events, so that clicks on it never reach the window manager's desktop.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_.root(), static_cast<std::int16_t>(frame.minX()),
                          static_cast<std::int16_t>(frame.minY()), static_cast<std::uint16_t>(frame.width()),
                          static_cast<std::uint16_t>(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          connection_.screen().root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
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
        xcb_connection_t* c = connection_.get();
        xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(frame_.width()),
                                  static_cast<std::uint16_t>(frame_.height())};
        xcb_poly_fill_rectangle(c, window_, gc_, 1, &all);
        sync();
    }

    void raise() {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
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
