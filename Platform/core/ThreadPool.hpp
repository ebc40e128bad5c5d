#pragma once

#include "Platform/core/Executor.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::core {

/// A fixed set of worker threads running posted work concurrently, in no promised order. The
/// shared pool is where background work runs (the global queues of the other platform); its size
/// follows the number of processors (at least two threads).
class ThreadPool final : public Executor {
public:
    static ThreadPool& shared();
    static std::shared_ptr<ThreadPool> make(std::size_t threads, std::string label);

    ~ThreadPool() override;

    void post(Work work) override;
    bool isCurrent() const override;
    std::string label() const override { return label_; }

    std::size_t threadCount() const { return workers_.size(); }

    /// Stops taking work, lets the workers finish the queue and joins them. Called by the
    /// destructor; never call it from one of the pool's own threads.
    void shutdown();

    /// Waits, at most `bound`, until nothing is queued or running (work posted meanwhile counts).
    /// True when the pool went idle. The shared pool does this as the main thread leaves the
    /// process, before any static is destroyed.
    bool waitUntilIdle(std::chrono::milliseconds bound);

private:
    ThreadPool(std::size_t threads, std::string label);

    /// What the workers share. Held by each worker too, so the last reference to a pool may be
    /// dropped on one of its own threads: that thread is then detached and finishes on its own.
    struct Core {
        std::mutex mutex; // guards the queue, stopping, running and waiters
        std::condition_variable available;
        std::condition_variable idle; // told as each job ends while someone waits for the pool
        std::deque<Work> queue;
        bool stopping = false;
        std::size_t running = 0;
        std::size_t waiters = 0;
    };
    static void workerLoop(const ThreadPool* pool, std::shared_ptr<Core> core);

    std::string label_;
    std::shared_ptr<Core> core_ = std::make_shared<Core>();
    std::vector<std::thread> workers_;
};

} // namespace platform::core
