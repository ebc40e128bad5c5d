#pragma once

// Coroutine tasks: an `async` function returns Task<T>, `await` is co_await, a thrown error is a
// thrown exception.
//
// A Task<T> is lazy: it starts when it is awaited (it then runs on its awaiter's executor and shares
// its awaiter's cancellation) or when spawn() starts it on an executor. Wherever a task is resumed
// after a wait (a sleep, a continuation, another task that moved to another executor), it comes
// back on the executor it runs on, so a task on the main executor stays on the main thread across
// every co_await; resumeOn() moves it to another executor.

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::core {

template <class T = void> class Task;

namespace detail {

/// What every coroutine of this file knows about itself.
struct PromiseBase {
    std::coroutine_handle<> continuation;           // the awaiting coroutine, if any
    std::shared_ptr<Executor> executor;             // where this task runs; null: wherever resumed
    std::shared_ptr<Executor> continuationExecutor; // where the awaiting coroutine runs
    std::shared_ptr<CancellationState> cancellation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class P> constexpr bool isTaskPromise = std::is_base_of_v<PromiseBase, P>;

/// Hands control back to the awaiting coroutine: directly when both run on the same executor,
/// else by posting it to its own executor.
struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
        PromiseBase& promise = handle.promise();
        auto next = promise.continuation;
        if (!next) {
            return std::noop_coroutine();
        }
        if (!promise.continuationExecutor || promise.continuationExecutor == promise.executor) {
            return next;
        }
        auto target = promise.continuationExecutor; // the frame may be gone once posted
        target->post([next] { next.resume(); });
        return std::noop_coroutine();
    }
    void await_resume() noexcept {}
};

template <class T> using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T> struct TaskPromise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    FinalAwaiter final_suspend() noexcept { return {}; }
    template <class U> void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
    T take() {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

template <> struct TaskPromise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void take() {
        if (error) {
            std::rethrow_exception(error);
        }
    }
};

/// Resumes a suspended coroutine once two things have happened: its await_suspend finished, and
/// the awaited event came. Whichever comes second resumes it (on its executor, or inline when the
/// event came during await_suspend, which is then on that executor already).
struct ResumeGate {
    std::atomic<int> remaining{2};
    std::coroutine_handle<> handle;
    std::shared_ptr<Executor> executor;

    void complete() {
        if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (executor) {
                auto h = handle;
                executor->post([h] { h.resume(); });
            } else {
                handle.resume();
            }
        }
    }
    /// Called last in await_suspend: true while the coroutine must stay suspended.
    bool finishSuspend() { return remaining.fetch_sub(1, std::memory_order_acq_rel) != 1; }
};

/// Reads the awaiting coroutine's promise without suspending it.
struct PromiseProbe {
    PromiseBase* promise = nullptr;
    bool await_ready() const noexcept { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> handle) noexcept {
        if constexpr (isTaskPromise<P>) {
            promise = &handle.promise();
        }
        return false;
    }
};

} // namespace detail

/// A coroutine that produces a T (or nothing) or throws.
template <class T> class [[nodiscard]] Task {
public:
    using value_type = T;
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) {
                handle_.destroy();
            }
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) {
            handle_.destroy();
        }
    }

    bool valid() const { return static_cast<bool>(handle_); }

    struct Awaiter {
        Handle handle;
        bool await_ready() const {
            if (!handle) {
                throw std::logic_error("Awaiting an empty task (moved from, or default-made).");
            }
            if (handle.done()) {
                throw std::logic_error("Awaiting a task that has finished already: await a task once.");
            }
            return false;
        }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            auto& child = handle.promise();
            child.continuation = parent;
            if constexpr (detail::isTaskPromise<P>) {
                auto& promise = parent.promise();
                child.executor = promise.executor;
                child.continuationExecutor = promise.executor;
                child.cancellation = promise.cancellation;
            }
            return handle;
        }
        T await_resume() { return handle.promise().take(); }
    };

    /// Starts the task and waits for it. A task runs once: await it once.
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }
    Awaiter operator co_await() & noexcept { return Awaiter{handle_}; }

private:
    Handle handle_;
};

namespace detail {
template <class T> Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
} // namespace detail

// ---- Cancellation checks -------------------------------------------------------------------

/// `co_await checkCancellation();` throws CancellationError when the current task was cancelled.
struct CheckCancellation : detail::PromiseProbe {
    void await_resume() const {
        if (promise && promise->cancellation && promise->cancellation->isCancelled()) {
            throw CancellationError();
        }
    }
};
inline CheckCancellation checkCancellation() {
    return {};
}

/// `if (co_await taskIsCancelled()) ...`: whether the current task was cancelled.
struct TaskIsCancelled : detail::PromiseProbe {
    bool await_resume() const noexcept {
        return promise && promise->cancellation && promise->cancellation->isCancelled();
    }
};
inline TaskIsCancelled taskIsCancelled() {
    return {};
}

