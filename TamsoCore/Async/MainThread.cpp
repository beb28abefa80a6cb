/*
 * Queues work on the application object's event loop. Resuming a coroutine goes through the same
 * queue.
 */
#include "TamsoCore/Async/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tamso {

void postToMainThread(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // The connection is queued, so the work runs on a later turn even when it is posted from the
    // main thread.
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

void resumeOnMainThread(std::coroutine_handle<> coroutine) {
    postToMainThread([coroutine] { coroutine.resume(); });
}

}  // namespace tamso
