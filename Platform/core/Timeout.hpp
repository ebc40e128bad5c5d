#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <stdexcept>

namespace platform::core {

/// Thrown by withTimeout() when the operation did not finish in time.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("The operation timed out.") {}
};

/// Runs `operation` as a child task (on the awaiting task's executor, or the pool) and gives its
/// result, or throws TimeoutError once `limit` has passed on `clock`; the operation is then
/// cancelled and left to finish on its own. Cancelling the awaiting task cancels the operation.
template <class T>
Task<T> withTimeout(Clock::Duration limit, Task<T> operation, Clock& clock = defaultClock()) {
    auto executor = co_await currentExecutor();
    auto child = spawn(executor ? *executor : ThreadPool::shared(), std::move(operation));
    auto parent = co_await currentCancellation();
    std::uint64_t parentHandler = parent ? parent->addHandler([child] { child.cancel(); }) : 0;
    WorkHandle timer;
    auto race = [&timer, &clock, limit, child](Continuation<void> continuation) {
        timer = clock.callAfter(limit, [continuation, child] {
            if (continuation.resumeThrowing(TimeoutError())) {
                child.cancel();
            }
        });
        child.notifyWhenDone(continuation);
    };
    std::exception_ptr timedOut;
    try {
        co_await withContinuation<void>(race);
    } catch (...) {
        timedOut = std::current_exception();
    }
    timer.cancel();
    if (parent) {
        parent->removeHandler(parentHandler);
    }
    if (timedOut) {
        std::rethrow_exception(timedOut);
    }
    co_return child.result();
}

} // namespace platform::core
