#include "Tamso/RecordingWindow/WindowConstraints.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tamso {
namespace {

constexpr const char* aspectProperty = "tamsoContentAspectRatio";

// ICCCM WM_SIZE_HINTS: 18 CARD32 fields, the aspect flag and the fields of the two ratios.
constexpr std::size_t sizeHintsFields = 18;
constexpr std::uint32_t aspectFlag = 1u << 7;
// flags, x, y, width, height, min and max sizes, increments, then the min_aspect numerator and
// denominator, then max_aspect.
constexpr std::size_t minAspectField = 11;

void writeAspectHints(QWidget& window, const QSizeF& aspect) {
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    if (!x11 || !x11->connection() || !window.windowHandle() || !window.windowHandle()->handle()) return;
    xcb_connection_t* connection = x11->connection();
    // The window system's window of the widget's window now: Qt may have made it anew since the
    // widget last learnt its id.
    const auto xid = static_cast<xcb_window_t>(window.windowHandle()->winId());

    std::array<std::uint32_t, sizeHintsFields> hints{};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xid, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, sizeHintsFields),
        nullptr);
    if (reply) {
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
        std::memcpy(hints.data(), xcb_get_property_value(reply), std::min(length, sizeof hints));
        std::free(reply);
    }
    // Whole numbers stay exact (pixel sizes); fractions keep three decimals.
    const double scale = aspect.width() == std::round(aspect.width()) && aspect.height() == std::round(aspect.height())
                             ? 1.0
                             : 1000.0;
    const auto numerator = static_cast<std::uint32_t>(std::lround(aspect.width() * scale));
    const auto denominator = static_cast<std::uint32_t>(std::lround(aspect.height() * scale));
    const bool constrained = aspect.width() > 0 && aspect.height() > 0;
    if (constrained)
        hints[0] |= aspectFlag;
    else
        hints[0] &= ~aspectFlag;
    hints[minAspectField] = hints[minAspectField + 2] = constrained ? numerator : 0;
    hints[minAspectField + 1] = hints[minAspectField + 3] = constrained ? denominator : 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xid, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        sizeHintsFields, hints.data());
    xcb_flush(connection);
}

}  // namespace

void setContentAspectRatio(QWidget& window, const QSizeF& aspect) {
    window.setProperty(aspectProperty, aspect);
    writeAspectHints(window, aspect);
}

QSizeF contentAspectRatio(const QWidget& window) { return window.property(aspectProperty).toSizeF(); }

}  // namespace tamso
