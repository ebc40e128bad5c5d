#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::core {

/// A unit of work run by an executor.
using Work = std::function<void()>;

namespace detail {

/// Shared between a scheduled piece of work and the handles to it. `cancelled` is the one flag the
/// work checks before it runs; the canceller (set once, before the handle is handed out) lets the
/// scheduler drop its own bookkeeping early, such as a timer entry.
struct WorkState {
    std::atomic<bool> cancelled{false};
    std::mutex mutex; // guards canceller
    std::function<void()> canceller;
};

} // namespace detail

/// A handle to work that was posted, delayed or made repeating. Copies share the one piece of work;
/// dropping every handle does not cancel it (cancel() does). A default-constructed handle refers to
/// nothing, and cancelling it does nothing.
class WorkHandle {
public:
    WorkHandle() = default;
    explicit WorkHandle(std::shared_ptr<detail::WorkState> state) : state_(std::move(state)) {}

    /// Keeps the work from running if it has not started yet; a repeating timer stops firing.
    /// Safe from any thread, any number of times.
    void cancel() const {
        if (!state_ || state_->cancelled.exchange(true)) {
            return;
        }
        std::function<void()> canceller;
        {
            std::lock_guard lock(state_->mutex);
            canceller = std::move(state_->canceller);
        }
        if (canceller) {
            canceller();
        }
    }

    bool isCancelled() const { return state_ && state_->cancelled.load(std::memory_order_acquire); }
    bool isValid() const { return state_ != nullptr; }

    const std::shared_ptr<detail::WorkState>& state() const { return state_; }

private:
    std::shared_ptr<detail::WorkState> state_;
};

} // namespace platform::core
