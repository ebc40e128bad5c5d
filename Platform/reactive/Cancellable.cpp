/*
 * Moving in a subscription ends the one held before; cancelling empties the handle before the
 * call, so a nested cancel does nothing.
 */
#include "Platform/reactive/Cancellable.hpp"

namespace platform::reactive {

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept {
    if (this != &other) {
        cancel();
        cancel_ = std::move(other.cancel_);
        other.cancel_ = nullptr;
    }
    return *this;
}

void AnyCancellable::cancel() {
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    if (cancel) {
        cancel();
    }
}

} // namespace platform::reactive
