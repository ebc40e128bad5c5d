#include "MarivoltKit/SystemWallpaper/WallpaperSelectionPlanner.hpp"

#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"

#include <cmath>

namespace marivolt {

std::string_view toString(ExtensionSelectionState state) {
    switch (state) {
    case ExtensionSelectionState::selected:
        return "selected";
    case ExtensionSelectionState::yielded:
        return "yielded";
    case ExtensionSelectionState::notSelected:
        break;
    }
    return "notSelected";
}

std::optional<ExtensionSelectionState> extensionSelectionStateFromString(std::string_view text) {
    for (auto state : {ExtensionSelectionState::notSelected, ExtensionSelectionState::selected,
                       ExtensionSelectionState::yielded}) {
        if (toString(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

WallpaperSelectionPlanner::Plan WallpaperSelectionPlanner::plan(const WallpaperPath& path,
                                                                ExtensionSelectionState state,
                                                                bool storeSelectsExtension,
                                                                bool explicitRequest) {
    using Action = ExtensionSelectionAction;
    using State = ExtensionSelectionState;
    if (path.isClassic()) {
        return {state == State::notSelected ? Action::none : Action::restore, State::notSelected};
    }
    if (storeSelectsExtension) {
        return {Action::none, State::selected};
    }
    if (state == State::notSelected || explicitRequest) {
        return {Action::select, State::selected};
    }
    // The user replaced the extension's choice: leave theirs alone until asked again.
    return {Action::none, State::yielded};
}

bool WallpaperSelectionPlanner::isWithinGracePeriod(ExtensionSelectionState state, bool storeSelectsExtension,
                                                    std::optional<platform::foundation::Date> selectedAt,
                                                    std::optional<platform::foundation::Date> lastAcquire,
                                                    platform::foundation::Date now, double grace) {
    if (state != ExtensionSelectionState::selected || storeSelectsExtension || !selectedAt) {
        return false;
    }
    if (!(now.timeIntervalSince(*selectedAt) < 2 * grace)) {
        return false;
    }
    return !lastAcquire || *lastAcquire < *selectedAt;
}

std::optional<double> WallpaperSelectionPlanner::secondsSelectedWithoutAcquire(
    ExtensionSelectionState state, bool storeSelectsExtension,
    std::optional<platform::foundation::Date> selectedAt,
    std::optional<platform::foundation::Date> lastAcquire, platform::foundation::Date now) {
    if (state != ExtensionSelectionState::selected || !storeSelectsExtension || !selectedAt) {
        return std::nullopt;
    }
    if (lastAcquire && !(*lastAcquire < *selectedAt)) {
        return std::nullopt;
    }
    double elapsed = now.timeIntervalSince(*selectedAt);
    if (std::isnan(elapsed) || elapsed < 0) {
        return 0.0;
    }
    return elapsed;
}

std::set<std::string> WallpaperSelectionPlanner::displaysChangedInSystemSettings(
    const platform::foundation::PropertyList::Dictionary& store, std::string_view provider,
    const std::set<std::string>& displayIDs, bool settingsOpen, bool ownWrite,
    const std::optional<std::set<std::string>>& excluding) {
    if (!settingsOpen || ownWrite || !ExtensionWallpaperSelection::isDesktopSelected(provider, store)) {
        return {};
    }
    auto displaysValue = store.find("Displays");
    if (displaysValue == store.end() || !displaysValue->second.dictionary() ||
        displaysValue->second.dictionary()->empty()) {
        return {};
    }
    const auto& displays = *displaysValue->second.dictionary();
    std::set<std::string> changed;
    for (const auto& id : displayIDs) {
        if (!displays.count(id) || (excluding && excluding->count(id))) {
            continue;
        }
        if (!ExtensionWallpaperSelection::desktopProviders(id, store).count(std::string(provider))) {
            changed.insert(id);
        }
    }
    return changed;
}

} // namespace marivolt
