#include "TamsoEncode/GIF/LZWCompression.h"

#include "TamsoEncode/Support/StripeWorkers.h"

#include <algorithm>
#include <stdexcept>

namespace tamso {

namespace {

constexpr int maximumCodeWidth = 12;
constexpr std::uint32_t lastCode = (1u << maximumCodeWidth) - 1;

// Codes are packed least-significant bit first; whole bytes leave as soon as they are ready.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<std::uint8_t>& output) : output_(output) {}

    void write(std::uint32_t code, int width) {
        accumulator_ |= std::uint64_t{code} << bitCount_;
        bitCount_ += width;
        bitsWritten_ += static_cast<std::size_t>(width);
        while (bitCount_ >= 8) {
            output_.push_back(static_cast<std::uint8_t>(accumulator_));
            accumulator_ >>= 8;
            bitCount_ -= 8;
        }
    }

    // The last partial byte, upper bits zero.
    void flush() {
        if (bitCount_ > 0) output_.push_back(static_cast<std::uint8_t>(accumulator_));
        accumulator_ = 0;
        bitCount_ = 0;
    }

    std::size_t bitsWritten() const { return bitsWritten_; }

private:
    std::vector<std::uint8_t>& output_;
    std::uint64_t accumulator_ = 0;
    int bitCount_ = 0;
    std::size_t bitsWritten_ = 0;
};

// Maps a string, given as (prefix code << 8 | next index), to its code. An open-addressing hash
// small enough to stay in cache: at most 3838 strings live between two clears, so the table is
// never more than a quarter full. Every slot records the generation that stored it, which makes
// a reset one increment instead of a sweep over the table.
class StringTable {
public:
    StringTable() : slots_(slotCount, 0) {}

    // The slot holding `key` in the current generation, or else the free slot where it belongs.
    std::size_t probe(std::uint32_t key) const {
        const std::uint64_t wanted = (std::uint64_t{generation_} << keyBits) | key;
        std::size_t slot = (key * 0x9E3779B1u) >> (32 - slotBits);
        while (true) {
            const std::uint64_t entry = slots_[slot];
            if ((entry >> codeBits) == wanted || (entry >> generationShift) != generation_) return slot;
            slot = (slot + 1) & (slotCount - 1);
        }
    }

    bool holds(std::size_t slot, std::uint32_t key) const {
        return (slots_[slot] >> codeBits) == ((std::uint64_t{generation_} << keyBits) | key);
    }

    std::uint32_t code(std::size_t slot) const { return slots_[slot] & ((1u << codeBits) - 1); }

    void store(std::size_t slot, std::uint32_t key, std::uint32_t code) {
        slots_[slot] = (std::uint64_t{generation_} << generationShift) | (std::uint64_t{key} << codeBits) | code;
    }

    void reset() { ++generation_; }

private:
    static constexpr int slotBits = 14;
    static constexpr std::size_t slotCount = std::size_t{1} << slotBits;
    static constexpr int codeBits = 12;
    static constexpr int keyBits = 20;
    static constexpr int generationShift = codeBits + keyBits;

