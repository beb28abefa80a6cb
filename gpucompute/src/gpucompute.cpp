/*
 * Implements the CPU-backed compute interface. An encoder snapshots the current pipeline and bound
 * arguments into each dispatch. A committed command buffer replays the ended passes on its own
 * thread. Each dispatch is cut into thread groups that Device::runGroups hands out to worker
 * threads. The buffer's status is guarded by its mutex, and a condition variable wakes waiters
 * when run ends in completed or error. The expected order is: make encoder, bind, dispatch,
 * endEncoding, commit, then wait. After commit no new encoders are made.
 */
#include "gpucompute/gpucompute.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace gpucompute {

// An unbound or out-of-range index yields an empty span rather than throwing.
std::span<std::byte> KernelArguments::buffer(std::size_t index) const {
    return index < buffers_.size() ? buffers_[index] : std::span<std::byte>{};
}

std::span<const std::byte> KernelArguments::bytes(std::size_t index) const {
    if (index >= bytes_.size()) return {};
    return bytes_[index];
}

void ComputeCommandEncoder::setComputePipelineState(std::shared_ptr<ComputePipelineState> pipeline) {
    pipeline_ = std::move(pipeline);
}

// A null buffer or an offset past its length binds an empty span. For example, length 100 at
// offset 40 gives 60 bytes starting at byte 40. The span does not own memory, so the buffer is
// also pushed onto held_.
void ComputeCommandEncoder::setBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) {
    if (arguments_.buffers_.size() <= index) arguments_.buffers_.resize(index + 1);
    arguments_.buffers_[index] = buffer && offset <= buffer->length()
                                     ? std::span<std::byte>(buffer->contents() + offset, buffer->length() - offset)
                                     : std::span<std::byte>{};
    held_.push_back(std::move(buffer));
}

// The bytes are copied at once, so the caller's variable may change or go away after this call.
void ComputeCommandEncoder::setBytes(const void* bytes, std::size_t length, std::size_t index) {
    if (arguments_.bytes_.size() <= index) arguments_.bytes_.resize(index + 1);
    const auto* first = static_cast<const std::byte*>(bytes);
    arguments_.bytes_[index].assign(first, first + length);
}

// arguments_ is copied into the dispatch, so later setBuffer or setBytes calls do not reach
// earlier dispatches. Dispatches after endEncoding or without a pipeline are dropped without
// notice.
void ComputeCommandEncoder::dispatchThreads(Size grid, Size threadsPerThreadgroup) {
    if (ended_ || !pipeline_) return;
    dispatches_.push_back({pipeline_, arguments_, grid, threadsPerThreadgroup});
}

void ComputeCommandEncoder::endEncoding() { ended_ = true; }

CommandBuffer::~CommandBuffer() {
    if (runner_.joinable()) runner_.join();
}

std::shared_ptr<ComputeCommandEncoder> CommandBuffer::makeComputeCommandEncoder() {
    std::lock_guard lock(mutex_);
    // Once committed, a new encoder could never run, so null is returned instead.
    if (status_ != Status::notEnqueued) return nullptr;
    encoders_.push_back(std::make_shared<ComputeCommandEncoder>());
    return encoders_.back();
}

void CommandBuffer::commit() {
    std::lock_guard lock(mutex_);
    // A second commit does nothing. The runner thread it starts is joined by the destructor.
    if (status_ != Status::notEnqueued) return;
    status_ = Status::committed;
    runner_ = std::thread([this] { run(); });
}

void CommandBuffer::waitUntilCompleted() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and returns at once if run has already finished.
    // Before commit the status never changes, so the wait would not end.
    changed_.wait(lock, [&] { return status_ == Status::completed || status_ == Status::error; });
}

CommandBuffer::Status CommandBuffer::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// After the first failure, ok stays false and every later dispatch is skipped, but the status is
// still set.
void CommandBuffer::run() {
    bool ok = true;
    for (const auto& encoder : encoders_) {
        // A pass that was never ended is not run, and fails the buffer.
        if (!encoder->ended_) ok = false;
        for (const auto& dispatch : encoder->dispatches_) {
            if (!ok) break;
            // A zero group size is raised to 1 so the ceiling divisions below never divide by
            // zero.
            const Size group{std::max<std::size_t>(dispatch.group.width, 1), std::max<std::size_t>(dispatch.group.height, 1),
                             std::max<std::size_t>(dispatch.group.depth, 1)};
            // Ceiling division: grid width 37 with groups of 8 gives 5 groups across, and the last
            // one covers x = 32..36.
            const std::size_t across = (dispatch.grid.width + group.width - 1) / group.width;
            const std::size_t down = (dispatch.grid.height + group.height - 1) / group.height;
            const std::size_t deep = (dispatch.grid.depth + group.depth - 1) / group.depth;
            ok = device_->runGroups(across * down * deep, [&](std::size_t g) {
                // Splits the flat group index x-first. With across=5 and down=2, g=7 gives gx=2,
                // gy=1, gz=0.
                const std::size_t gx = g % across, gy = g / across % down, gz = g / (across * down);
                // Each bound is clipped by std::min to the grid, so edge groups run only the
                // positions inside it.
                for (std::size_t z = gz * group.depth; z < std::min((gz + 1) * group.depth, dispatch.grid.depth); ++z)
                    for (std::size_t y = gy * group.height; y < std::min((gy + 1) * group.height, dispatch.grid.height); ++y)
                        for (std::size_t x = gx * group.width; x < std::min((gx + 1) * group.width, dispatch.grid.width); ++x)
                            dispatch.pipeline->function(dispatch.arguments, {static_cast<std::uint32_t>(x),
                                                                             static_cast<std::uint32_t>(y),
                                                                             static_cast<std::uint32_t>(z)});
            });
        }
    }
    std::lock_guard lock(mutex_);
    // The status is written under the lock before notifying, so a waiter checking its predicate
    // cannot miss the change.
    status_ = ok ? Status::completed : Status::error;
    changed_.notify_all();
}

// No workers are created here; runGroups starts threads for each call.
std::shared_ptr<Device> Device::makeDefault(Limits limits) { return std::make_shared<Device>(limits); }

std::shared_ptr<Buffer> Device::makeBuffer(std::size_t length) {
    // The limit is inclusive: a length equal to maxBufferLength is allowed.
    if (length == 0 || length > limits_.maxBufferLength) return nullptr;
    try {
        return std::make_shared<Buffer>(length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<ComputePipelineState> Device::makeComputePipelineState(KernelFunction function) {
    if (!function) return nullptr;
    return std::make_shared<ComputePipelineState>(std::move(function), limits_.threadExecutionWidth,
                                                  limits_.maxTotalThreadsPerThreadgroup);
}

bool Device::runGroups(std::size_t groups, const std::function<void(std::size_t group)>& job) {
    // hardware_concurrency may report 0, hence the floor of 1. Capping at `groups` starts no idle
    // threads. With zero groups, work() returns immediately.
    const std::size_t workers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), groups);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The atomic post-increment hands each group index to exactly one worker. After any throw,
        // workers stop taking new groups, though groups already running finish.
        for (std::size_t g; !failed && (g = next++) < groups;) {
            try {
                job(g);
            } catch (...) {
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    // The calling thread is itself one of the workers, so only workers−1 extra threads are
    // started.
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
    return !failed;
}

}  // namespace gpucompute
