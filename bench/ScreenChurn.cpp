// tamso-screen-churn: keeps a whole X screen changing every frame, as a capture benchmark's load.
//
//   tamso-screen-churn SECONDS [scroll|animate]
//
// Covers the screen with one window showing a page of coloured text-like lines, 60 times a
// second, for SECONDS, then exits. `scroll` (the default) scrolls the whole page by a few pixels
// every frame, the hardest usual case for an encoder; `animate` keeps the page still and moves a
// 480 × 270 picture across it, like a video playing on a desktop. The page lives in a
// server-side pixmap, so each frame costs the client a copy request or two. On exit it prints how
// many frames it drew ("churn frames=N seconds=S"): on a busy machine, fewer than 60 a second.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A light page with lines of dark and coloured word blocks, like code in an editor.
std::vector<std::uint32_t> paintPage(int width, int height) {
    std::vector<std::uint32_t> page(static_cast<std::size_t>(width) * height, 0xfff8f8f4);
    const std::uint32_t inks[] = {0xff202020, 0xff1f5fbf, 0xffb03060, 0xff2a8a3a};
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    constexpr int lineHeight = 18;
    for (int line = 0; line * lineHeight + 14 < height; ++line) {
        int x = 40 + static_cast<int>(next() % 6) * 16;
        const int end = 200 + static_cast<int>(next() % (width - 240));
        while (x < end) {
            const int word = 12 + static_cast<int>(next() % 60);
            const std::uint32_t ink = inks[next() % 4];
            for (int y = line * lineHeight + 3; y < line * lineHeight + 14; ++y)
                for (int dx = 0; dx < word && x + dx < width; ++dx)
                    // Glyph-like strokes: not every pixel of a word is ink.
                    if ((next() >> 13) % 3 != 0) page[static_cast<std::size_t>(y) * width + x + dx] = ink;
            x += word + 7;
        }
    }
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[2] : "scroll";
    if (argc < 2 || argc > 3 || (mode != "scroll" && mode != "animate")) {
        std::fprintf(stderr, "usage: tamso-screen-churn SECONDS [scroll|animate]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "tamso-screen-churn: no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const int pageHeight = height * 2;

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);

    const xcb_pixmap_t page = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, page, window, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(pageHeight));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    const std::vector<std::uint32_t> pixels = paintPage(width, pageHeight);
    constexpr int strip = 32;
    for (int y = 0; y < pageHeight; y += strip) {
        const int rows = std::min(strip, pageHeight - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, page, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, screen->root_depth,
                      static_cast<std::uint32_t>(width * rows * 4),
                      reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(y) * width));
    }
    xcb_flush(c);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto frame = std::chrono::microseconds(16667);
    int drawn = 0;
    for (int index = 0; Clock::now() - start < std::chrono::duration<double>(seconds); ++index) {
        if (mode == "scroll") {
            const int offset = (index * 3) % height;
            xcb_copy_area(c, page, window, gc, 0, static_cast<std::int16_t>(offset), 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        } else {
            // The page where the picture was, then the picture (a part of the page further
            // down, so it changes as it moves) at its new place.
            const int step = index % 240;
            const auto x = static_cast<std::int16_t>(step * 6);
            const auto y = static_cast<std::int16_t>(200 + step * 2);
            xcb_copy_area(c, page, window, gc, 0, 0, 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height));
            xcb_copy_area(c, page, window, gc, static_cast<std::int16_t>(step * 3),
                          static_cast<std::int16_t>(height + step * 2), x, y, 480, 270);
        }
        // Wait for the server to have drawn it, so frames do not pile up in its queue.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ++drawn;
        // A frame drawn late is followed at once by the next, not by a burst of catching up.
        index = std::max<int>(index, static_cast<int>((Clock::now() - start) / frame));
        std::this_thread::sleep_until(start + frame * (index + 1));
    }
    std::printf("churn frames=%d seconds=%.3f\n", drawn, std::chrono::duration<double>(Clock::now() - start).count());
    xcb_disconnect(c);
    return 0;
}
