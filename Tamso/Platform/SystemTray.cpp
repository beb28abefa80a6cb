/*
 * Asks the X server, over Qt's connection, for two hints about what lies behind a tray icon: the
 * colour the tray manager publishes, and the average of a grab of the root window around a
 * rectangle. Each returns none at the first missing piece: no connection, no atom, a short reply,
 * or nothing on the screen.
 */
#include "Tamso/Platform/SystemTray.h"

#include "Tamso/Platform/XConnection.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

namespace tamso {

std::optional<QColor> systemTrayIconColour(std::uint32_t trayManager) {
    xcb_connection_t* c = x11::applicationConnection();
    if (!c || trayManager == 0) return std::nullopt;
    const xcb_atom_t colours = x11::internAtom(c, "_NET_SYSTEM_TRAY_COLORS");
    if (colours == XCB_ATOM_NONE) return std::nullopt;
    auto reply = x11::adopt(xcb_get_property_reply(
        c, xcb_get_property(c, 0, trayManager, colours, XCB_ATOM_CARDINAL, 0, 12), nullptr));
    // The length is in bytes, so at least three 32-bit values must have come.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 3 * 4) return std::nullopt;
    // 16 bits a channel.
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // Each value is cut to 16 bits; alpha is left at its default, fully opaque.
    return QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                              static_cast<quint16>(values[2]));
}

std::optional<QColor> screenColourAround(const QRect& geometry) {
    xcb_connection_t* c = x11::applicationConnection();
    const QScreen* display = QGuiApplication::screenAt(geometry.center());
    if (!c || !display || geometry.isEmpty()) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // A display's top-left corner has the same numbers in points and root pixels; from there one
    // point covers its ratio of pixels. Only what is on the screen can be read.
    const QPoint corner = display->geometry().topLeft();
    const qreal ratio = display->devicePixelRatio();
    // Example: a display at (1920, 0) with ratio 2 and geometry (1930, 10, 16x16). The offset (10,
    // 10) doubles to (20, 20), giving pixels (1940, 20, 32x32) before clipping to the root's size.
    const QRect pixels = QRect(corner + (geometry.topLeft() - corner) * ratio, geometry.size() * ratio)
                             .intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    if (pixels.isEmpty()) return std::nullopt;
    auto image = x11::adopt(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(pixels.x()),
                         static_cast<std::int16_t>(pixels.y()), static_cast<std::uint16_t>(pixels.width()),
                         static_cast<std::uint16_t>(pixels.height()), ~0u),
        nullptr));
    if (!image || image->depth < 24) return std::nullopt;
    const int length = xcb_get_image_data_length(image.get());
    if (length < pixels.width() * pixels.height() * 4) return std::nullopt;
    // Taking the row length from the total length also covers any padding at the end of each row.
    const int rowBytes = length / pixels.height();
    const std::uint8_t* data = xcb_get_image_data(image.get());
    int red = 0, green = 0, blue = 0;
    for (const QPoint corner : {QPoint(0, 0), QPoint(pixels.width() - 1, 0), QPoint(0, pixels.height() - 1),
                                QPoint(pixels.width() - 1, pixels.height() - 1)}) {
        const std::uint8_t* pixel = data + corner.y() * rowBytes + corner.x() * 4;  // B, G, R, X
        blue += pixel[0];
        green += pixel[1];
        red += pixel[2];
    }
    // Each channel sums four bytes, at most 1020, so integer division brings the result back into
    // 0..255.
    return QColor(red / 4, green / 4, blue / 4);
}

}  // namespace tamso
