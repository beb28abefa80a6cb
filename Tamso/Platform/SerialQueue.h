#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tamso {

// Runs blocks one after another, in the order they were added, on a thread of its own. Dropping
// the queue runs the blocks still waiting, then ends the thread.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Blocks must not throw.
    void async(std::function<void()> block);
    // Runs `block` on the queue and waits for it; never call from the queue itself.
    void sync(const std::function<void()>& block);

private:
    void run();

    std::string label_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace tamso
