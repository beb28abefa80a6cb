/*
 * Keeps one process-wide log sink in an atomic, so one thread may set it while others report,
 * without a lock.
 */
#include "TamsoEncode/Support/EngineLog.h"

#include <atomic>

namespace tamso {
namespace {

std::atomic<EngineLogSink> currentSink{nullptr};

}  // namespace

void setEngineLogSink(EngineLogSink sink) noexcept { currentSink.store(sink); }

void logEngineFailure(std::string_view message) noexcept {
    if (const EngineLogSink sink = currentSink.load()) sink(message);
}

}  // namespace tamso
