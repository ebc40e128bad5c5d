/*
 * Moves the calling task onto the worker's serial executor and computes the blur-hash material
 * there, giving nothing for a null image or a cancelled task.
 */
#include "Marivolt/DiscoverHero/DiscoverAtmosphereWorker.hpp"

namespace marivolt {

DiscoverAtmosphereWorker::DiscoverAtmosphereWorker()
    : executor_(platform::core::SerialExecutor::make("com.pelwarn.Marivolt.DiscoverAtmosphereWorker")) {}

platform::core::Task<std::optional<DiscoverBlurHash::Output>>
DiscoverAtmosphereWorker::output(std::shared_ptr<const platform::graphics::Image> image) {
    co_await platform::core::resumeOn(*executor_);
    const std::shared_ptr<platform::core::CancellationState> cancellation =
        co_await platform::core::currentCancellation();
    // Also handed to the computation, which can then notice a cancel midway; a task without
    // cancellation state counts as not cancelled.
    auto isCancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
    if (isCancelled() || !image) {
        co_return std::nullopt;
    }
    co_return DiscoverBlurHash::output(*image, isCancelled);
}

} // namespace marivolt
