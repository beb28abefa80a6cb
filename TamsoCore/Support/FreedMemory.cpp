#include "TamsoCore/Support/FreedMemory.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

#include <malloc.h>

namespace tamso {

namespace {

// Handing memory back keeps the main thread for several milliseconds: long enough to stall an
// animation that the end of the work starts (closing an export starts a glide of about a second).
constexpr std::chrono::seconds returnDelay(2);

}  // namespace

void limitAllocatorArenas() { mallopt(M_ARENA_MAX, 2); }

void returnFreedMemory() { malloc_trim(0); }

void returnFreedMemorySoon() {
    static bool pending = false;
    if (pending || !QCoreApplication::instance()) return;
    pending = true;
    QTimer::singleShot(returnDelay, QCoreApplication::instance(), [] {
        pending = false;
        returnFreedMemory();
    });
}

}  // namespace tamso
