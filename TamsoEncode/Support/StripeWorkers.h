#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamso {

// A few persistent threads that run the jobs 0 … count − 1 of one call together with the
// calling thread, and return when all are done. Jobs of one call must be independent.
class StripeWorkers {
public:
    explicit StripeWorkers(std::size_t threads);
    ~StripeWorkers();
    StripeWorkers(const StripeWorkers&) = delete;
    StripeWorkers& operator=(const StripeWorkers&) = delete;

    // How many jobs run at once: the threads and the caller.
    std::size_t concurrency() const { return threads_.size() + 1; }

    // Runs job(i) for every i below `count`; rethrows the first exception a job threw.
    void run(std::size_t count, const std::function<void(std::size_t)>& job);

private:
    void work();
    void runJobs();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t finished_ = 0;
    std::size_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

}  // namespace tamso
