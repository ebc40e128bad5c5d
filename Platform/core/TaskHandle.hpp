#pragma once

// Spawned tasks: spawn() starts a task on an executor (the other platform's `Task { ... }`) and
// returns a handle to cancel it or to wait for its result. Dropping the handle lets the task run
// on; cancel() asks it to stop, which it sees at its next cancellation check or sleep.

#include "Platform/core/Continuation.hpp"
#include "Platform/core/EscapedExceptions.hpp"
#include "Platform/core/TaskCore.hpp"

#include <chrono>
#include <condition_variable>

namespace platform::core {

namespace detail {

template <class T> struct SpawnState {
    std::shared_ptr<CancellationState> cancellation = std::make_shared<CancellationState>();
    std::mutex mutex; // guards every field below
    std::condition_variable finished;
    bool done = false;
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    bool errorRead = false; // someone was given the error (value(), result())
    // The main thread waits in wait(), running main-executor work: finishing wakes it.
    bool mainWaits = false;
    std::vector<Continuation<void>> waiters;

    SpawnState() = default;
    SpawnState(const SpawnState&) = delete;
    SpawnState& operator=(const SpawnState&) = delete;
    // The task and every handle are gone: an error nobody read escaped the task.
    ~SpawnState() {
        if (error && !errorRead) {
            handleUnobservedTaskError(error);
        }
    }

    void finish(std::optional<Stored<T>> result, std::exception_ptr failure) {
        std::vector<Continuation<void>> toResume;
        bool wakeMain = false;
        {
            std::lock_guard lock(mutex);
            value = std::move(result);
            error = std::move(failure);
            done = true;
            toResume.swap(waiters);
            wakeMain = mainWaits;
        }
        finished.notify_all();
        if (wakeMain) {
            // An empty piece of work: the main thread's wait sees the queue change under its lock,
            // so the wake-up is never lost between its check and its sleep.
            MainExecutor::shared().post({});
        }
        for (auto& waiter : toResume) {
            waiter.resume();
        }
    }

    void whenDone(Continuation<void> waiter) {
        {
            std::lock_guard lock(mutex);
            if (!done) {
                waiters.push_back(std::move(waiter));
                return;
            }
        }
        waiter.resume();
    }

    T get() {
        std::lock_guard lock(mutex);
        if (error) {
            errorRead = true;
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            return *value;
        }
    }
};

/// The root coroutine of a spawned task: runs the task and stores its outcome. It destroys
/// itself when done.
struct DetachedTask {
    struct promise_type : PromiseBase {
        DetachedTask get_return_object() noexcept {
            return DetachedTask{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

template <class T> DetachedTask drive(Task<T> task, std::shared_ptr<SpawnState<T>> state) {
    std::optional<Stored<T>> result;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result.emplace();
        } else {
            result.emplace(co_await std::move(task));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    state->finish(std::move(result), std::move(failure));
}

template <class F> auto invokeOwned(F body) -> std::invoke_result_t<F&> {
    // `body` lives in this frame for as long as the task it made runs.
    co_return co_await body();
}

} // namespace detail

template <class T> class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::SpawnState<T>> state) : state_(std::move(state)) {}

    bool isValid() const { return state_ != nullptr; }

    /// Asks the task to stop. Safe from any thread, any number of times.
    void cancel() const {
        if (state_) {
            state_->cancellation->cancel();
        }
    }
    bool isCancelled() const { return state_ && state_->cancellation->isCancelled(); }

    bool isDone() const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    /// Waits for the task and gives its result, or throws its error.
    Task<T> value() const {
        auto state = state_;
        auto wait = [state](Continuation<void> c) { state->whenDone(std::move(c)); };
        co_await withContinuation<void>(wait);
        co_return state->get();
    }

    /// Resumes `continuation` once the task has finished (at once when it has).
    void notifyWhenDone(Continuation<void> continuation) const { state_->whenDone(std::move(continuation)); }

    /// The result of a finished task, or its error; std::logic_error while it still runs.
    T result() const {
        if (!isDone()) {
            throw std::logic_error("The task has not finished.");
        }
        return state_->get();
    }

    /// Blocks until the task has finished or `timeout` of real time passed; true when finished. On
    /// the main thread it runs main-executor work meanwhile. For tests and process entry points.
    bool wait(std::chrono::milliseconds timeout) const {
        if (MainExecutor::isMainThread()) {
            {
                std::lock_guard lock(state_->mutex);
                state_->mainWaits = true;
            }
            return MainExecutor::shared().runUntil([this] { return isDone(); }, timeout);
        }
        std::unique_lock lock(state_->mutex);
        return state_->finished.wait_for(lock, timeout, [this] { return state_->done; });
    }

private:
    std::shared_ptr<detail::SpawnState<T>> state_;
};

/// Starts `task` on `executor`.
template <class T> TaskHandle<T> spawn(Executor& executor, Task<T> task) {
    auto state = std::make_shared<detail::SpawnState<T>>();
    auto root = detail::drive<T>(std::move(task), state);
    auto& promise = root.handle.promise();
    promise.executor = executor.shared();
    promise.cancellation = state->cancellation;
    auto handle = root.handle;
    executor.post([handle] { handle.resume(); });
    return TaskHandle<T>(state);
}

/// Starts the task that `body()` makes on `executor`; `body` (a lambda and its captures) is kept
/// alive for as long as the task runs, so a coroutine lambda may use its captures safely.
template <class F>
requires std::is_invocable_v<F&>
auto spawn(Executor& executor, F body) {
    return spawn(executor, detail::invokeOwned<F>(std::move(body)));
}

/// Starts `body()` on the main executor (a main-actor task).
template <class F> auto spawnOnMain(F body) {
    return spawn(MainExecutor::shared(), std::move(body));
}

} // namespace platform::core
