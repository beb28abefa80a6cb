#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace tamso {

// A thread of its own that runs one job at a time, so that a render overlaps two stages of a
// frame (composing and encoding): the caller starts a job, does its own part, then waits for the
// job before starting the next one. Keeping a single job in flight keeps the order of frames and
// of progress reports, and the memory of one frame.
class BackgroundWorker {
public:
    BackgroundWorker() : thread_([this] { work(); }) {}

    // Lets a running job finish, then ends the thread.
    ~BackgroundWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Starts `job`; call only when no job is running (after wait()).
    void start(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
            busy_ = true;
        }
        changed_.notify_all();
    }

    // Waits until the job started last is done; rethrows what it threw. Returns at once when
    // no job runs.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !busy_; });
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || busy_; });
            if (stopping_) return;
            std::function<void()> job = std::move(job_);
            lock.unlock();
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            error_ = error;
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: it starts working on the members above
};

}  // namespace tamso
