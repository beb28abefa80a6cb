#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>

namespace tamso::testing {

// Runs the main event loop until `done` holds; false if it still does not after `guard`
// milliseconds (a hang guard, not a measurement).
inline bool runEventLoopUntil(const std::function<bool()>& done, int guard = 10000) {
    QDeadlineTimer deadline(guard);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

}  // namespace tamso::testing
