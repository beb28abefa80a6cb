#pragma once

#include <string_view>

namespace tamso {

// Failures the engine gets over on its own (a damaged movie tail read up to the damage, say), which
// reach no caller as errors. The engine writes to no stream itself: the application hands it a
// sink that logs them, and until it does they go nowhere.
using EngineLogSink = void (*)(std::string_view message);

// Sets the sink for every later report; from any thread.
void setEngineLogSink(EngineLogSink sink) noexcept;

// Passes `message`, which says what failed and why, to the sink, if there is one.
void logEngineFailure(std::string_view message) noexcept;

}  // namespace tamso
