#include "TamsoCore/Support/FreedMemory.h"

#include <QCoreApplication>
#include <QTimer>

#include <malloc.h>

namespace tamso {

void limitAllocatorArenas() { mallopt(M_ARENA_MAX, 2); }

void returnFreedMemory() { malloc_trim(0); }

void returnFreedMemorySoon() {
    static bool pending = false;
    if (pending || !QCoreApplication::instance()) return;
    pending = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        pending = false;
        returnFreedMemory();
    });
}

}  // namespace tamso
