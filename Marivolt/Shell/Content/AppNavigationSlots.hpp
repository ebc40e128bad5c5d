#pragma once

// The screens and window-wide layers the main window's navigation draws, one entry each, filled by
// the module that builds that screen or layer (at start-up, before the window is made). An entry
// left empty draws nothing, except a route's screen: a route without one shows an empty page with
// the route's title (`RoutePlaceholderPage`). Main thread only.

#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/Shell/OnboardingManager.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace marivolt {

class Marivolt;
class MarivoltEditor;
class ProfileManager;
class Router;

// What a browse screen starts with: its search text, section query, whether it keeps its filters
// in the preferences, the selected filters and the sort.
struct BrowseDestinationConfiguration {
    std::optional<std::string> searchQuery;
    std::optional<BrowseSectionQuery> sectionQuery;
    bool persistsFilters = false;
    RawValueSet<MarivoltCategory> categories;
    RawValueSet<MarivoltResolution> resolutions;
    RawValueSet<MarivoltFormat> formats;
    RawValueSet<FilterColor> colors;
    std::set<MotionLevel> motionLevels;
    BrowseSortOption sortOption = BrowseSortOption::mostRecent;
    bool operator==(const BrowseDestinationConfiguration&) const = default;
};

// What the screen of one route is given besides the route itself.
struct BrowserDestinationContent {
    BrowserRoute route;
    // The six browse routes.
    std::optional<BrowseDestinationConfiguration> browse;
    // The detail pager: the records it pages through and the record name it opens first.
    std::vector<MarivoltRecord> detailRecords;
    std::string detailFirstRecordName;
};

// What the onboarding overlay is given.
struct OnboardingOverlayInputs {
    std::shared_ptr<OnboardingManager> manager;
    platform::declarative::Binding<std::unordered_set<MarivoltInterest>> interests;
    bool isBlocked = false;
    std::function<void()> onComplete;
    std::function<void(OnboardingManager::FeatureIntroductionResponse)> onDismiss;
};

struct AppNavigationSlots {
    using AnyView = platform::declarative::AnyView;

    // The sidebar column, given the router and the profile manager (the shared updater is its own).
    std::function<AnyView(std::shared_ptr<Router>, std::shared_ptr<ProfileManager>)> sidebar;
    // The floating playback bar.
    std::function<AnyView()> hudBar;
    // The publish form of a library wallpaper.
    std::function<AnyView(std::shared_ptr<Marivolt>)> publishForm;
    // The remote notice over the window: the content with the notice's overlay applied.
    std::function<AnyView(AnyView)> noticeOverlay;
    std::function<AnyView(const OnboardingOverlayInputs&)> onboardingOverlay;
    // The editor canvas: the editor, its cancel action and the trailing inset its toolbar keeps.
    std::function<AnyView(std::shared_ptr<MarivoltEditor>, std::function<void()> onCancel,
                          double toolbarTrailingInset)>
        editorAssetView;
    // The inspector column beside the editor.
    std::function<AnyView()> inspector;
    // The screen of each route kind, by the route's ordinal.
    std::array<std::function<AnyView(const BrowserDestinationContent&)>, BrowserRoute::routeCount>
        destinations;

    // The process's table.
    static AppNavigationSlots& shared();

    // The screen of the content's route: its entry, else the empty page with the route's title.
    AnyView destination(const BrowserDestinationContent& content) const;
};

// An empty page with the route's title, for a route whose screen is not there: the title large
// at the top of a scroll view that reports resting at its top to the title bar.
struct RoutePlaceholderPage : platform::declarative::View<RoutePlaceholderPage> {
    std::string title;
    explicit RoutePlaceholderPage(std::string title) : title(std::move(title)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const RoutePlaceholderPage&) const = default;
};

} // namespace marivolt