    std::vector<std::uint64_t> slots_;
    // Slots start at generation 0, so generation 1 begins with an empty table. A call cannot run
    // through 2^32 clears: each one needs thousands of indices.
    std::uint32_t generation_ = 1;
};

// A run of codes, packed like the whole stream, and its length in bits.
struct CodedPiece {
    std::vector<std::uint8_t> bytes;
    std::size_t bits = 0;
};

void requireMinimumCodeSize(int minimumCodeSize) {
    if (minimumCodeSize < 2 || minimumCodeSize > 8) {
        throw std::invalid_argument("LZW minimum code size must lie in 2 … 8");
    }
}

// Codes `indices` from an empty string table: after a clear code when it is the first piece,
// then ending with the end code when it is the last piece, else with the clear code that starts
// the next piece's empty table, after which the next piece starts as any run after a clear does.
CodedPiece codePiece(std::span<const std::uint8_t> indices, int minimumCodeSize, bool first, bool last) {
    const std::uint32_t clearCode = 1u << minimumCodeSize;
    const std::uint32_t endCode = clearCode + 1;
    const int initialWidth = minimumCodeSize + 1;

    CodedPiece piece;
    piece.bytes.reserve(indices.size() / 2 + 16);
    CodeWriter writer(piece.bytes);

    int width = initialWidth;
    std::uint32_t nextCode = clearCode + 2;
    if (first) writer.write(clearCode, width);
    if (!indices.empty()) {
        StringTable table;
        std::uint32_t prefix = indices[0];
        for (std::size_t i = 1; i < indices.size(); ++i) {
            const std::uint32_t index = indices[i];
            const std::uint32_t key = (prefix << 8) | index;
            const std::size_t slot = table.probe(key);
            if (table.holds(slot, key)) {
                prefix = table.code(slot);
                continue;
            }
            writer.write(prefix, width);
            if (nextCode > lastCode) {
                writer.write(clearCode, width);
                table.reset();
                nextCode = clearCode + 2;
                width = initialWidth;
            } else {
                table.store(slot, key, nextCode);
                // A decoder's table runs one entry behind this one; it widens after assigning
                // 2^width - 1, which is when this side has assigned 2^width.
                if (nextCode == (1u << width) && width < maximumCodeWidth) ++width;
                ++nextCode;
            }
            prefix = index;
        }
        writer.write(prefix, width);
        // Reading that code, the decoder adds the entry this side added a code earlier; when
        // that fills its width, it reads the next code one bit wider.
        if (nextCode == (1u << width) && width < maximumCodeWidth) ++width;
    }
    writer.write(last ? endCode : clearCode, width);
    writer.flush();
    piece.bits = writer.bitsWritten();
    return piece;
}

// Appends `piece` to the `length` bits of `stream`. Unused high bits of a last byte are zero,
// so the next piece's bits can be or-ed into it.
void appendBits(std::vector<std::uint8_t>& stream, std::size_t& length, const CodedPiece& piece) {
    const unsigned shift = length % 8;
    if (shift == 0) {
        stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
    } else {
        for (const std::uint8_t byte : piece.bytes) {
            stream.back() |= static_cast<std::uint8_t>(byte << shift);
            stream.push_back(static_cast<std::uint8_t>(byte >> (8 - shift)));
        }
    }
    length += piece.bits;
    stream.resize((length + 7) / 8);
}

}  // namespace

std::vector<std::uint8_t> lzwCompress(std::span<const std::uint8_t> indices, int minimumCodeSize) {
    requireMinimumCodeSize(minimumCodeSize);
    return codePiece(indices, minimumCodeSize, true, true).bytes;
}

std::vector<std::uint8_t> lzwCompressInPieces(std::span<const std::uint8_t> indices, int minimumCodeSize,
                                              std::size_t pieces, StripeWorkers* workers) {
    requireMinimumCodeSize(minimumCodeSize);
    pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(indices.size(), 1));
    if (pieces == 1) return codePiece(indices, minimumCodeSize, true, true).bytes;

    std::vector<CodedPiece> coded(pieces);
    const auto code = [&](std::size_t piece) {
        const std::size_t begin = indices.size() * piece / pieces;
        const std::size_t end = indices.size() * (piece + 1) / pieces;
        coded[piece] = codePiece(indices.subspan(begin, end - begin), minimumCodeSize, piece == 0, piece + 1 == pieces);
    };
    if (workers) {
        workers->run(pieces, code);
    } else {
        for (std::size_t piece = 0; piece < pieces; ++piece) code(piece);
    }

    std::size_t bytes = 0;
    for (const CodedPiece& piece : coded) bytes += piece.bytes.size();
    std::vector<std::uint8_t> stream;
    stream.reserve(bytes + 1);
    std::size_t length = 0;
    for (const CodedPiece& piece : coded) appendBits(stream, length, piece);
    return stream;
}

std::size_t lzwPieceCount(std::size_t count, const StripeWorkers* workers) {
    constexpr std::size_t minimumPiece = std::size_t{1} << 16;
    if (!workers) return 1;
    return std::clamp<std::size_t>(count / minimumPiece, 1, workers->concurrency());
}

}  // namespace tamso
