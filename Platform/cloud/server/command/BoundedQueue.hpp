#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::cloud::server::http {

// A fixed pool of workers over a bounded queue of waiting connections. When the queue is full,
// the connection is handed to a short-lived thread that answers its request with 503 and
// Retry-After (`turningAway()` is true there) and closes it, so a flood never queues without end.
class BoundedQueue : public httplib::TaskQueue {
public:
    BoundedQueue(std::size_t threads, std::size_t capacity);

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

    // Whether this thread only turns requests away (the queue was full).
    static bool turningAway();

private:
    static constexpr int kMaximumRefusing = 16;

    void work();

    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    std::vector<std::thread> workers_;
    int refusing_ = 0;
    bool stopping_ = false;
};

} // namespace platform::cloud::server::http
