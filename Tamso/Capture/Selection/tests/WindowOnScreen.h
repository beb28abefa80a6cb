#pragma once

// What the window tests compare a window recording with: what the X server and the window manager
// say of a window, read with xwininfo and xprop as a person would, the screen's own pixels, and
// the last frame of a recording as an independent decoder (ffmpeg) gives it.
#include "Tamso/Platform/XConnection.h"
#include "TamsoEncode/Support/Geometry.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tamso {

inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.minX() << ", " << r.minY() << ") " << r.width() << " × " << r.height();
}

}  // namespace tamso

namespace tamso::testing {

// A window property of four cardinals (left, right, top, bottom); none when the window has none.
inline std::optional<std::array<double, 4>> sides(std::uint32_t window, const std::string& property) {
    const std::string line = shell("xprop -id " + std::to_string(window) + " " + property);
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::array<double, 4> values{};
    std::istringstream numbers(line.substr(equals + 1));
    for (double& value : values) {
        numbers >> value;
        numbers.ignore(1, ',');
    }
    if (!numbers && !numbers.eof()) return std::nullopt;
    return values;
}

// The top-level window that holds `window` (its frame when the window manager reparented it),
// and its outer rectangle in root pixels.
inline std::pair<std::uint32_t, Rect> topLevel(std::uint32_t window) {
    const x11::Connection connection;
    xcb_connection_t* c = connection.get();
    for (;;) {
        auto tree = x11::adopt(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree || tree->parent == connection.root()) break;
        window = tree->parent;
    }
    auto geometry = x11::adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return {window, Rect()};
    const double border = 2.0 * geometry->border_width;
    return {window, Rect(geometry->x, geometry->y, geometry->width + border, geometry->height + border)};
}

// The window as its user sees it, by what the window manager and the client publish: the client
// less the shadow margins it draws itself (_GTK_FRAME_EXTENTS), with the frame the window manager
// draws around it (_NET_FRAME_EXTENTS); a window manager that reports no frame draws its whole
// frame window.
inline Rect visibleOnScreen(std::uint32_t window) {
    Rect client = clientRect(window);
    if (const auto shadow = sides(window, "_GTK_FRAME_EXTENTS"))
        client = Rect(client.minX() + (*shadow)[0], client.minY() + (*shadow)[2],
                      client.width() - (*shadow)[0] - (*shadow)[1], client.height() - (*shadow)[2] - (*shadow)[3]);
    if (const auto frame = sides(window, "_NET_FRAME_EXTENTS"))
        return Rect(client.minX() - (*frame)[0], client.minY() - (*frame)[2], client.width() + (*frame)[0] + (*frame)[1],
                    client.height() + (*frame)[2] + (*frame)[3]);
    const auto [frameWindow, frame] = topLevel(window);
    return frameWindow == window ? client : frame;
}

// An image of 8-bit R, G, B triples, row after row.
struct RGBImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* at(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};

// The screen's pixels in `rect` (root pixels), as the screen shows them.
inline RGBImage screenImage(const Rect& rect) {
    const x11::Connection connection;
    const auto width = static_cast<std::uint16_t>(rect.width());
    const auto height = static_cast<std::uint16_t>(rect.height());
    auto image = x11::adopt(xcb_get_image_reply(
        connection.get(),
        xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(), std::int16_t(rect.minX()),
                      std::int16_t(rect.minY()), width, height, ~0u),
        nullptr));
    if (!image) throw std::runtime_error("the screen gave no pixels");
    RGBImage result{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    const std::uint8_t* bgrx = xcb_get_image_data(image.get());
    const std::size_t rowBytes = std::size_t(xcb_get_image_data_length(image.get())) / height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = bgrx + rowBytes * y + std::size_t(x) * 4;
            std::uint8_t* target = result.rgb.data() + (std::size_t(y) * width + x) * 3;
            target[0] = pixel[2];
            target[1] = pixel[1];
            target[2] = pixel[0];
        }
    return result;
}

// Waits until the screen shows the same in `rect` twice, a quarter of a second apart: a window
// that has finished repainting after the selection's overlays left.
inline bool screenSettles(const Rect& rect) {
    std::vector<std::uint8_t> before = screenImage(rect).rgb;
    for (int look = 0; look < 40; ++look) {
        spin(250);
        std::vector<std::uint8_t> now = screenImage(rect).rgb;
        if (now == before) return true;
        before = std::move(now);
    }
    return false;
}

// The last frame of `movie`, decoded by ffmpeg.
inline RGBImage lastFrame(const std::filesystem::path& movie, const std::filesystem::path& scratch) {
    const std::string size = shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                                   movie.string() + "'");
    RGBImage frame;
    frame.width = std::stoi(size);
    frame.height = std::stoi(size.substr(size.find(',') + 1));
    shell("ffmpeg -v error -i '" + movie.string() + "' -f rawvideo -pix_fmt rgb24 -y '" + scratch.string() + "'");
    std::ifstream file(scratch, std::ios::binary);
    const std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t bytes = std::size_t(frame.width) * frame.height * 3;
    if (all.size() < bytes) throw std::runtime_error("the movie has no frame");
    frame.rgb.assign(all.end() - static_cast<std::ptrdiff_t>(bytes), all.end());
    return frame;
}

// Whether `recorded` shows what `screen` shows, row by row and column by column (the recording
// may be a pixel narrower or lower, its sides made even for the encoder): the mean difference of
// every row and every column stays small, while a band of other pixels — black margins, the
// desktop's colour where a title bar should be — makes its rows or columns stand out.
inline ::testing::AssertionResult showsTheSame(const RGBImage& recorded, const RGBImage& screen) {
    if (recorded.width > screen.width || recorded.width < screen.width - 1 || recorded.height > screen.height ||
        recorded.height < screen.height - 1)
        return ::testing::AssertionFailure() << "the recording is " << recorded.width << " × " << recorded.height
                                             << ", the window on screen " << screen.width << " × " << screen.height;
    std::vector<double> rows(std::size_t(recorded.height)), columns(std::size_t(recorded.width));
    for (int y = 0; y < recorded.height; ++y)
        for (int x = 0; x < recorded.width; ++x) {
            int difference = 0;
            for (int channel = 0; channel < 3; ++channel)
                difference += std::abs(int(recorded.at(x, y)[channel]) - int(screen.at(x, y)[channel]));
            rows[std::size_t(y)] += difference / 3.0 / recorded.width;
            columns[std::size_t(x)] += difference / 3.0 / recorded.height;
        }
    constexpr double most = 24;  // of 255: what the movie's compression and a few corner pixels cost
    const auto worstRow = std::max_element(rows.begin(), rows.end());
    const auto worstColumn = std::max_element(columns.begin(), columns.end());
    if (*worstRow > most)
        return ::testing::AssertionFailure() << "row " << worstRow - rows.begin() << " differs from the screen by "
                                             << *worstRow << " on average";
    if (*worstColumn > most)
        return ::testing::AssertionFailure() << "column " << worstColumn - columns.begin()
                                             << " differs from the screen by " << *worstColumn << " on average";
    return ::testing::AssertionSuccess();
}

}  // namespace tamso::testing
