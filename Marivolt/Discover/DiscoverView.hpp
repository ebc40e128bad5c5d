#pragma once

// The Discover screen: what the main window shows for its Discover route.
//
// DiscoverView decides once per process, from the launch arguments, between the classic and the
// modern presentation and shows one DiscoverContentView for it. DiscoverContentView owns the
// page's view model and hero media store, lays the page out in the classic frame (the atmospheric
// hero scroll view, lazily stacked shelves) or the modern one (the modern atmospheric scroll,
// eagerly stacked shelves over their atmosphere bands), hosts the shelves' pointer, click and
// keyboard interaction and answers it (open a card, a card's menu, move a shelf, draw a promoted
// card), and shows the page's states: a progress indicator while the first content loads, a
// placeholder when there is nothing to show, a panel while a collection opens for one of its
// wallpapers and an alert when that fails. Main thread only.

#include "Marivolt/Discover/DiscoverCollectionCard.hpp"
#include "Marivolt/Discover/DiscoverPageSections.hpp"
#include "Marivolt/Discover/DiscoverShelfNavigation.hpp"
#include "Marivolt/Discover/DiscoverViewModel.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCachedCollectionPoster.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaStore.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

class Router;

// "--discover-classic" as one whole, case-sensitive element of `arguments`.
bool discoverClassicPresentationRequested(const std::vector<std::string>& arguments);

// The page's states, from what the view model publishes.
enum class DiscoverPageState { content, loading, failed, empty };
// Content whenever hero items or the current presentation's shelves exist (whatever is loading
// or failed); else loading while loading, failed with an error, empty otherwise.
DiscoverPageState discoverPageState(bool hasHeroItems, bool hasShelves, bool isLoading, bool hasLoadError);

// A text of the main bundle's "Localizable" table in the current language, the English text as key.
std::string discoverLocalized(std::string_view english);

// The alert's message: the error's localised description, else "Try again to load the complete
// collection.".
std::string discoverCollectionAlertMessage(const std::exception_ptr& error);

// An indeterminate progress indicator: twelve spokes turning once a second, `diameter` points.
struct DiscoverProgressIndicator : platform::declarative::View<DiscoverProgressIndicator> {
    double diameter = 32;
    explicit DiscoverProgressIndicator(double size = 32) : diameter(size) {}
    bool operator==(const DiscoverProgressIndicator&) const = default;
    platform::declarative::AnyView body() const;
};

// What the page shows over itself in a state without content: the large progress indicator, or
// the placeholder ("Couldn’t Load Discover" / "No Marivolts Available") with "Try Again".
struct DiscoverStateOverlay : platform::declarative::View<DiscoverStateOverlay> {
    DiscoverPageState state = DiscoverPageState::content;
    std::function<void()> onRetry;
    DiscoverStateOverlay(DiscoverPageState s, std::function<void()> retry) : state(s), onRetry(std::move(retry)) {}
    platform::declarative::AnyView body() const;
};

// The panel shown while a collection opens for one of its wallpapers: "Loading collection…" and
// "Cancel" on the regular material.
struct DiscoverCollectionOpeningPanel : platform::declarative::View<DiscoverCollectionOpeningPanel> {
    std::function<void()> onCancel;
    explicit DiscoverCollectionOpeningPanel(std::function<void()> cancel) : onCancel(std::move(cancel)) {}
    platform::declarative::AnyView body() const;
};

struct DiscoverContentView : platform::declarative::View<DiscoverContentView> {
    using ViewModelFactory = std::function<std::shared_ptr<DiscoverViewModel>()>;
    using MediaStoreFactory = std::function<std::shared_ptr<DiscoverHeroMediaStore>()>;
    using AnyView = platform::declarative::AnyView;
    using HeroContext = AtmosphericHeroScrollContext<DiscoverHeroItem>;

    bool usesModernPresentation = true;
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    platform::declarative::StateObject<DiscoverViewModel> viewModel;
    platform::declarative::StateObject<DiscoverHeroMediaStore> heroMediaStore;
    // The live tag-blocking preferences: a change re-presents the page.
    platform::declarative::ObservedObject<DiscoverTagBlockingPreferences> preferences;
    platform::declarative::State<std::optional<DiscoverShelfNavigationCommand>> shelfNavigationCommand{
        std::nullopt, "shelfNavigationCommand"};
    platform::declarative::State<int> shelfNavigationSequence{0, "shelfNavigationSequence"};
    platform::declarative::State<std::shared_ptr<DiscoverShelfActivationHandler>> shelfActivationHandler{
        std::make_shared<DiscoverShelfActivationHandler>(), "shelfActivationHandler"};
    DiscoverViewRestorationStore* restorationStore = &DiscoverViewRestorationStore::shared();
    AtmosphericHeroScrollConfiguration classicHeroConfiguration;
    // Where collection pages are pushed; null: the services container's router.
    std::shared_ptr<Router> router;

    // Empty factories: the services container's view model and a hero media store over the
    // application's media; null preferences: the standard defaults'.
    explicit DiscoverContentView(bool modern, ViewModelFactory makeViewModel = {},
                                 MediaStoreFactory makeMediaStore = {},
                                 std::shared_ptr<DiscoverTagBlockingPreferences> tagBlocking = nullptr,
                                 std::shared_ptr<Router> pushRouter = nullptr);

    // The classic frame's constants.
    static AtmosphericHeroScrollConfiguration makeClassicHeroConfiguration();

    // ---- The screen's actions ----
    void activate(const std::string& itemID, const std::string& sectionID) const;
    std::shared_ptr<platform::ui::Menu> contextMenu(const DiscoverShelfPromotionPayload& payload) const;
    void navigateShelf(const std::string& sectionID, int delta) const;
    std::optional<AnyView> promotedContent(const DiscoverShelfPromotionPayload& payload,
                                           const platform::graphics::Rect& frame,
                                           const std::optional<platform::graphics::Point>& location,
                                           bool isHovered) const;
    std::optional<std::vector<MarivoltCatalogItem>> items(const std::string& sectionID) const;
    // The ids of the current presentation's shelves.
    std::vector<std::string> shelfIDs() const;
    DiscoverPageState pageState() const;
    // The restoration store's hero item while it is among the hero items.
    std::optional<std::string> restoredHeroItemID() const;
    // The hero thumbnails the classic frame reports visible: the first at user-initiated priority.
    void loadVisibleHeroThumbnails(const std::vector<DiscoverHeroItem>& visible) const;
    platform::core::Task<void> runShelfStress() const;
    // The first appearance marks the model loading and starts the fetch; later ones do nothing.
    void appeared() const;

    // ---- What the body is made of ----
    AnyView classicFrame() const;
    AnyView modernFrame() const;
    AnyView classicSections() const;
    AnyView modernSections(double width) const;
    // `owner` keeps the row's section or entry (the published list it stands in).
    AnyView classicRow(std::size_t index, const MarivoltSection& section, const std::shared_ptr<const void>& owner) const;
    AnyView modernRow(std::size_t index, const DiscoverPresentationEntry& entry, double width,
                      const std::shared_ptr<const void>& owner) const;
    AnyView heroView(const HeroContext& context) const;
    AnyView heroMedia(const HeroContext& context) const;

    AnyView body() const;

private:
    std::shared_ptr<Router> pushRouter() const;
};

struct DiscoverView : platform::declarative::View<DiscoverView> {
    // Whether this process was launched with "--discover-classic" (read once).
    static bool usesClassicPresentation();
    bool operator==(const DiscoverView&) const = default;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
