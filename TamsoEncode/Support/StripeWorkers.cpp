/*
 * Runs a numbered batch of jobs on persistent threads and the calling thread together. run()
 * stores the job, the count and fresh counters under the mutex and bumps generation_, which wakes
 * the workers. Each participant takes the next index under the lock, runs the job unlocked and
 * counts it finished. The caller then waits on done_ until every index is finished and rethrows
 * the first stored exception.
 */
#include "TamsoEncode/Support/StripeWorkers.h"

#include <utility>

namespace tamso {

StripeWorkers::StripeWorkers(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

StripeWorkers::~StripeWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

// Takes jobs until none is left; called with the mutex held, returns with it held.
void StripeWorkers::runJobs() {
    // adopt_lock takes over the mutex the caller holds; release() at the end hands it back still
    // locked.
    std::unique_lock lock(mutex_, std::adopt_lock);
    while (next_ < count_) {
        const std::size_t index = next_++;
        // The job stays valid while unlocked because run() does not return before finished_
        // reaches count_.
        const auto* job = job_;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*job)(index);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
        if (++finished_ == count_) done_.notify_all();
    }
    lock.release();
}

void StripeWorkers::work() {
    std::unique_lock lock(mutex_);
    std::size_t seen = generation_;
    for (;;) {
        // Comparing generations rather than a flag makes each worker join each batch once and
        // ignore spurious wakeups.
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        lock.release();
        runJobs();
        lock = std::unique_lock(mutex_, std::adopt_lock);
    }
}

void StripeWorkers::run(std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    std::unique_lock lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    error_ = nullptr;
    ++generation_;
    lock.unlock();
    wake_.notify_all();

    lock.lock();
    lock.release();
    runJobs();
    lock = std::unique_lock(mutex_, std::adopt_lock);
    // The caller may find no index left while workers still run theirs, so it waits for all of
    // them.
    done_.wait(lock, [&] { return finished_ == count_; });
    job_ = nullptr;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace tamso
