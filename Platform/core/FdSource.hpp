#pragma once

#include "Platform/core/Executor.hpp"
#include "Platform/core/FdEvents.hpp"

#include <functional>
#include <memory>

namespace platform::core {

/// Calls a handler on an executor whenever a file descriptor is ready (the other platform's read
/// and write dispatch sources). The descriptor is watched on the I/O thread; the handler runs on
/// `target`, never twice at once, and the watch is re-armed when it returns, so a handler that
/// reads only part of the data is simply called again.
///
/// The source does not own the descriptor: cancel the source (or destroy it) before closing it.
class FdSource {
public:
    using Handler = std::function<void(FdEvents)>;

    FdSource() = default;
    /// Throws std::system_error when the descriptor cannot be watched.
    FdSource(int fd, FdEvents interest, Executor& target, Handler handler);
    ~FdSource() { cancel(); }
    FdSource(FdSource&&) noexcept = default;
    FdSource& operator=(FdSource&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }

    /// Stops the source: no handler call starts after cancel() returns (one running on another
    /// thread at that moment finishes).
    void cancel();
    bool isCancelled() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace platform::core
