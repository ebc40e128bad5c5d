#pragma once

// The state holder of the Discover page: it turns the Discover catalog into what the page shows
// and answers the page's requests to open things. Its inputs are the catalog manager's published
// state (the v3 feed, whether the feed cache was checked, whether a synchronisation runs, the last
// synchronisation error), the local v2 catalog "main_discover_v2" fetched from the local store
// through a fetch controller, the user's profile interests and the two tag-blocking preferences.
// Both sources are first brought to one form (DiscoverCatalogContent) and presented by one
// algorithm through the feed plan, so the page and the kit never disagree on which shelves show.
//
// Main executor only. Made with make(), which subscribes to the inputs; every subscription
// delivers on the main executor a turn later and holds the model weakly. No failure throws out of
// it: every error becomes published state, a log entry or a printed line.

#include "Marivolt/Catalog/MarivoltSection.hpp"
#include "Marivolt/Discover/DiscoverCatalogSource.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionRecords.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"
#include "Marivolt/DiscoverHero/DiscoverPresentationEntry.hpp"
#include "Marivolt/Library/Catalog.hpp"
#include "Marivolt/Library/FetchController.hpp"
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogContent.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace marivolt {

class AppPreferences;
class BrowserRoute;
class CatalogPage;
struct DiscoverFeedPlan;
class DiscoverCollectionArtworkSources;
class ProfileManager;
class Router;
class ShelfSection;

class DiscoverViewModel : public platform::reactive::ObservableObject,
                          public std::enable_shared_from_this<DiscoverViewModel> {
public:
    static constexpr const char* kCatalogRecordID = "main_discover_v2";

    // What the model reads. Every member left empty is the services container's own: its catalog
    // manager, profile manager, router and local store context, the application's preferences, the
    // shared artwork-source registry, the collection data source's default member loader and
    // blocked-tag predicate, and the shared cloud manager's public database.
    struct Services {
        std::shared_ptr<DiscoverCatalogSource> catalog;
        std::shared_ptr<ProfileManager> profileManager;
        std::shared_ptr<Router> router;
        std::shared_ptr<platform::store::ManagedObjectContext> context;
        AppPreferences* preferences = nullptr;
        DiscoverCollectionArtworkSources* artworkSources = nullptr;
        DiscoverRecordLoader memberRecordLoader;
        DiscoverBlockedPredicate isMemberBlocked;
        platform::cloud::Database* database = nullptr;
    };

    // The wallpaper of a collection the user asked to open.
    struct PendingCollectionSelection {
        DiscoverCollection collection;
        std::string itemID;
    };

    static std::shared_ptr<DiscoverViewModel> make(Services services);
    // Over the services container's own.
    static std::shared_ptr<DiscoverViewModel> make();
    ~DiscoverViewModel();
    DiscoverViewModel(const DiscoverViewModel&) = delete;
    DiscoverViewModel& operator=(const DiscoverViewModel&) = delete;

    // ---- Published state ----
    std::vector<MarivoltSection> sections() const { return sections_.get(); }
    platform::reactive::AnyPublisher<std::vector<MarivoltSection>> sectionsPublisher() const {
        return sections_.publisher();
    }
    std::vector<DiscoverPresentationEntry> modernEntries() const { return modernEntries_.get(); }
    // The published values themselves, shared and never changed (a new presentation publishes
    // new ones): what the screen reads on every pass without copying the shelves' items.
    std::shared_ptr<const std::vector<MarivoltSection>> sharedSections() const { return sections_.shared(); }
    std::shared_ptr<const std::vector<DiscoverPresentationEntry>> sharedModernEntries() const {
        return modernEntries_.shared();
    }
    platform::reactive::AnyPublisher<std::vector<DiscoverPresentationEntry>> modernEntriesPublisher() const {
        return modernEntries_.publisher();
    }
    const DiscoverCollectionPresentationIndex& collectionPresentation() const {
        return collectionPresentation_;
    }
    bool isOpeningCollectionWallpaper() const { return isOpeningCollectionWallpaper_.get(); }
    platform::reactive::AnyPublisher<bool> isOpeningCollectionWallpaperPublisher() const {
        return isOpeningCollectionWallpaper_.publisher();
    }
    std::exception_ptr collectionSelectionError() const { return collectionSelectionError_.get(); }
    platform::reactive::AnyPublisher<std::exception_ptr> collectionSelectionErrorPublisher() const {
        return collectionSelectionError_.publisher();
    }
    const std::optional<PendingCollectionSelection>& pendingCollectionSelection() const {
        return pendingCollectionSelection_;
    }
    const platform::foundation::UUID& collectionSelectionToken() const { return collectionSelectionToken_; }
    bool hasCollectionSelectionTask() const { return collectionSelectionTask_.has_value(); }
    std::vector<DiscoverCollection> collections() const { return collections_.get(); }
    platform::reactive::AnyPublisher<std::vector<DiscoverCollection>> collectionsPublisher() const {
        return collections_.publisher();
    }
    std::optional<DiscoverAllCollectionsRoute::Source> allCollectionsSource() const {
        return allCollectionsSource_.get();
    }
    std::vector<DiscoverHeroItem> heroItems() const { return heroItems_.get(); }
    platform::reactive::AnyPublisher<std::vector<DiscoverHeroItem>> heroItemsPublisher() const {
        return heroItems_.publisher();
    }
    std::optional<std::string> heroEyebrowTitle() const { return heroEyebrowTitle_.get(); }
    bool isLoading() const { return isLoading_.get(); }
    platform::reactive::AnyPublisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }
    std::exception_ptr loadError() const { return loadError_.get(); }
    platform::reactive::AnyPublisher<std::exception_ptr> loadErrorPublisher() const {
        return loadError_.publisher();
    }

    // ---- Fields the screen reads or writes ----
    const std::shared_ptr<FetchController<Catalog>>& fetchController() const { return fetchController_; }
    const std::map<std::string, std::string>& sectionToRouteMap() const { return sectionToRouteMap_; }
    // The converted v3 feed, or null when the catalog manager holds none.
    const DiscoverCatalogContent* v3Content() const { return v3Content_.get(); }
    const MarivoltCatalogRecordCache& decodedRecordCache() const { return decodedRecordCache_; }
    bool hasLoadedData() const { return hasLoadedData_; }
    void setHasLoadedData(bool loaded) { hasLoadedData_ = loaded; }
    // The screen's first appearance marks the page loading before it fetches.
    void setIsLoading(bool loading) { isLoading_ = loading; }
    // Dismissing the screen's alert clears the error it showed.
    void setCollectionSelectionError(std::exception_ptr error) { collectionSelectionError_ = std::move(error); }

    // ---- Operations ----

    // Forces a catalog synchronisation (its error is ignored here: it reaches loadError through
    // the manager's published error), then fetches the local catalog again.
    platform::core::Task<void> refresh();
    // Rebuilds the presentation index under the blocked tags in force, then publishes the entries.
    // What a presentation replaced (the old revision's values, the plan it was made with): the
    // last references, handed to the thread pool so that freeing them costs the main thread
    // nothing. Nothing of them is read after they are retired.
    using Retired = std::vector<std::shared_ptr<const void>>;
    static void release(Retired retired);
    // Releases handed to the pool and not finished yet (a benchmark waits for none between
    // presentations, as revisions arrive far apart).
    static std::size_t releasesPending();

    void applyModernEntries(std::vector<DiscoverPresentationEntry> entries, Retired* retired = nullptr);
    // The collection of card `itemID` on the collection-card shelf `sectionID`; none when either
    // is unknown.
    std::optional<DiscoverCollection> collectionCard(const std::string& sectionID,
                                                     const std::string& itemID) const;
    // Abandons any attempt to open a wallpaper of a collection and forgets the pending selection.
    void cancelCollectionSelection();
    // Re-presents the page after a tag-blocking preference changed.
    void reapplyTagBlocking();
    // Decides between the v3 and the v2 content and presents it.
    void processCatalogResults(const FetchController<Catalog>::Results& results);
    // Plans and publishes the page; throws the plan's, the payload's or the placement's error
    // before anything is published.
    void present(const DiscoverCatalogContent& content);
    // One hero item per catalog item, each with its record from the decoded-record cache.
    std::vector<DiscoverHeroItem> makeHeroItems(const std::vector<MarivoltCatalogItem>& items);
    // The placement of the first collection-cards entry of the page; none when there is none.
    std::optional<DiscoverCollectionPlacement> allCollectionsPlacement() const;
    // Whether "Show All" belongs on that placement's shelf: the all-collections source is present
    // and the placement is the page's first collection-cards placement.
    bool showsAllCollections(const std::string& placementID) const;

    // ---- Actions (pushing routes onto the main window's router) ----

    // Starts opening wallpaper `itemID` of the collection-wallpaper shelf `sectionID`; false (and
    // nothing changed) when that shelf is no such shelf or its collection does not list it.
    bool openCollectionWallpaper(const std::string& sectionID, const std::string& itemID);
    // Starts (again) the attempt for the pending selection; nothing without one.
    void retryCollectionSelection();
    // Opens the page of all collections, the first collection-cards placement's collections first.
    void showAllCollections(const std::string& title);
    // Opens the section's detail route; prints "No detail route found for section: <title>" and
    // opens nothing when it has none.
    void openRoute(const MarivoltSection& section);
    // Opens a wallpaper's detail: the sequence of the shelf's decodable records positioned on the
    // item when there are two or more, else the single detail; an item without a decodable record
    // is fetched from the public database first.
    void openDetail(const MarivoltCatalogItem& item,
                    const std::optional<std::vector<MarivoltCatalogItem>>& sectionItems);

    // ---- The parts of the algorithms that depend on nothing else ----

    // The local store's request of the Discover catalog: entity "Catalog", "recordID == %@" with
    // "main_discover_v2", at most one.
    static platform::store::TypedFetchRequest<Catalog> catalogFetchRequest();
    // The key of a v2 section without an identifier: "record:<recordID>", "identifier:<id>",
    // "route:<detailRoute>", else "section:<title>|<first three ids joined by ,>|<count>".
    static std::string v2SectionKey(ShelfSection& section, const std::vector<MarivoltCatalogItem>& items);
    // The entries of the modern page: ordinary entries refreshed from (or dropped without) their
    // displayed section, collection placements with a count moved before the (count+1)-th
    // ordinary shelf (to the end when there are not that many).
    static std::vector<DiscoverPresentationEntry>
    arrangeModernEntries(const std::vector<MarivoltSection>& sections,
                         const std::vector<DiscoverPresentationEntry>& entries);

private:
    explicit DiscoverViewModel(Services services);
    void observeCatalog();
    DiscoverCatalogContent makeV2Content(Catalog& catalog);
    std::optional<DiscoverCatalogContent::Page> makeV2Page(CatalogPage& page, std::size_t index,
                                                           const std::unordered_set<std::string>& interests);
    void fetchLocalCatalog();
    void clearPage();
    // Keeps the decoded records of the plan's filtered shelves and hero only.
    void retainDecodedRecords(const DiscoverFeedPlan& plan);
    void pushRoute(const BrowserRoute& route) const;

    DiscoverCatalogSource& catalogSource() const;
    ProfileManager& profileManager() const;
    std::shared_ptr<Router> router() const;
    AppPreferences& preferences() const;
    DiscoverCollectionArtworkSources& artworkSources() const;
    platform::cloud::Database& database() const;
    std::unordered_set<std::string> userInterests() const;
    // "blockedTags" when "enableTagBlocking" is on, else none; lower-cased for the plan.
    std::set<std::string> storedBlockedTags() const;
    std::unordered_set<std::string> lowercasedBlockedTags() const;

    Services services_;

    platform::reactive::Published<std::vector<MarivoltSection>> sections_{*this, {}};
    platform::reactive::Published<std::vector<DiscoverPresentationEntry>> modernEntries_{*this, {}};
    DiscoverCollectionPresentationIndex collectionPresentation_;
    platform::reactive::Published<bool> isOpeningCollectionWallpaper_{*this, false};
    platform::reactive::Published<std::exception_ptr> collectionSelectionError_{*this, nullptr};
    std::optional<platform::core::TaskHandle<void>> collectionSelectionTask_;
    std::optional<PendingCollectionSelection> pendingCollectionSelection_;
    platform::foundation::UUID collectionSelectionToken_;
    platform::reactive::Published<std::vector<DiscoverCollection>> collections_{*this, {}};
    platform::reactive::Published<std::optional<DiscoverAllCollectionsRoute::Source>> allCollectionsSource_{
        *this, std::nullopt};
    platform::reactive::Published<std::vector<DiscoverHeroItem>> heroItems_{*this, {}};
    platform::reactive::Published<std::optional<std::string>> heroEyebrowTitle_{*this, std::nullopt};
    platform::reactive::Published<bool> isLoading_{*this, false};
    platform::reactive::Published<std::exception_ptr> loadError_{*this, nullptr};
    platform::reactive::Cancellables cancellables_;
    std::shared_ptr<FetchController<Catalog>> fetchController_;
    std::map<std::string, std::string> sectionToRouteMap_;
    MarivoltCatalogRecordCache decodedRecordCache_;
    std::shared_ptr<const DiscoverCatalogContent> v3Content_; // shared with the delivery, never copied
    bool hasLoadedData_ = false;
};

} // namespace marivolt
