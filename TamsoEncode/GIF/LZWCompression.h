#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamso {

class StripeWorkers;

// The variable-width LZW coder of GIF image data. Codes start one bit wider than
// `minimumCodeSize`, grow up to 12 bits, and a clear code restarts the string table once code
// 4095 has been assigned. The result is the packed code stream (least-significant bit first),
// not yet cut into sub-blocks. Every index must be below 2^minimumCodeSize; the GIF writer
// always passes 8.
std::vector<std::uint8_t> lzwCompress(std::span<const std::uint8_t> indices, int minimumCodeSize = 8);

// The same code stream for `indices` cut into `pieces` runs of about equal length, each coded
// from an empty string table and joined by clear codes, so that the runs are coded at the same
// time on `workers` (or one after another without). One piece gives exactly lzwCompress's
// stream; more cost a few bytes per piece.
std::vector<std::uint8_t> lzwCompressInPieces(std::span<const std::uint8_t> indices, int minimumCodeSize,
                                              std::size_t pieces, StripeWorkers* workers);

// The pieces worth coding `count` indices in on `workers`: one per worker, each of at least
// 64 Ki indices, so that small images keep the single stream.
std::size_t lzwPieceCount(std::size_t count, const StripeWorkers* workers);

}  // namespace tamso
