#pragma once

#include "Platform/core/Executor.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::core {

/// The main executor of the process: work posted here runs on the main thread, one item at a
/// time, in the order it was posted. Whatever must run on the main thread (the main actor) is
/// posted here.
///
/// A run loop (RunLoop) drives it in a running process: it installs a wake-up handler, and drains
/// the queue on the main thread whenever woken. Tests drive it by hand with runPending() and
/// runUntilIdle(), together with a ManualClock.
class MainExecutor final : public Executor {
public:
    static MainExecutor& shared();

    /// True on the process's main thread (the thread whose id is the process id).
    static bool isMainThread();

    void post(Work work) override;
    bool isCurrent() const override { return isMainThread(); }
    std::string label() const override { return "main"; }

    /// Runs the work that was queued when called (not work those items post). Main thread only.
    /// Returns how many items ran.
    std::size_t runPending();

    /// Runs work until the queue is empty, including work posted meanwhile. Main thread only.
    /// Stops after `limit` items so a task that keeps reposting itself cannot hang a test.
    std::size_t runUntilIdle(std::size_t limit = 10'000'000);

    /// Runs main-thread work as it arrives until `done` returns true or `timeout` of real time has
    /// passed; true when `done` held. For tests and small tools that wait for work arriving from
    /// other threads (a file watcher, the thread pool); a running process uses its run loop.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    bool hasPending() const;

    /// True while a wake-up handler is installed: a run loop drains the queue, so work posted now
    /// runs on a later turn of the loop.
    bool isDriven() const;

    /// Called (on the posting thread) after each post; a run loop uses it to wake the main thread.
    /// Install it before the loop runs; nullptr removes it.
    void setWakeUpHandler(std::function<void()> handler);

private:
    MainExecutor() = default;
    bool runOne();

    mutable std::mutex mutex_; // guards queue_ and wakeUp_
    std::condition_variable arrived_;
    std::deque<Work> queue_;
    std::shared_ptr<std::function<void()>> wakeUp_;
};

} // namespace platform::core
