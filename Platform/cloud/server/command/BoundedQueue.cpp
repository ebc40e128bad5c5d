/*
 * Runs connection tasks on fixed workers, and on short-lived detached threads when the queue is
 * full. One mutex and one condition variable serve workers, enqueue() and shutdown(), so each
 * waiter rechecks its own condition.
 */
#include "BoundedQueue.hpp"

namespace platform::cloud::server::http {

namespace {
thread_local bool refusingThread = false;
} // namespace

BoundedQueue::BoundedQueue(std::size_t threads, std::size_t capacity) : capacity_(capacity) {
    for (std::size_t i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

bool BoundedQueue::turningAway() {
    return refusingThread;
}

void BoundedQueue::enqueue(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (waiting_.size() < capacity_) {
        waiting_.push_back(std::move(task));
        changed_.notify_one();
        return;
    }
    // At most a few refusals at a time; beyond that the listener waits, which holds back
    // accepting more connections.
    changed_.wait(lock, [&] { return refusing_ < kMaximumRefusing; });
    // Counted under the lock before the thread starts, so shutdown() cannot overlook it.
    ++refusing_;
    std::thread([this, task = std::move(task)] {
        refusingThread = true;
        task();
        std::lock_guard done(mutex_);
        --refusing_;
        // Notified with the lock still held: once shutdown() sees the count at zero, the queue may
        // be destroyed.
        changed_.notify_all();
    }).detach();
}

void BoundedQueue::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Joined without the lock, which the workers need to drain the queue.
    for (auto& worker : workers_)
        worker.join();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return refusing_ == 0; });
}

void BoundedQueue::work() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty())
                return; // stopping, and every accepted connection was served
            task = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Run unlocked, so other workers can take tasks meanwhile.
        task();
    }
}

} // namespace platform::cloud::server::http
