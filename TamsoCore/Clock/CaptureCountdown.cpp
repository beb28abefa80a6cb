/*
 * Maps a second count back to its countdown choice by scanning allCases, and words each choice for
 * display.
 */
#include "TamsoCore/Clock/CaptureCountdown.h"

namespace tamso {

std::optional<CaptureCountdown> CaptureCountdown::fromRawValue(int seconds) {
    for (CaptureCountdown countdown : allCases)
        if (countdown.rawValue() == seconds) return countdown;
    return std::nullopt;
}

std::string CaptureCountdown::label() const {
    // Off reads "None" rather than "0 seconds".
    if (value_ == off) return "None";
    return std::to_string(rawValue()) + " seconds";
}

}  // namespace tamso
