#pragma once

#include "TamsoEncode/Support/Image.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace tamso {

// Encodes frames on a thread of its own, one at a time, so that the caller composes the next
// frame meanwhile. The caller waits for the previous frame before handing over the next one,
// which keeps the order of frames and of progress reports, and keeps just one frame in flight.
class BackgroundFrameEncoder {
public:
    // `encode` gets a copy of each submitted frame, or null for "the same as the last one",
    // with the tag it was submitted with.
    explicit BackgroundFrameEncoder(std::function<void(const BGRAImage*, std::int64_t tag)> encode)
        : encode_(std::move(encode)), thread_([this] { run(); }) {}

    // Lets the frame in flight finish, then ends the thread.
    ~BackgroundFrameEncoder() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    BackgroundFrameEncoder(const BackgroundFrameEncoder&) = delete;
    BackgroundFrameEncoder& operator=(const BackgroundFrameEncoder&) = delete;

    // Waits until the frame handed over last is encoded; rethrows what its encoding threw.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !busy_; });
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

    // Hands over a copy of `frame` (or null); call only after wait().
    void submit(const BGRAImage* frame, std::int64_t tag) {
        repeat_ = frame == nullptr;
        if (frame) slot_ = *frame;
        tag_ = tag;
        {
            std::lock_guard lock(mutex_);
            busy_ = true;
        }
        changed_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || busy_; });
            if (stopping_) return;
            lock.unlock();
            std::exception_ptr error;
            try {
                encode_(repeat_ ? nullptr : &slot_, tag_);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            error_ = error;
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::function<void(const BGRAImage*, std::int64_t)> encode_;
    BGRAImage slot_;
    bool repeat_ = false;
    std::int64_t tag_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace tamso
