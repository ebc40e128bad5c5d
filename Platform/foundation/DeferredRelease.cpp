/*
 * Moves the caller's reference into a task on the main executor, or lets it go with the by-value
 * parameter when nothing is deferred.
 */
#include "Platform/foundation/DeferredRelease.hpp"

#include "Platform/core/MainExecutor.hpp"

namespace platform::foundation {

bool releaseIsDeferred() {
    return core::MainExecutor::isMainThread() && core::MainExecutor::shared().isDriven();
}

void releaseAfterThisTurn(std::shared_ptr<void> objects) {
    if (!objects || !releaseIsDeferred()) {
        return;
    }
    core::MainExecutor::shared().post([objects = std::move(objects)]() mutable { objects.reset(); });
}

} // namespace platform::foundation
