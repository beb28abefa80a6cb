/*
 * Runs queued blocks on one worker thread. async appends under the mutex and wakes the thread; run
 * takes blocks from the front one at a time and calls each outside the lock. sync wraps a block
 * with a promise, so the caller waits for it and receives any exception it threw. The destructor
 * sets ending_ and joins the thread.
 */
#include "Tamso/Platform/SerialQueue.h"

#include <future>

#include <pthread.h>

namespace tamso {

// thread_ is declared last, so every other field is built before run starts reading them.
SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard guard(lock_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& block) {
    std::promise<void> done;
    async([&] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // Blocks until the wrapper has run on the queue's thread; a stored exception is rethrown here.
    done.get_future().get();
}

void SerialQueue::run() {
    // Thread names hold 15 characters: keep the label's end, its most specific part.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return ending_ || !blocks_.empty(); });
            // Returns only when ending_ is set and nothing waits, so blocks queued before
            // destruction still run.
            if (blocks_.empty()) return;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
    }
}

}  // namespace tamso
