#pragma once

#include "dravlib/dravlib.h"

#include <cstdint>
#include <vector>

namespace dravlib {

// Encodes an animation whose frames are pulled through `readFrame`; returns the GIF's bytes.
// Throws Failure (DRAVLIB_STOPPED when the callback stops) or std::bad_alloc; everything it made
// is released on the way out.
std::vector<std::uint8_t> encodeGIFAnimation(std::uint32_t width, std::uint32_t height, std::size_t frameCount,
                                             dravlib_read_frame readFrame, void* context);

}  // namespace dravlib
