#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tamso {

// The variable-width LZW coder of GIF image data. Codes start one bit wider than
// `minimumCodeSize`, grow up to 12 bits, and a clear code restarts the string table once code
// 4095 has been assigned. The result is the packed code stream (least-significant bit first),
// not yet cut into sub-blocks. Every index must be below 2^minimumCodeSize; the GIF writer
// always passes 8.
std::vector<std::uint8_t> lzwCompress(std::span<const std::uint8_t> indices, int minimumCodeSize = 8);

}  // namespace tamso
