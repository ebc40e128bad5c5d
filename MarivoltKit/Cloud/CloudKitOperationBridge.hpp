#pragma once

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "Platform/cloud/Operations.hpp"
#include "Platform/core/Continuation.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

namespace marivolt {

// Hands the result of one running cloud operation to exactly one waiting task, whichever comes
// first: the operation's completion, a failure reported while it runs, or the waiting task's
// cancellation. Any thread may call finish() and cancel(); the continuation is resumed, and the
// operation cancelled, only after the lock is released. One bridge serves one operation.
//
//     auto bridge = std::make_shared<CloudKitOperationBridge<void>>();
//     auto body = [&](Continuation<void> continuation) {
//         continuation.onCancel([bridge] { bridge->cancel(); });
//         ... callbacks of `operation` end in bridge->finish(...) ...
//         bridge->begin(operation, continuation, addOperation);
//     };
//     co_await withContinuation<void>(body);
template <class Value> class CloudKitOperationBridge {
public:
    using Operation = std::shared_ptr<platform::cloud::DatabaseOperation>;
    using AddOperation = std::function<void(Operation)>;
    // A value (monostate for void) or an error.
    using Success = std::conditional_t<std::is_void_v<Value>, std::monostate, Value>;
    struct Result {
        std::optional<Success> value;
        std::exception_ptr error;

        static Result success(Success value) { return Result{std::move(value), nullptr}; }
        static Result success() requires std::is_void_v<Value> { return Result{std::monostate{}, nullptr}; }
        static Result failure(std::exception_ptr error) { return Result{std::nullopt, std::move(error)}; }
    };

    // Stores the operation and the continuation and starts the operation with `addOperation`;
    // when the result is decided already (the task was cancelled first), cancels the operation and
    // resumes the continuation at once instead, without starting the operation.
    void begin(Operation operation, platform::core::Continuation<Value> continuation,
               AddOperation addOperation) {
        std::optional<Result> decided;
        {
            std::lock_guard lock(mutex_);
            if (!terminal_) {
                operation_ = operation;
                continuation_ = std::move(continuation);
            } else {
                decided = terminal_;
            }
        }
        if (!decided) {
            addOperation(std::move(operation));
            return;
        }
        if (operation)
            operation->cancel();
        deliver(continuation, *decided);
    }

    // Decides the result unless it is decided already; then, outside the lock, cancels the operation
    // when `cancellingOperation` and resumes the waiting task. True when this call decided it.
    bool finish(Result result, bool cancellingOperation) {
        std::optional<platform::core::Continuation<Value>> continuation;
        Operation operation;
        {
            std::lock_guard lock(mutex_);
            if (terminal_)
                return false;
            terminal_ = result;
            continuation.swap(continuation_);
            operation.swap(operation_);
        }
        if (cancellingOperation && operation)
            operation->cancel();
        if (continuation)
            deliver(*continuation, result);
        return true;
    }

    // Decides the result as CloudKitError::cancelled unless it is decided already, cancels the
    // operation and resumes the waiting task with that error. True when this call decided it.
    bool cancel() {
        std::optional<platform::core::Continuation<Value>> continuation;
        Operation operation;
        Result result =
            Result::failure(std::make_exception_ptr(CloudKitError(CloudKitError::Kind::cancelled)));
        {
            std::lock_guard lock(mutex_);
            if (terminal_)
                return false;
            terminal_ = result;
            continuation.swap(continuation_);
            operation.swap(operation_);
        }
        if (operation)
            operation->cancel();
        if (continuation)
            deliver(*continuation, result);
        return true;
    }

    bool isDecided() const {
        std::lock_guard lock(mutex_);
        return terminal_.has_value();
    }

private:
    static void deliver(const platform::core::Continuation<Value>& continuation, const Result& result) {
        if (result.error) {
            continuation.resumeThrowing(result.error);
        } else if constexpr (std::is_void_v<Value>) {
            continuation.resume();
        } else {
            continuation.resume(*result.value);
        }
    }

    mutable std::mutex mutex_; // guards continuation_, operation_ and terminal_
    std::optional<platform::core::Continuation<Value>> continuation_;
    Operation operation_;
    std::optional<Result> terminal_; // set once, never changed afterwards
};

} // namespace marivolt
