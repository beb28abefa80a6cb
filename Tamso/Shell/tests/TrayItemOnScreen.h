#pragma once

// The tray item as a person meets it on the test display: where the desktop shows it, clicks on
// it made with xdotool, and the menus those clicks open.
#include "Tamso/Platform/XConnection.h"
#include "Tamso/Shell/StatusItemController.h"
#include "TamsoCore/Workflow/AppWorkflow.h"

#include "EventLoop.h"

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <optional>
#include <ostream>

// Texts in failure messages as they read.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tamso {

inline void PrintTo(AppWorkflowPhase::Case phase, std::ostream* out) {
    constexpr const char* names[] = {"picking", "countdown", "recording", "exporting",
                                     "failed",  "idle",      "arming",    "finalizing"};
    *out << names[static_cast<int>(phase)];
}

}  // namespace tamso

namespace tamso::testing {

inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The item's own window, which a system tray embeds; none where a StatusNotifier host draws it.
inline QWidget* trayWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return widget;
    return nullptr;
}

inline bool trayWindowExposed() {
    QWidget* window = trayWindow();
    return window && window->windowHandle() && window->windowHandle()->isExposed();
}

// Moves the pointer to `point` and waits until the server has it there.
inline bool movePointer(const QPoint& point) {
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())}) &&
           runEventLoopUntil([&] { return QCursor::pos() == point; });
}

inline QImage grabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The bounding box of the pixels in which two pictures of the screen differ.
inline QRect changedArea(const QImage& before, const QImage& after) {
    QRect box;
    for (int y = 0; y < before.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < before.width(); ++x)
            if (a[x] != b[x]) box |= QRect(x, y, 1, 1);
    }
    return box;
}

// The screen once it has changed from `before` and settled: unchanged for a quarter of a second
// (a panel repaints its parts one by one); none when it does not change.
inline std::optional<QImage> screenAfterChange(const QImage& before) {
    QImage last;
    QDeadlineTimer steady;
    const bool settled = runEventLoopUntil([&] {
        const QImage now = grabScreen();
        if (now == before || now != last) {
            last = now;
            steady.setRemainingTime(250);
            return false;
        }
        return steady.hasExpired();
    }, 20000);
    return settled ? std::optional(last) : std::nullopt;
}

// Where the desktop shows the item, in screen pixels; none when it does not show it. An embedded
// item is where its window is, once the tray has shown it. An item that a StatusNotifier host
// draws is found as a person finds it: the place on the screen that changes when the item's
// symbol does, back and forth (the pointer kept off the panels, so that no tooltip shows).
inline std::optional<QRect> placeOnScreen(const StatusItemController& controller, AppWorkflow& workflow) {
    if (trayWindow()) {
        if (!runEventLoopUntil([&] { return !controller.statusItem()->geometry().isEmpty() && trayWindowExposed(); },
                               20000))
            return std::nullopt;
        return controller.statusItem()->geometry();
    }
    if (!movePointer(QGuiApplication::primaryScreen()->geometry().center())) return std::nullopt;
    // The first change may be the item's first showing, which moves what else the panel shows; the
    // second shows the item alone.
    QImage idle = grabScreen();
    std::optional<QImage> picking;
    for (int round = 0; round < 2; ++round) {
        workflow.chooseTarget(CaptureMode::area);
        picking = screenAfterChange(idle);
        workflow.cancelSelection();
        const std::optional<QImage> back = picking ? screenAfterChange(*picking) : std::nullopt;
        if (!back) return std::nullopt;
        if (round == 0) idle = *back;
    }
    return changedArea(idle, *picking);
}

// Puts the pointer on the item shown at `place`. An embedded item may still be moved by its tray
// after it first shows: the pointer goes to where its window is until the window has seen it
// enter. An item a host draws stays where it was found.
inline bool pointAtItem(const StatusItemController& controller, const QRect& place) {
    if (!trayWindow()) return movePointer(place.center());
    for (int attempt = 0; attempt < 50; ++attempt) {
        movePointer(controller.statusItem()->geometry().center());
        if (runEventLoopUntil([] { return trayWindow() && trayWindow()->underMouse(); }, 200)) return true;
    }
    return false;
}

// Clicks mouse button `button` ("1" left, "3" right) on the item shown at `place`.
inline bool clickItem(const StatusItemController& controller, const QRect& place, const char* button) {
    return pointAtItem(controller, place) && xdotool({QStringLiteral("click"), QString::fromLatin1(button)});
}

// Whether some program holds the keyboard, as an open menu does; asked with a grab of a
// connection of the test's own, let go at once.
inline bool keyboardIsGrabbed() {
    const x11::Connection x;
    auto reply = x11::adopt(xcb_grab_keyboard_reply(
        x.get(),
        xcb_grab_keyboard(x.get(), 0, x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    const bool grabbed = !reply || reply->status != XCB_GRAB_STATUS_SUCCESS;
    xcb_ungrab_keyboard(x.get(), XCB_CURRENT_TIME);
    xcb_flush(x.get());
    return grabbed;
}

// The texts of a menu's items in order; separators read as empty.
inline QStringList itemTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << (action->isSeparator() ? QString() : action->text());
    return texts;
}

}  // namespace tamso::testing
