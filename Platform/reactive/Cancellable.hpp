#pragma once

#include <functional>
#include <vector>

namespace platform::reactive {

/// Ends a subscription when cancelled or destroyed. Move-only; keep it for as long as the
/// subscription should live (store it in a `Cancellables` bag of the observing object).
class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::move(other.cancel_)) {
        other.cancel_ = nullptr;
    }
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() { cancel(); }

    /// Ends the subscription; later calls do nothing.
    void cancel();
    bool isActive() const { return static_cast<bool>(cancel_); }

    /// Moves this subscription into `bag` (the other platform's store(in:)).
    void store(std::vector<AnyCancellable>& bag) && { bag.push_back(std::move(*this)); }

private:
    std::function<void()> cancel_;
};

using Cancellables = std::vector<AnyCancellable>;

} // namespace platform::reactive
