#pragma once

// The "Personalize Discover" group of the Content tab: the compact style picker over the
// profile's interests, every edit staged at once and sent on after a pause (StylePreferencesSync).
// Main thread only.

#include "Marivolt/Settings/StylePreferencesSync.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct StylePreferencesSettingsSection : platform::declarative::View<StylePreferencesSettingsSection> {
    using Interests = StylePreferencesSync::Interests;
    static constexpr double pickerMaximumWidth = 340;

    std::weak_ptr<AppServices> services;
    platform::core::Clock* clock;
    platform::declarative::State<Interests> selectedInterests{Interests{}, "selectedInterests"};
    platform::declarative::StateObject<StylePreferencesSync> sync;

    // Over the container's profile manager; the delay runs on `clock` (the default clock if none).
    explicit StylePreferencesSettingsSection(std::weak_ptr<AppServices> services,
                                             platform::core::Clock* clock = nullptr);

    platform::declarative::AnyView body() const;
    bool operator==(const StylePreferencesSettingsSection& other) const {
        return !services.owner_before(other.services) && !other.services.owner_before(services) &&
               clock == other.clock;
    }
};

} // namespace marivolt
