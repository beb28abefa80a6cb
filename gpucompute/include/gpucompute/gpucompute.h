#pragma once

// gpucompute: a small compute interface — a device, command queues, command buffers, compute
// encoders, shared buffers and pipelines over kernel functions — whose device runs a dispatch's
// grid of threads, thread group by thread group, on CPU worker threads. Kernels are C++
// functions called once per grid position.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace gpucompute {

struct Size {
    std::size_t width = 1;
    std::size_t height = 1;
    std::size_t depth = 1;
};

// Memory that the CPU and the device share.
class Buffer {
public:
    explicit Buffer(std::size_t length) : storage_(length) {}
    std::size_t length() const { return storage_.size(); }
    std::byte* contents() { return storage_.data(); }

private:
    std::vector<std::byte> storage_;
};

// What one kernel invocation sees: the buffers and inline bytes bound by index.
class KernelArguments {
public:
    std::span<std::byte> buffer(std::size_t index) const;
    std::span<const std::byte> bytes(std::size_t index) const;

private:
    friend class ComputeCommandEncoder;
    std::vector<std::span<std::byte>> buffers_;
    std::vector<std::vector<std::byte>> bytes_;
};

struct ThreadPosition {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
};

using KernelFunction = std::function<void(const KernelArguments&, ThreadPosition)>;

class ComputePipelineState {
public:
    ComputePipelineState(KernelFunction function, std::size_t threadExecutionWidth, std::size_t maxThreads)
        : function(std::move(function)), threadExecutionWidth(threadExecutionWidth),
          maxTotalThreadsPerThreadgroup(maxThreads) {}

    const KernelFunction function;
    const std::size_t threadExecutionWidth;
    const std::size_t maxTotalThreadsPerThreadgroup;
};

class Device;

// Records the commands of one compute pass.
class ComputeCommandEncoder {
public:
    std::string label;

    void setComputePipelineState(std::shared_ptr<ComputePipelineState> pipeline);
    void setBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index);
    void setBytes(const void* bytes, std::size_t length, std::size_t index);
    // Runs the kernel once for every position of `grid`, in groups of `threadsPerThreadgroup`;
    // groups at the grid's edge are cut to it.
    void dispatchThreads(Size grid, Size threadsPerThreadgroup);
    void endEncoding();

private:
    friend class CommandBuffer;
    struct Dispatch {
        std::shared_ptr<ComputePipelineState> pipeline;
        KernelArguments arguments;
        Size grid;
        Size group;
    };
    std::shared_ptr<ComputePipelineState> pipeline_;
    std::vector<std::shared_ptr<Buffer>> held_;  // kept alive until the pass has run
    KernelArguments arguments_;
    std::vector<Dispatch> dispatches_;
    bool ended_ = false;
};

class CommandBuffer {
public:
    enum class Status { notEnqueued, committed, completed, error };

    explicit CommandBuffer(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    ~CommandBuffer();

    std::shared_ptr<ComputeCommandEncoder> makeComputeCommandEncoder();
    // Starts running the ended passes on the device; returns at once.
    void commit();
    void waitUntilCompleted();
    Status status() const;

private:
    void run();

    std::shared_ptr<Device> device_;
    std::vector<std::shared_ptr<ComputeCommandEncoder>> encoders_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Status status_ = Status::notEnqueued;
    std::thread runner_;
};

class CommandQueue {
public:
    explicit CommandQueue(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    std::shared_ptr<CommandBuffer> makeCommandBuffer() { return std::make_shared<CommandBuffer>(device_); }

private:
    std::shared_ptr<Device> device_;
};

class Device : public std::enable_shared_from_this<Device> {
public:
    struct Limits {
        std::size_t maxBufferLength = std::size_t{1} << 32;
        std::size_t threadExecutionWidth = 32;
        std::size_t maxTotalThreadsPerThreadgroup = 1024;
    };

    // The device of this machine: as many workers as it has hardware threads.
    static std::shared_ptr<Device> makeDefault(Limits limits);
    static std::shared_ptr<Device> makeDefault() { return makeDefault(Limits{}); }

    // Null when the length is 0 or beyond the device's limit, or the memory cannot be had.
    std::shared_ptr<Buffer> makeBuffer(std::size_t length);
    std::shared_ptr<CommandQueue> makeCommandQueue() { return std::make_shared<CommandQueue>(shared_from_this()); }
    std::shared_ptr<ComputePipelineState> makeComputePipelineState(KernelFunction function);

    // Runs `groups` jobs across the workers and waits for all of them; true when none threw.
    bool runGroups(std::size_t groups, const std::function<void(std::size_t group)>& job);

    explicit Device(Limits limits) : limits_(limits) {}

private:
    Limits limits_;
};

}  // namespace gpucompute
