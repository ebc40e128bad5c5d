#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace platform::core {

/// Thrown by cancellation checks and by waits that a cancellation cut short.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

/// The cancellation flag of one spawned task, shared by every task it awaits. Handlers run once,
/// on the thread that cancels.
class CancellationState {
public:
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    void cancel() {
        std::map<std::uint64_t, std::function<void()>> handlers;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_.exchange(true)) {
                return;
            }
            handlers.swap(handlers_);
        }
        for (auto& [id, handler] : handlers) {
            handler();
        }
    }

    /// Registers `handler` to run on cancellation and returns its id for removeHandler(). When the
    /// task is cancelled already, runs it at once and returns 0.
    std::uint64_t addHandler(std::function<void()> handler) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_.load()) {
                auto id = nextId_++;
                handlers_.emplace(id, std::move(handler));
                return id;
            }
        }
        handler();
        return 0;
    }

    void removeHandler(std::uint64_t id) {
        if (id == 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        handlers_.erase(id);
    }

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_; // guards handlers_ and nextId_
    std::map<std::uint64_t, std::function<void()>> handlers_;
    std::uint64_t nextId_ = 1;
};

} // namespace platform::core
