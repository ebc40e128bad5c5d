#pragma once

// How the settings page's style choices reach the services: every edit is shown and stored at
// once (`applyInterestsLocally`), and the update that may reach the cloud profile waits for a
// pause of 350 ms in the edits; leaving the page with an edit still waiting starts it at once.
// The first load of the selection is not an edit: it stages and persists nothing, so opening the
// settings before the profile's newer interests arrive never writes the older set back. Main
// executor only; the delay runs on the given clock.

#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Platform/core/Clock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

class StylePreferencesSync : public std::enable_shared_from_this<StylePreferencesSync> {
public:
    using Interests = AppServices::Interests;
    static constexpr std::chrono::milliseconds persistDelay{350};

    // What the section drives: the profile's interests, the staging and the (asynchronous) update.
    struct Actions {
        std::function<Interests()> currentInterests;
        std::function<void(const Interests&)> stage;
        std::function<platform::core::Task<void>(Interests)> update;
    };
    // The container's profile manager, `applyInterestsLocally` and `updateInterests` (held weakly).
    static Actions actions(std::weak_ptr<AppServices> services);

    StylePreferencesSync(Actions actions, platform::core::Clock& clock);
    ~StylePreferencesSync();

    // The selection to show first: the profile manager's interests on the first call, nothing
    // (keep what is shown) on later ones.
    std::optional<Interests> loadSelection();
    bool hasLoadedSelection() const { return hasLoadedSelection_; }

    // An edit of the selection: stages the new set and (re)starts the delayed update. Ignored
    // before the first load and when nothing changed.
    void selectionChanged(const Interests& oldValue, const Interests& newValue);

    // The page goes away: the waiting update is dropped and, when an edit still waits, the update
    // starts now with `current` (the selection at this moment).
    void flush(const Interests& current);

    bool hasPendingPersist() const { return hasPendingPersist_; }

private:
    void startUpdate(Interests interests, bool clearsPending);

    Actions actions_;
    platform::core::Clock& clock_;
    bool hasLoadedSelection_ = false;
    // The set the first load showed: the change it causes is not an edit.
    std::optional<Interests> loadedSelection_;
    bool hasPendingPersist_ = false;
    platform::core::WorkHandle persistTimer_;
};

} // namespace marivolt
