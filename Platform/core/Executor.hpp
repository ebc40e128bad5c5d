#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace platform::core {

/// Something that runs work: the main executor, the shared thread pool, a serial executor.
///
/// Executors are always owned by a std::shared_ptr (their factories make sure of it), so delayed
/// work and suspended tasks can keep the executor they will run on alive.
class Executor : public std::enable_shared_from_this<Executor> {
public:
    virtual ~Executor() = default;

    /// Queues `work` to run as soon as the executor gets to it. Safe from any thread.
    virtual void post(Work work) = 0;

    /// True when the calling thread is running work of this executor right now (for the main
    /// executor: when called on the main thread).
    virtual bool isCurrent() const = 0;

    virtual std::string label() const = 0;

    std::shared_ptr<Executor> shared() { return shared_from_this(); }
};

/// Posts `work` and returns a handle that can keep it from running (a cancellable work item).
WorkHandle postCancellable(Executor& executor, Work work);

/// Runs `work` on `executor` once `delay` has passed on `clock`.
WorkHandle postAfter(Executor& executor, Clock::Duration delay, Work work, Clock& clock = defaultClock());

/// Runs `work` on `executor` at `deadline` of `clock`.
WorkHandle postAt(Executor& executor, Clock::TimePoint deadline, Work work, Clock& clock = defaultClock());

/// Runs `work` on `executor` every `interval`, the first time one interval from now, until the
/// handle is cancelled. Deadlines stay on the grid of the first one; an interval missed while the
/// executor was busy is skipped, never run twice in a burst.
WorkHandle postRepeating(Executor& executor, Clock::Duration interval, Work work,
                         Clock& clock = defaultClock());

} // namespace platform::core
