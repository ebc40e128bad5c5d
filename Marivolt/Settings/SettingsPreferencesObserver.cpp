/*
 * Subscribes to the given keys of each suite and turns every reported change into one increment of
 * `revision`, made directly when the report arrives on the main thread and posted there otherwise.
 */
#include "Marivolt/Settings/SettingsPreferencesObserver.hpp"

#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <memory>

namespace marivolt {

namespace core = platform::core;

SettingsPreferencesObserver::SettingsPreferencesObserver(std::vector<Watched> watched) {
    // The subscriptions end with the observer; a change noticed on another thread after that
    // finds the flag cleared.
    auto alive = std::make_shared<bool>(true);
    for (auto& entry : watched) {
        subscriptions_.push_back(
            preferenceChanges(entry.suite, entry.keys, false)
                .sink([this, weakAlive = std::weak_ptr<bool>(alive)](const std::string&) {
                    auto bump = [this, weakAlive] {
                        if (weakAlive.lock())
                            revision.set(revision.get() + 1);
                    };
                    if (core::MainExecutor::isMainThread())
                        bump();
                    else
                        core::MainExecutor::shared().post(bump);
                }));
    }
    // This member keeps the one strong reference. Once it is destroyed with the observer, a posted
    // increment can no longer lock its weak copy and does nothing.
    aliveToken_ = std::move(alive);
}

} // namespace marivolt
