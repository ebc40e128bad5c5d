#pragma once

// A group of child tasks running concurrently (the other platform's task groups): add children,
// take their results in the order they finish, cancel the rest.
//
//     TaskGroup<Page> group(ThreadPool::shared(), co_await currentCancellation());
//     for (auto& cursor : cursors) {
//         group.addTask([cursor]() -> Task<Page> { co_return co_await fetchPage(cursor); });
//     }
//     while (auto page = co_await group.next()) { merge(*page); }

#include "Platform/core/Task.hpp"

#include <deque>

namespace platform::core {

template <class T> class TaskGroup {
public:
    using Result = detail::Stored<T>;

    /// Children run on `executor`. With `parent` (the awaiting task's cancellation, from
    /// `co_await currentCancellation()`), cancelling the parent task cancels every child.
    explicit TaskGroup(Executor& executor, std::shared_ptr<CancellationState> parent = nullptr)
        : executor_(executor.shared()), shared_(std::make_shared<Shared>()) {
        if (parent) {
            parent_ = std::move(parent);
            std::weak_ptr<Shared> weak = shared_;
            parentHandler_ = parent_->addHandler([weak] {
                if (auto shared = weak.lock()) {
                    shared->cancelAll();
                }
            });
        }
    }

    /// Cancels the children still running; they finish on their own.
    ~TaskGroup() {
        if (parent_) {
            parent_->removeHandler(parentHandler_);
        }
        shared_->cancelAll();
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void addTask(Task<T> task) {
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->running;
        }
        auto handle = spawn(*executor_, runChild(std::move(task), shared_));
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled) {
            handle.cancel();
        }
        shared_->children.push_back(std::move(handle));
    }

    /// Adds the task `body()` makes; `body` lives as long as the task runs.
    template <class F>
    requires std::is_invocable_v<F&>
    void addTask(F body) { addTask(detail::invokeOwned<F>(std::move(body))); }

    /// The result of the next child to finish (rethrowing its error), or nothing once no child
    /// is left.
    Task<std::optional<Result>> next() {
        auto shared = shared_;
        for (;;) {
            {
                std::unique_lock lock(shared->mutex);
                if (!shared->finished.empty()) {
                    auto outcome = std::move(shared->finished.front());
                    shared->finished.pop_front();
                    lock.unlock();
                    if (outcome.error) {
                        std::rethrow_exception(outcome.error);
                    }
                    co_return std::move(outcome.value);
                }
                if (shared->running == 0) {
                    co_return std::nullopt;
                }
            }
            auto wait = [shared](Continuation<void> continuation) {
                shared->waitForOutcome(std::move(continuation));
            };
            co_await withContinuation<void>(wait);
        }
    }

    /// Waits for every child; rethrows the first error met (after the children before it).
    Task<void> waitForAll() {
        for (;;) {
            auto outcome = co_await next();
            if (!outcome) {
                co_return;
            }
        }
    }

    void cancelAll() { shared_->cancelAll(); }
    bool isCancelled() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->cancelled;
    }
    /// True when no child runs and no result waits to be taken.
    bool isEmpty() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->running == 0 && shared_->finished.empty();
    }

private:
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };

    struct Shared {
        mutable std::mutex mutex; // guards every field
        std::deque<Outcome> finished;
        std::size_t running = 0;
        std::optional<Continuation<void>> waiter;
        std::vector<TaskHandle<void>> children;
        bool cancelled = false;

        void finish(Outcome outcome) {
            std::optional<Continuation<void>> waiting;
            {
                std::lock_guard lock(mutex);
                finished.push_back(std::move(outcome));
                --running;
                waiting.swap(waiter);
            }
            if (waiting) {
                waiting->resume();
            }
        }

        void waitForOutcome(Continuation<void> continuation) {
            {
                std::lock_guard lock(mutex);
                if (finished.empty() && running > 0) {
                    waiter = std::move(continuation);
                    return;
                }
            }
            continuation.resume();
        }

        void cancelAll() {
            std::vector<TaskHandle<void>> toCancel;
            {
                std::lock_guard lock(mutex);
                cancelled = true;
                toCancel = children;
            }
            for (auto& child : toCancel) {
                child.cancel();
            }
        }
    };

    static Task<void> runChild(Task<T> task, std::shared_ptr<Shared> shared) {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                outcome.value.emplace();
            } else {
                outcome.value.emplace(co_await std::move(task));
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        shared->finish(std::move(outcome));
    }

    std::shared_ptr<Executor> executor_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<CancellationState> parent_;
    std::uint64_t parentHandler_ = 0;
};

} // namespace platform::core
