/*
 * Exercises gpucompute end to end. The tests check that a grid the thread groups do not divide
 * still runs each position exactly once, that an exception thrown by a kernel leaves its command
 * buffer in error, and that makeBuffer refuses lengths of zero or beyond the device limit.
 */
#include "gpucompute/gpucompute.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace gpucompute;

// A grid that thread groups do not divide: every position runs exactly once, edges included.
TEST(GPUComputeTest, ADispatchRunsEveryGridPositionOnce) {
    const auto device = Device::makeDefault({.maxBufferLength = 1 << 20, .threadExecutionWidth = 8,
                                             .maxTotalThreadsPerThreadgroup = 32});
    const std::size_t width = 37, height = 5;
    const auto counts = device->makeBuffer(width * height);
    // The row length comes from inline bytes at index 1. Each position increments its own byte, so
    // no two threads touch the same cell.
    const auto pipeline = device->makeComputePipelineState([](const KernelArguments& arguments, ThreadPosition at) {
        const std::uint32_t rowLength = *reinterpret_cast<const std::uint32_t*>(arguments.bytes(1).data());
        auto& cell = arguments.buffer(0)[at.y * rowLength + at.x];
        cell = static_cast<std::byte>(std::to_integer<int>(cell) + 1);
    });
    const auto commands = device->makeCommandQueue()->makeCommandBuffer();
    const auto encoder = commands->makeComputeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setBuffer(counts, 0, 0);
    const std::uint32_t rowLength = width;
    encoder->setBytes(&rowLength, sizeof rowLength, 1);
    // A 37×5 grid with 8×4 groups gives 5×2 = 10 groups. The last column covers x = 32..36 and the
    // second row covers only y = 4.
    encoder->dispatchThreads({width, height, 1}, {8, 4, 1});
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    ASSERT_EQ(commands->status(), CommandBuffer::Status::completed);
    // Exactly 1 per cell: a skipped position would show 0 and a repeated one 2.
    for (std::size_t i = 0; i < width * height; ++i) EXPECT_EQ(std::to_integer<int>(counts->contents()[i]), 1) << i;
}

TEST(GPUComputeTest, AKernelThatThrowsFailsItsCommandBuffer) {
    const auto device = Device::makeDefault();
    const auto pipeline = device->makeComputePipelineState([](const KernelArguments&, ThreadPosition at) {
        // x=3 lies in the first group (x 0..3). Its exception is caught by runGroups and turns
        // into the error status.
        if (at.x == 3) throw std::runtime_error("fault");
    });
    const auto commands = device->makeCommandQueue()->makeCommandBuffer();
    const auto encoder = commands->makeComputeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    // A width of 10 with groups of 4 gives 3 groups, the last cut to x = 8..9.
    encoder->dispatchThreads({10, 1, 1}, {4, 1, 1});
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), CommandBuffer::Status::error);
}

TEST(GPUComputeTest, BuffersBeyondTheDeviceLimitAreRefused) {
    const auto device = Device::makeDefault({.maxBufferLength = 100});
    // 100 equals the limit and is accepted; one byte more, and zero, are refused.
    EXPECT_NE(device->makeBuffer(100), nullptr);
    EXPECT_EQ(device->makeBuffer(101), nullptr);
    EXPECT_EQ(device->makeBuffer(0), nullptr);
}

}  // namespace
