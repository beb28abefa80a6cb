/*
 * Builds the recording window over a hub, a menu that does nothing and the pointer's screen, then
 * takes it down in an order that lets deferred deletions run while the hub still exists.
 */
#include "Tamso/RecordingWindow/tests/RecordingWindowTest.h"

#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/TamsoMenuController.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tamso::testing {

RecordingWindowTest::RecordingWindowTest() = default;
RecordingWindowTest::~RecordingWindowTest() = default;

void RecordingWindowTest::makeWindow(std::shared_ptr<CaptureTargetSelecting> selector) {
    app = selector ? makeAppController(scratch / "settings.ini", std::move(selector))
                   : makeAppController(scratch / "settings.ini");
    // The menu's three callbacks are empty, so the tray cannot show or hide any window during a
    // test.
    menu = std::make_unique<TamsoMenuController>(*app, [] {}, [] {}, [] {});
    // The pointer is moved before the controller exists, so the window opens on the primary
    // screen.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
    controller = std::make_unique<RecordingWindowController>(*app, *menu);
}

void RecordingWindowTest::TearDown() {
    if (controller) {
        app->workflow()->cancelSelection();
        controller->close();
    }
    // Windows closed for deletion go now, while the hub they use is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The controller goes here, while the hub and menu it was made over still exist.
    controller.reset();
}

}  // namespace tamso::testing
