#pragma once

#include "dravlib/dravlib.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace dravlib {

// Receives the GIF's bytes in order as they are made; throws to end the encoding.
using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t length)>;

// Encodes an animation whose frames are pulled through `readFrame`, handing its bytes to
// `write` on the caller's thread as soon as they are final. Throws Failure (DRAVLIB_STOPPED
// when the callback stops) or std::bad_alloc, or what `write` throws; everything it made is
// released on the way out.
void encodeGIFAnimation(std::uint32_t width, std::uint32_t height, std::size_t frameCount,
                        dravlib_read_frame readFrame, void* context, const ByteSink& write);

}  // namespace dravlib
