#pragma once

// Bridges a callback into an awaitable:
//
//     auto bytes = co_await withContinuation<Data>([&](Continuation<Data> continuation) {
//         reader.read(path, [continuation](Data data) { continuation.resume(std::move(data)); });
//     });
//
// The body runs at once, inside the co_await. The task resumes (on its own executor) when the
// continuation is resumed with a value or an error, from any thread. Only the first resume counts.
// When every copy of the continuation is dropped without a resume, the task resumes with a
// BrokenContinuationError instead of hanging for ever.

#include "Platform/core/TaskCore.hpp"

#include <mutex>
#include <stdexcept>

namespace platform::core {

/// The error a task sees when the callback it waited for was dropped without answering.
class BrokenContinuationError : public std::logic_error {
public:
    BrokenContinuationError()
        : std::logic_error("The callback was dropped without resuming its continuation.") {}
};

namespace detail {

template <class T> struct ContinuationState {
    ResumeGate gate;
    std::atomic<bool> resumed{false};
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    std::shared_ptr<CancellationState> cancellation;
    std::mutex mutex; // guards handlerIds
    std::vector<std::uint64_t> handlerIds;

    bool settle(std::optional<Stored<T>> result, std::exception_ptr failure) {
        if (resumed.exchange(true)) {
            return false;
        }
        value = std::move(result);
        error = std::move(failure);
        gate.complete();
        return true;
    }
};

/// Owned by the continuation's copies; the last one gone answers for a callback that never did.
template <class T> struct ContinuationGuard {
    std::shared_ptr<ContinuationState<T>> state;
    explicit ContinuationGuard(std::shared_ptr<ContinuationState<T>> s) : state(std::move(s)) {}
    ~ContinuationGuard() { state->settle(std::nullopt, std::make_exception_ptr(BrokenContinuationError())); }
};

} // namespace detail

template <class T> class Continuation {
public:
    explicit Continuation(std::shared_ptr<detail::ContinuationGuard<T>> guard) : guard_(std::move(guard)) {}

    /// Resumes the task with `value`; false when it was resumed before.
    template <class U = T>
    requires(!std::is_void_v<T>) bool resume(U&& value) const {
        return guard_->state->settle(detail::Stored<T>(std::forward<U>(value)), nullptr);
    }

    bool resume() const requires std::is_void_v<T> {
        return guard_->state->settle(std::monostate{}, nullptr);
    }

    /// Resumes the task by throwing `error` from its co_await; false when it was resumed before.
    bool resumeThrowing(std::exception_ptr error) const {
        return guard_->state->settle(std::nullopt, std::move(error));
    }
    template <class E> bool resumeThrowing(E error) const {
        return resumeThrowing(std::make_exception_ptr(std::move(error)));
    }

    bool isResumed() const { return guard_->state->resumed.load(); }

    /// Whether the waiting task was cancelled.
    bool isCancelled() const {
        auto& cancellation = guard_->state->cancellation;
        return cancellation && cancellation->isCancelled();
    }

    /// Runs `handler` (on the cancelling thread, or at once when cancelled already) if the waiting
    /// task is cancelled before it resumes; it normally stops the work and resumes with a
    /// CancellationError. Call it from the body. The handler must not hold this continuation.
    void onCancel(std::function<void()> handler) const {
        auto& state = *guard_->state;
        if (!state.cancellation) {
            return;
        }
        auto id = state.cancellation->addHandler(std::move(handler));
        std::lock_guard lock(state.mutex);
        state.handlerIds.push_back(id);
    }

private:
    std::shared_ptr<detail::ContinuationGuard<T>> guard_;
};

template <class T, class Body> class ContinuationAwaiter {
public:
    explicit ContinuationAwaiter(Body body) : body_(std::move(body)) {}

    bool await_ready() const noexcept { return false; }

    template <class P> bool await_suspend(std::coroutine_handle<P> handle) {
        state_->gate.handle = handle;
        if constexpr (detail::isTaskPromise<P>) {
            state_->gate.executor = handle.promise().executor;
            state_->cancellation = handle.promise().cancellation;
        }
        {
            Continuation<T> continuation(std::make_shared<detail::ContinuationGuard<T>>(state_));
            try {
                body_(continuation);
            } catch (...) {
                continuation.resumeThrowing(std::current_exception());
            }
        }
        return state_->gate.finishSuspend();
    }

    T await_resume() {
        if (state_->cancellation) {
            std::lock_guard lock(state_->mutex);
            for (auto id : state_->handlerIds) {
                state_->cancellation->removeHandler(id);
            }
            state_->handlerIds.clear();
        }
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state_->value);
        }
    }

private:
    Body body_;
    std::shared_ptr<detail::ContinuationState<T>> state_ = std::make_shared<detail::ContinuationState<T>>();
};

/// Runs `body` with a Continuation<T> and waits until it is resumed.
///
/// g++ 12 destroys a lambda temporary that owns captured objects twice when it is written inside
/// a co_await expression. A body that captures by value must therefore be a named variable
/// (`auto body = [state](Continuation<int> c) {...}; co_await withContinuation<int>(body);`);
/// a temporary body may capture by reference only. The assertion below keeps the other form out.
template <class T, class Body> ContinuationAwaiter<T, std::decay_t<Body>> withContinuation(Body&& body) {
    static_assert(std::is_lvalue_reference_v<Body> || std::is_trivially_destructible_v<std::decay_t<Body>>,
                  "name a body that captures by value before co_await (see withContinuation)");
    return ContinuationAwaiter<T, std::decay_t<Body>>(std::forward<Body>(body));
}

} // namespace platform::core
