#pragma once

// Where an exception goes that escapes work nobody waits for: a work item run by the main
// executor (posted work, a timer's work, a serial executor's turn on the main thread) and a
// spawned task that ends with an error no one reads. Without a handler such an exception keeps
// its old road (out of the main executor's drain; a task's error is dropped with its handle).
// With one, the main executor hands the exception to the handler and carries on with the next
// item, and an unread task error other than CancellationError reaches the handler when the
// task's last handle goes. The process installs the handler once at start.

#include <exception>
#include <functional>

namespace platform::core {

using EscapedExceptionHandler = std::function<void(const std::exception_ptr&)>;

/// Installs the process's handler (nullptr removes it). Safe from any thread.
void setEscapedExceptionHandler(EscapedExceptionHandler handler);

/// Gives `error` to the handler; false, and nothing done, when none is installed.
bool handleEscapedException(const std::exception_ptr& error);

/// A spawned task's error that nobody read: handed on unless it is a CancellationError (a
/// cancelled task ending as asked). Never throws.
void handleUnobservedTaskError(const std::exception_ptr& error) noexcept;

} // namespace platform::core
