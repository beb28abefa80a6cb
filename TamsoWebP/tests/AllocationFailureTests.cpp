/*
 * Counts the allocations of one in-memory encoding of a 12 x 8 animation, then runs it again once
 * per allocation with just that one made to fail, for one frame and for three. Each run must
 * either succeed with output, or return a failure code with both outputs reset to null and zero.
 * Across all the runs, at least one failure has to surface as a frame failure and at least one as
 * out of memory.
 */
#include "FailingAllocator.h"
#include "TamsoWebP/tamso_webp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Allocation-free, so that only the library and libwebp allocate while the allocator is armed.
int stripedFrame(void *, uint32_t index, uint8_t *destination, size_t size)
{
    // Sets all four bytes of every pixel, alpha always 255; blue steps by 90 per index, so
    // neighbouring frames differ in every pixel and each one is encoded over the whole canvas.
    for (size_t i = 0; i < size; i += 4) {
        destination[i] = uint8_t(i * 7 + index * 50);
        destination[i + 1] = uint8_t(i / 4 + index);
        destination[i + 2] = uint8_t(index * 90);
        destination[i + 3] = 255;
    }
    return 0;
}

struct Outcome {
    int code;
    bool outputsCleared;
    bool outputPresent;
};

// Seeds the outputs with non-null, non-zero values so that a failure path leaving them untouched
// shows up. tamso_webp_encode_animation resets them before anything can fail, so outputsCleared
// checks that they stay reset.
Outcome encodeWithFailure(uint32_t frameCount, long allocationToFail)
{
    uint8_t *data = reinterpret_cast<uint8_t *>(0x1);
    size_t size = 12345;
    failing_allocator_arm(allocationToFail);
    const int code = tamso_webp_encode_animation(stripedFrame, nullptr, nullptr, 12, 8, frameCount, 50, 0, &data, &size);
    failing_allocator_disarm();
    const Outcome outcome{code, data == nullptr && size == 0, data != nullptr && size > 0};
    if (code == TAMSO_WEBP_OK) {
        tamso_webp_free(data);
    }
    return outcome;
}

long allocationsOfOneEncoding(uint32_t frameCount)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    // Arming with 0 counts the allocations without failing any, giving the number of runs the test
    // steps through.
    failing_allocator_arm(0);
    const int code = tamso_webp_encode_animation(stripedFrame, nullptr, nullptr, 12, 8, frameCount, 50, 0, &data, &size);
    const long count = failing_allocator_disarm();
    EXPECT_EQ(code, TAMSO_WEBP_OK);
    tamso_webp_free(data);
    return count;
}

// Fails each allocation of an encoding in turn; under a leak checker this also proves that every
// failure path releases what it took.
TEST(TamsoWebPAllocationFailures, EveryFailureEndsInACodeWithClearedOutputs)
{
    std::set<int> codes;
    for (const uint32_t frameCount : {1u, 3u}) {
        const long allocations = allocationsOfOneEncoding(frameCount);
        ASSERT_GT(allocations, 0) << "the allocator replacement is not in effect "
                                     "(under valgrind, add --soname-synonyms=somalloc=nouserintercepts)";
        for (long k = 1; k <= allocations; ++k) {
            SCOPED_TRACE(testing::Message() << frameCount << " frames, allocation " << k << " of " << allocations);
            const Outcome outcome = encodeWithFailure(frameCount, k);
            codes.insert(outcome.code);
            if (outcome.code == TAMSO_WEBP_OK) {
                EXPECT_TRUE(outcome.outputPresent);
            } else {
                EXPECT_TRUE(outcome.outputsCleared);
                // Expects every failure code to lie numerically between these two codes of the
                // header.
                EXPECT_GE(outcome.code, TAMSO_WEBP_CONFIGURATION_FAILED);
                EXPECT_LE(outcome.code, TAMSO_WEBP_OUT_OF_MEMORY);
            }
        }
    }
    // A failed allocation inside WebPEncode comes back as a frame failure, because encode_area
    // maps any encoding failure to it. A failed pixel buffer, or a failed realloc in
    // write_to_memory (reported as a write failure), comes back as out of memory.
    for (const int expected : {TAMSO_WEBP_FRAME_FAILED, TAMSO_WEBP_OUT_OF_MEMORY}) {
        EXPECT_TRUE(codes.count(expected)) << "no allocation failure led to code " << expected;
    }
}

} // namespace
