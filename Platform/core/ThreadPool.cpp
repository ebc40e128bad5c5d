#include "Platform/core/ThreadPool.hpp"

#include <algorithm>

namespace platform::core {

namespace {
thread_local const ThreadPool* tCurrentPool = nullptr;
}

ThreadPool& ThreadPool::shared() {
    // Leaked on purpose: its workers live until the process ends.
    static auto* pool = new std::shared_ptr<ThreadPool>(
        make(std::max<std::size_t>(2, std::thread::hardware_concurrency()), "pool"));
    return **pool;
}

std::shared_ptr<ThreadPool> ThreadPool::make(std::size_t threads, std::string label) {
    return std::shared_ptr<ThreadPool>(new ThreadPool(std::max<std::size_t>(1, threads), std::move(label)));
}

ThreadPool::ThreadPool(std::size_t threads, std::string label) : label_(std::move(label)) {
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { workerLoop(); });
    }
}

ThreadPool::~ThreadPool() {
    shutdown();
}

void ThreadPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    available_.notify_all();
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

void ThreadPool::post(Work work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    available_.notify_one();
}

bool ThreadPool::isCurrent() const {
    return tCurrentPool == this;
}

void ThreadPool::workerLoop() {
    tCurrentPool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return; // stopping, and nothing left
        }
        Work work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (work) {
            work();
        }
        work = nullptr; // release captures before taking the lock again
        lock.lock();
    }
}

} // namespace platform::core
