/*
 * Copies a rectangle of the root window into a QImage. It opens a fresh X connection, asks for the
 * pixels as a Z pixmap, copies each row into an RGB32 image, and turns any X error into an empty
 * image and a warning.
 */
#include "Tamso/Platform/ScreenPixels.h"

#include "Tamso/Platform/Logging.h"
#include "Tamso/Platform/XConnection.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>

namespace tamso {

QImage rootPixels(const QRect& pixels) {
    try {
        const x11::Connection connection;
        const xcb_screen_t& screen = connection.screen();
        // The copy below takes four bytes per pixel, and the length check after the request
        // enforces that.
        if (screen.root_depth != 24 && screen.root_depth != 32) return {};
        const auto width = static_cast<std::uint16_t>(pixels.width());
        const auto height = static_cast<std::uint16_t>(pixels.height());
        auto image = x11::adopt(xcb_get_image_reply(
            connection.get(),
            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(),
                          static_cast<std::int16_t>(pixels.x()), static_cast<std::int16_t>(pixels.y()), width, height,
                          ~0u),
            nullptr));
        if (!image) return {};
        const int length = xcb_get_image_data_length(image.get());
        if (length < int(width) * int(height) * 4) return {};
        QImage result(width, height, QImage::Format_RGB32);
        // Rows may carry padding, so the stride comes from the reply: 8 rows in 2560 bytes give
        // 320 bytes per row, of which only width × 4 are copied.
        const int rowBytes = length / height;
        for (int row = 0; row < height; ++row)
            std::memcpy(result.scanLine(row), xcb_get_image_data(image.get()) + row * rowBytes, std::size_t(width) * 4);
        return result;
    } catch (const x11::XError& error) {
        qCWarning(lcPlatform, "The root window's pixels could not be read: %s", error.what());
        return {};
    }
}

}  // namespace tamso
