#include "Platform/core/ThreadPool.hpp"

#include <algorithm>
#include <atomic>

namespace platform::core {

namespace {
thread_local const ThreadPool* tCurrentPool = nullptr;
std::atomic<ThreadPool*> gSharedPool{nullptr};

// The shared pool is leaked on purpose: its workers live until the process ends, and what runs on
// them while the statics are destroyed must read none of them. A job still in the middle of its
// work then is a crash waiting to happen all the same (a painter on a worker while the graphics
// library's statics go), so as the main thread leaves the process, before the first static is
// destroyed (its thread-local objects go first), the exit waits a moment for the pool to finish
// what it has. A job that waits on the main thread, or one that never ends, lets the exit go on
// after the bound, as before.
struct SharedPoolDrainAtExit {
    ~SharedPoolDrainAtExit() {
        if (auto* pool = gSharedPool.load()) {
            pool->waitUntilIdle(std::chrono::seconds(2));
        }
    }
};

// Made on the main thread as the process starts (static initialisation runs there).
[[maybe_unused]] const bool gDrainsAtExit = [] {
    static thread_local SharedPoolDrainAtExit drain;
    (void)drain;
    return true;
}();
} // namespace

ThreadPool& ThreadPool::shared() {
    static auto* pool = [] {
        auto* made = new std::shared_ptr<ThreadPool>(
            make(std::max<std::size_t>(2, std::thread::hardware_concurrency()), "pool"));
        gSharedPool = made->get();
        return made;
    }();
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

bool ThreadPool::waitUntilIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(core_->mutex);
    // On one of the pool's own threads, the job calling this is not waited for.
    const std::size_t self = isCurrent() ? 1 : 0;
    ++core_->waiters;
    const bool idle =
        core_->idle.wait_for(lock, bound, [&] { return core_->queue.empty() && core_->running <= self; });
    --core_->waiters;
    return idle;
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
        ++core->running;
        lock.unlock();
        if (work) {
            work();
        }
        work = nullptr; // release captures (perhaps the pool itself) before taking the lock again
        lock.lock();
        --core->running;
        if (core->waiters > 0) {
            core->idle.notify_all();
        }
        if (core->stopping) {
            tCurrentPool = nullptr; // the pool may be gone; never compare against it again
        }
    }
}

} // namespace platform::core