/// The current task's cancellation state (null outside a spawned task), to hand to callbacks.
struct CurrentCancellation : detail::PromiseProbe {
    std::shared_ptr<CancellationState> await_resume() const noexcept {
        return promise ? promise->cancellation : nullptr;
    }
};
inline CurrentCancellation currentCancellation() {
    return {};
}

/// The executor the current task runs on (null when it runs wherever it is resumed).
struct CurrentExecutor : detail::PromiseProbe {
    std::shared_ptr<Executor> await_resume() const noexcept { return promise ? promise->executor : nullptr; }
};
inline CurrentExecutor currentExecutor() {
    return {};
}

// ---- Hopping executors ----------------------------------------------------------------------

/// `co_await resumeOn(executor);` moves the rest of the current task to `executor`. When the task
/// returns to its awaiter, the awaiter carries on on its own executor again.
struct ResumeOn {
    Executor* target;
    bool await_ready() const noexcept { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> handle) {
        auto executor = target->shared();
        if constexpr (detail::isTaskPromise<P>) {
            auto& promise = handle.promise();
            bool alreadyThere = promise.executor == executor && executor->isCurrent();
            promise.executor = executor;
            if (alreadyThere) {
                return false;
            }
        }
        executor->post([handle] { handle.resume(); });
        return true;
    }
    void await_resume() const noexcept {}
};
inline ResumeOn resumeOn(Executor& executor) {
    return ResumeOn{&executor};
}
inline ResumeOn resumeOnMain() {
    return ResumeOn{&MainExecutor::shared()};
}

namespace detail {
template <class F> auto runOnOwned(Executor& executor, F body) -> Task<std::invoke_result_t<F&>> {
    co_await resumeOn(executor);
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        body();
    } else {
        co_return body();
    }
}
} // namespace detail

/// Runs `body` on `executor` and gives its result back to the awaiting task on the task's own
/// executor (the other platform's "run on the main actor").
///
/// As with withContinuation, a body that captures by value must be a named variable: g++ 12
/// destroys such a lambda temporary twice inside a co_await expression.
template <class F> auto runOn(Executor& executor, F&& body) {
    static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::decay_t<F>>,
                  "name a body that captures by value before co_await (see runOn)");
    return detail::runOnOwned<std::decay_t<F>>(executor, std::forward<F>(body));
}

// ---- Sleeping -------------------------------------------------------------------------------

/// `co_await sleepUntil(deadline, clock);` suspends the task until `deadline` of `clock`. Throws
/// CancellationError at once when the task is cancelled before or during the sleep.
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, Clock::TimePoint deadline) : clock_(&clock), deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }

    template <class P> bool await_suspend(std::coroutine_handle<P> handle) {
        auto& s = *state_;
        s.gate.handle = handle;
        if constexpr (detail::isTaskPromise<P>) {
            s.gate.executor = handle.promise().executor;
            s.cancellation = handle.promise().cancellation;
        }
        if (s.cancellation && s.cancellation->isCancelled()) {
            s.cancelled = true;
            return false;
        }
        if (deadline_ <= clock_->now()) {
            // Nothing to wait for: yield once to the executor, like any other await.
            s.settled = true;
            if (s.gate.executor) {
                s.gate.executor->post([handle] { handle.resume(); });
                return true;
            }
            return false;
        }
        auto state = state_;
        s.timer = clock_->callAt(deadline_, [state] {
            if (!state->settled.exchange(true)) {
                state->gate.complete();
            }
        });
        if (s.cancellation) {
            s.handlerId = s.cancellation->addHandler([state] {
                if (!state->settled.exchange(true)) {
                    state->cancelled = true;
                    state->timer.cancel();
                    state->gate.complete();
                }
            });
        }
        return s.gate.finishSuspend();
    }

    void await_resume() const {
        if (state_->cancellation) {
            state_->cancellation->removeHandler(state_->handlerId);
        }
        if (state_->cancelled) {
            throw CancellationError();
        }
    }

private:
    struct State {
        detail::ResumeGate gate;
        std::atomic<bool> settled{false};
        bool cancelled = false;
        WorkHandle timer;
        std::shared_ptr<CancellationState> cancellation;
        std::uint64_t handlerId = 0;
    };
    Clock* clock_;
    Clock::TimePoint deadline_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline SleepAwaiter sleepUntil(Clock::TimePoint deadline, Clock& clock = defaultClock()) {
    return SleepAwaiter(clock, deadline);
}
inline SleepAwaiter sleepFor(Clock::Duration duration, Clock& clock = defaultClock()) {
    return SleepAwaiter(clock, clock.now() + duration);
}

} // namespace platform::core
