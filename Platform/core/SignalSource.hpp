#pragma once

#include "Platform/core/Executor.hpp"

#include <functional>
#include <memory>

namespace platform::core {

/// Calls a handler on an executor each time the process receives a signal (the other platform's
/// signal dispatch source, used for SIGTERM). While at least one source for a signal exists, the
/// signal's default action is replaced by a handler that only notes its arrival; when the last
/// source goes, the previous action is restored. Signals that arrive close together may be
/// reported once.
class SignalSource {
public:
    SignalSource() = default;
    /// Throws std::invalid_argument for a signal that cannot be caught (SIGKILL, SIGSTOP, out of
    /// range) and std::system_error when the handler cannot be installed.
    SignalSource(int signal, Executor& target, std::function<void()> handler);
    ~SignalSource() { cancel(); }
    SignalSource(SignalSource&&) noexcept = default;
    SignalSource& operator=(SignalSource&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }

    /// Stops the source: no handler call starts after cancel() returns.
    void cancel();
    bool isCancelled() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace platform::core
