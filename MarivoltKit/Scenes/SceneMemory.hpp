#pragma once

#include "MarivoltKit/Scenes/SceneMemoryStore.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/URL.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

/// The memory of one scene view: the values its scene keeps, bound to the scene, package version
/// and display, and saved through a `SceneMemoryStore` at most once every 30 seconds.
///
/// Belongs to the main thread: it is made, bound, updated and flushed there, and its deferred
/// save runs on the main executor. The deferred save holds the memory weakly, so releasing a
/// memory does not save it; the owner calls flush() before letting it go.
class SceneMemory : public std::enable_shared_from_this<SceneMemory> {
public:
    using Now = std::function<platform::foundation::Date()>;

    /// `now` gives the dates that are stored and compared; `timers` schedules the deferred save on
    /// `executor` (the main executor). Tests pass a manual clock for both.
    static std::shared_ptr<SceneMemory> make(std::shared_ptr<SceneMemoryStore> store, Now now,
                                             platform::core::Clock& timers = platform::core::defaultClock(),
                                             platform::core::Executor* executor = nullptr);

    SceneMemory(const SceneMemory&) = delete;
    SceneMemory& operator=(const SceneMemory&) = delete;

    /// Binds the memory to a scene, package digest and display (any of them absent: no key) and a
    /// package folder; returns the current values afterwards. Binding to another key or package
    /// first saves what is pending, then loads the new key's stored values.
    std::optional<std::string> bind(const std::optional<std::string>& sceneID,
                                    const std::optional<std::string>& digest,
                                    const std::optional<std::string>& display,
                                    const std::optional<platform::foundation::URL>& package);

    /// Takes new values text (as `SceneMemoryStore::normalized` gives it).
    void update(const std::string& newValues);

    /// Saves unsaved values now.
    void flush();

    const std::optional<std::string>& values() const { return values_; }
    const std::optional<std::string>& key() const { return key_; }
    bool isUnsaved() const { return unsaved_; }
    bool hasPendingSave() const { return pending_.has_value(); }

private:
    SceneMemory(std::shared_ptr<SceneMemoryStore> store, Now now, platform::core::Clock& timers,
                platform::core::Executor& executor);

    std::shared_ptr<SceneMemoryStore> store_;
    Now now_;
    platform::core::Clock& timers_;
    platform::core::Executor& executor_;
    std::optional<std::string> key_;
    std::optional<platform::foundation::URL> package_;
    std::optional<std::string> values_;
    bool unsaved_ = false;
    platform::foundation::Date savedAt_ = platform::foundation::Date::distantPast();
    std::optional<platform::core::WorkHandle> pending_;
};

} // namespace marivolt
