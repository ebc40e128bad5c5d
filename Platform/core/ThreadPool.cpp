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
        workers_.emplace_back([this, core = core_] { workerLoop(this, core); });
    }
}

ThreadPool::~ThreadPool() {
    shutdown();
}

void ThreadPool::shutdown() {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->stopping) {
            return;
        }
        core_->stopping = true;
    }
    core_->available.notify_all();
    for (auto& worker : workers_) {
        if (!worker.joinable()) {
            continue;
        }
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

void ThreadPool::post(Work work) {
    {
        std::lock_guard lock(core_->mutex);
        core_->queue.push_back(std::move(work));
    }
    core_->available.notify_one();
}

bool ThreadPool::isCurrent() const {
    return tCurrentPool == this;
}

void ThreadPool::workerLoop(const ThreadPool* pool, std::shared_ptr<Core> core) {
    tCurrentPool = pool;
    std::unique_lock lock(core->mutex);
    for (;;) {
        core->available.wait(lock, [&] { return core->stopping || !core->queue.empty(); });
        if (core->queue.empty()) {
            return; // stopping, and nothing left
        }
        Work work = std::move(core->queue.front());
        core->queue.pop_front();
        lock.unlock();
        if (work) {
            work();
        }
        work = nullptr; // release captures (perhaps the pool itself) before taking the lock again
        lock.lock();
        if (core->stopping) {
            tCurrentPool = nullptr; // the pool may be gone; never compare against it again
        }
    }
}

} // namespace platform::core
