#pragma once

#include "Marivolt/DiscoverHero/Material/DiscoverBlurHash.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/graphics/Image.hpp"

#include <memory>
#include <optional>

namespace marivolt {

// The actor that makes atmosphere material off the main thread: one serial executor on the shared
// pool, so one computation runs at a time. It holds no other state. The awaiting task carries on
// on its own executor afterwards (the store's, the main one).
class DiscoverAtmosphereWorker {
public:
    DiscoverAtmosphereWorker();
    virtual ~DiscoverAtmosphereWorker() = default;
    DiscoverAtmosphereWorker(const DiscoverAtmosphereWorker&) = delete;
    DiscoverAtmosphereWorker& operator=(const DiscoverAtmosphereWorker&) = delete;

    // DiscoverBlurHash::output of the image, computed on the worker's executor; nothing when the
    // calling task is cancelled before it starts or while it runs.
    virtual platform::core::Task<std::optional<DiscoverBlurHash::Output>>
    output(std::shared_ptr<const platform::graphics::Image> image);

    platform::core::Executor& executor() { return *executor_; }

private:
    std::shared_ptr<platform::core::SerialExecutor> executor_;
};

} // namespace marivolt
