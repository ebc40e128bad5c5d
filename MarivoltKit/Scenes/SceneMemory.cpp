/*
 * Keeps one scene's current values in memory and limits how often they reach the store. An update
 * either saves at once or leaves a single deferred save to do it, and both end in the same flush.
 * Binding flushes under the old key before it switches and loads.
 */
#include "MarivoltKit/Scenes/SceneMemory.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <chrono>
#include <exception>

namespace marivolt {

namespace core = platform::core;
namespace fd = platform::foundation;

std::shared_ptr<SceneMemory> SceneMemory::make(std::shared_ptr<SceneMemoryStore> store, Now now,
                                               core::Clock& timers, core::Executor* executor) {
    core::Executor& target = executor ? *executor : core::MainExecutor::shared();
    // The constructor is private, so `std::make_shared` could not reach it.
    return std::shared_ptr<SceneMemory>(new SceneMemory(std::move(store), std::move(now), timers, target));
}

SceneMemory::SceneMemory(std::shared_ptr<SceneMemoryStore> store, Now now, core::Clock& timers,
                         core::Executor& executor)
    : store_(std::move(store)), now_(std::move(now)), timers_(timers), executor_(executor) {}

std::optional<std::string> SceneMemory::bind(const std::optional<std::string>& sceneID,
                                             const std::optional<std::string>& digest,
                                             const std::optional<std::string>& display,
                                             const std::optional<fd::URL>& package) {
    std::optional<std::string> newKey;
    if (store_ && sceneID && digest && display) {
        newKey = store_->key(*sceneID, *digest, *display);
    }
    // Binding again to the same target returns before any reload, so values not yet saved are not
    // replaced by older stored ones.
    if (newKey == key_ && package == package_) {
        return values_;
    }
    // Must run before the key and package change, since flush saves under the members as they
    // stand; later, the old scene's values would land under the new key.
    flush();
    key_ = newKey;
    package_ = package;
    if (newKey) {
        fd::Date t = now_();
        // A suite that cannot be rewritten keeps its stale entries; the values still load.
        try {
            // Pruning comes before loading, so an expired entry is removed instead of being read
            // and having its "used" time renewed.
            store_->prune(t);
        } catch (const std::exception&) {
        }
        values_ = store_->values(*newKey, t);
    }
    return values_;
}

void SceneMemory::update(const std::string& newValues) {
    if (values_ == newValues) {
        return;
    }
    values_ = newValues;
    unsaved_ = true;
    // With a save at second 100 and an update at second 112, the delay is 18. `savedAt_` starts in
    // the distant past, so the first update saves immediately.
    double delay = savedAt_.addingTimeInterval(SceneMemoryStore::saveDelay).timeIntervalSince(now_());
    if (delay <= 0) {
        flush();
        return;
    }
    // The waiting save reads `values_` when it runs, so it picks up this newer text too.
    if (pending_) {
        return;
    }
    std::weak_ptr<SceneMemory> weak = weak_from_this();
    auto wait = std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(delay));
    pending_ = core::postAfter(
        executor_, wait,
        [weak] {
            if (auto memory = weak.lock()) {
                memory->flush();
            }
        },
        timers_);
}

void SceneMemory::flush() {
    // Clearing the handle comes before the early returns; a handle left behind would stop `update`
    // from scheduling another save.
    if (pending_) {
        pending_->cancel();
        pending_.reset();
    }
    if (!unsaved_ || !store_ || !key_) {
        return;
    }
    if (!package_ || !values_) {
        return;
    }
    fd::Date t = now_();
    try {
        store_->save(*values_, *key_, *package_, t);
    } catch (const std::exception&) {
        // Nothing is lost: the values stay unsaved and the next update or flush tries again.
        return;
    }
    unsaved_ = false;
    savedAt_ = t;
}

} // namespace marivolt
