#pragma once

// Awaiting publishers from tasks.

#include "Platform/core/Task.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <mutex>
#include <stdexcept>

namespace platform::reactive {

/// Thrown by firstValue() when the publisher finished without a value that matched.
class NoValueError : public std::runtime_error {
public:
    NoValueError() : std::runtime_error("The publisher finished without a value.") {}
};

/// Waits for the first value of `publisher` that satisfies `isIncluded` (any value by default)
/// and gives it back on the awaiting task's executor. Throws the publisher's failure,
/// NoValueError when it finishes first, and CancellationError when the task is cancelled while it
/// waits. The subscription ends as soon as the wait does.
template <class T, class F> core::Task<T> firstValue(AnyPublisher<T> publisher, F isIncluded) {
    struct Wait {
        std::mutex mutex; // guards subscription and ended
        AnyCancellable subscription;
        bool ended = false;

        void end() {
            AnyCancellable subscriptionToEnd;
            {
                std::lock_guard lock(mutex);
                ended = true;
                subscriptionToEnd = std::move(subscription);
            }
        }
    };
    auto wait = std::make_shared<Wait>();
    auto body = [wait, publisher, isIncluded](core::Continuation<T> continuation) mutable {
        continuation.onCancel([wait, continuation] {
            continuation.resumeThrowing(core::CancellationError());
            wait->end();
        });
        auto subscription = publisher.sink(
            [wait, continuation](const Completion& completion) {
                continuation.resumeThrowing(completion.isFinished() ? std::make_exception_ptr(NoValueError())
                                                                    : completion.error);
                wait->end();
            },
            [wait, continuation, isIncluded](const T& value) mutable {
                if (isIncluded(value) && continuation.resume(value)) {
                    wait->end();
                }
            });
        std::lock_guard lock(wait->mutex);
        if (!wait->ended && !continuation.isResumed()) {
            wait->subscription = std::move(subscription);
        }
    };
    co_return co_await core::withContinuation<T>(body);
}

template <class T> core::Task<T> firstValue(AnyPublisher<T> publisher) {
    return firstValue(std::move(publisher), [](const T&) { return true; });
}

} // namespace platform::reactive
