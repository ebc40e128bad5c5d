#include "Platform/core/EscapedExceptions.hpp"

#include "Platform/core/Cancellation.hpp"

#include <memory>
#include <mutex>

namespace platform::core {

namespace {
struct HandlerSlot {
    std::mutex mutex; // guards handler
    std::shared_ptr<const EscapedExceptionHandler> handler;
};
HandlerSlot& slot() {
    static auto* s = new HandlerSlot; // lives until the process ends: work may run at exit
    return *s;
}
} // namespace

void setEscapedExceptionHandler(EscapedExceptionHandler handler) {
    auto shared = handler ? std::make_shared<const EscapedExceptionHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(slot().mutex);
    slot().handler = std::move(shared);
}

bool handleEscapedException(const std::exception_ptr& error) {
    std::shared_ptr<const EscapedExceptionHandler> handler;
    {
        std::lock_guard lock(slot().mutex);
        handler = slot().handler;
    }
    if (!handler) {
        return false;
    }
    (*handler)(error);
    return true;
}

void handleUnobservedTaskError(const std::exception_ptr& error) noexcept {
    if (!error) {
        return;
    }
    try {
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            return;
        } catch (...) {
        }
        handleEscapedException(error);
    } catch (...) {
        // A handler that throws from here would end the process from a destructor.
    }
}

} // namespace platform::core
