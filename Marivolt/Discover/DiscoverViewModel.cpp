/*
 * Feeds the Discover page from two sources: a converted v3 feed pushed by the catalog source and a
 * v2 catalog fetched from the local store. Apart from the error subscription, the inputs lead,
 * directly or through a fetch, to processCatalogResults, which prefers v3 and falls back to v2,
 * and then to present. present builds the new page in local values before it publishes anything,
 * so a throw leaves the old page standing and the other source can still be tried. What a
 * presentation replaces is handed to release and freed on the thread pool. Instances come from
 * make, because the subscriptions need a model already owned by a shared_ptr.
 */
#include "Marivolt/Discover/DiscoverViewModel.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"
#include "Marivolt/Library/CatalogPage.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/ShelfSection.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/reactive/TimingOperators.hpp"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>
#include <unordered_map>

namespace marivolt {

namespace core = platform::core;
using core::MainExecutor;

namespace {

// An exception_ptr can only be inspected by rethrowing and catching it. The pointer must not be
// null, since rethrowing a null one is undefined; the one caller checks first. Handlers are tried
// in order, so the localized text wins over what().
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& localized) {
        return localized.localizedDescription();
    } catch (const std::exception& plain) {
        return plain.what();
    } catch (...) {
        return "unknown error";
    }
}

// Absent and empty count alike as no text, so an empty identifier falls through to the next source
// of a key or page id.
bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The placement ID fills the same first slot as in present's ordinary entries, which is what lets
// arrangeModernEntries match a displayed section to its entry. A missing route becomes an empty
// string, and the items are copied.
MarivoltSection sectionOf(const DiscoverFeedPlan::Shelf& shelf) {
    return MarivoltSection{shelf.placementID, shelf.identifier, shelf.title,
                           std::nullopt,      shelf.items,      shelf.detailRoute.value_or(""),
                           shelf.style};
}

} // namespace

std::shared_ptr<DiscoverViewModel> DiscoverViewModel::make(Services services) {
    std::shared_ptr<DiscoverViewModel> model(new DiscoverViewModel(std::move(services)));
    // Subscribing has to wait until the shared_ptr owns the model: weak_from_this() yields an
    // empty pointer inside the constructor, and every callback would then do nothing.
    model->observeCatalog();
    return model;
}

std::shared_ptr<DiscoverViewModel> DiscoverViewModel::make() {
    return make(Services{});
}

DiscoverViewModel::DiscoverViewModel(Services services) : services_(std::move(services)) {
    // Filled in once here because catalogSource() dereferences this member without a fallback,
    // unlike the other accessors, which pick their default at each call.
    if (!services_.catalog)
        services_.catalog = DiscoverCatalogSource::of(AppServices::shared()->catalogManager());
    auto context =
        services_.context ? services_.context : AppServices::shared()->library()->dataStore()->context();
    // The context is needed only to build the controller, so a default one is not written back to
    // services_.
    fetchController_ = FetchController<Catalog>::make(catalogFetchRequest(), std::move(context));
}

DiscoverViewModel::~DiscoverViewModel() {
    // A running attempt to open a wallpaper is cancelled with the model instead of being left to
    // run on.
    if (collectionSelectionTask_)
        collectionSelectionTask_->cancel();
}

platform::store::TypedFetchRequest<Catalog> DiscoverViewModel::catalogFetchRequest() {
    auto request = Catalog::fetchRequest().where("recordID == %@", {std::string(kCatalogRecordID)});
    // One record is enough: processCatalogResults reads only the front of the results.
    request.fetchLimit = 1;
    return request;
}

// ---- Services ----

DiscoverCatalogSource& DiscoverViewModel::catalogSource() const {
    return *services_.catalog;
}
ProfileManager& DiscoverViewModel::profileManager() const {
    // The default is looked up at each call, so the shared container is touched only when no
    // manager was supplied.
    return services_.profileManager ? *services_.profileManager : *AppServices::shared()->profileManager();
}
std::shared_ptr<Router> DiscoverViewModel::router() const {
    return services_.router ? services_.router : AppServices::shared()->router();
}
AppPreferences& DiscoverViewModel::preferences() const {
    return services_.preferences ? *services_.preferences : AppPreferences::shared();
}
DiscoverCollectionArtworkSources& DiscoverViewModel::artworkSources() const {
    return services_.artworkSources ? *services_.artworkSources : DiscoverCollectionArtworkSources::shared();
}
platform::cloud::Database& DiscoverViewModel::database() const {
    return services_.database ? *services_.database : CloudKitManager::shared().database();
}

std::unordered_set<std::string> DiscoverViewModel::userInterests() const {
    std::unordered_set<std::string> out;
    // Raw values are collected because v2 pages list their interests as strings and are compared
    // with this set directly.
    for (const auto& interest : profileManager().interests())
        out.insert(interest.rawValue());
    return out;
}

std::set<std::string> DiscoverViewModel::storedBlockedTags() const {
    auto& prefs = preferences();
    // With the switch off the stored tags are ignored, not erased. The feed plan and the
    // collection index both get their tags through this function, so the switch governs both.
    if (!prefs.enableTagBlocking().get())
        return {};
    return prefs.blockedTags().get();
}

// Tags that differ only in case collapse into one: "Nature" and "nature" give a single entry.
std::unordered_set<std::string> DiscoverViewModel::lowercasedBlockedTags() const {
    std::unordered_set<std::string> out;
    for (const auto& tag : storedBlockedTags())
        out.insert(lowercased(tag));
    return out;
}

// ---- Observation ----

void DiscoverViewModel::observeCatalog() {
    if (!fetchController_)
        return;
    // The model owns cancellables_, which own these callbacks. A strong pointer in them would form
    // a cycle and the model would never be destroyed.
    std::weak_ptr<DiscoverViewModel> weak = weak_from_this();
    auto& main = MainExecutor::shared();
    auto& catalog = catalogSource();

    // 1. The end of any synchronisation fetches the local catalog again.
    cancellables_.push_back(
        catalog.isSyncingCatalogPublisher().receiveOn(main).sink([weak](const bool& syncing) {
            auto self = weak.lock();
            if (!self)
                return;
            // A start only raises the loading flag. An end fetches, and the flag then stays up
            // until the results reach processCatalogResults.
            if (syncing)
                self->isLoading_ = true;
            else
                self->fetchLocalCatalog();
        }));
    // 2. The last synchronisation's error, none included.
    cancellables_.push_back(
        catalog.catalogSyncErrorPublisher().receiveOn(main).sink([weak](const std::exception_ptr& error) {
            // A null error is stored too, which is how a later success clears an earlier failure.
            if (auto self = weak.lock())
                self->loadError_ = error;
        }));
    // 3. The fetched local catalog.
    cancellables_.push_back(fetchController_->resultsPublisher().receiveOn(main).sink(
        [weak](const FetchController<Catalog>::Results& results) {
            if (auto self = weak.lock())
                self->processCatalogResults(results);
        }));
    // 4. The feed cache having been looked at (its first value is not news).
    cancellables_.push_back(
        catalog.hasCheckedDiscoverV3CachePublisher().removeDuplicates().dropFirst(1).receiveOn(main).sink(
            [weak](const bool&) {
                // Only the flag has changed, so the controller's last results are used again
                // without a fetch. This is the call that gets the page past the early return in
                // processCatalogResults.
                if (auto self = weak.lock())
                    self->processCatalogResults(self->fetchController_->results());
            }));
    // 5. A new v3 feed revision (or its disappearance). Two values are duplicates when both are
    // absent or both carry the same revision; only the revision is remembered, and a new value is
    // converted where it is published (a pure conversion), so the whole feed is never copied into
    // the stages of the chain: what travels to the main executor is the shared converted content.
    using Revision = std::optional<std::string>;
    using Content = std::shared_ptr<const DiscoverCatalogContent>;
    // The outer optional is empty until a first value has been seen; the inner one is empty when
    // the feed is absent. So a first absent feed still passes. For absent, "a", "a", absent, the
    // filter lets the first, second and fourth through. The state is on the heap so that copies of
    // the filter share it.
    auto lastRevision = std::make_shared<std::optional<Revision>>();
    cancellables_.push_back(catalog.discoverCatalogV3Publisher()
                                .filter([lastRevision](const std::optional<DiscoverCatalogV3::Catalog>& v3) {
                                    Revision revision = v3 ? Revision(v3->revision) : Revision();
                                    if (*lastRevision && **lastRevision == revision)
                                        return false;
                                    *lastRevision = std::move(revision);
                                    return true;
                                })
                                .map([](const std::optional<DiscoverCatalogV3::Catalog>& v3) {
                                    // An absent feed travels on as a null pointer, which makes the
                                    // sink drop the v3 content and fall back to v2.
                                    return v3 ? std::make_shared<const DiscoverCatalogContent>(
                                                    DiscoverCatalogContent::fromCatalog(*v3))
                                              : Content();
                                })
                                .receiveOn(main)
                                .sink([weak](const Content& content) {
                                    auto self = weak.lock();
                                    if (!self)
                                        return;
                                    // The swap comes first because processCatalogResults reads
                                    // v3Content_. Holding the old content in a local keeps its
                                    // last reference from being dropped here, on the main
                                    // executor.
                                    auto previous = std::exchange(self->v3Content_, content);
                                    self->processCatalogResults(self->fetchController_->results());
                                    // The old revision goes once nothing here reads it any more.
                                    release({std::move(previous)});
                                }));
    // 6. The user's interests.
    cancellables_.push_back(profileManager().interestsPublisher().removeDuplicates().receiveOn(main).sink(
        [weak](const std::unordered_set<MarivoltInterest>&) {
            // Interests affect both sources: present passes them to the plan, and v2 pages are
            // filtered by them during conversion, so the choice and the conversion run again.
            if (auto self = weak.lock())
                self->processCatalogResults(self->fetchController_->results());
        }));
}

void DiscoverViewModel::fetchLocalCatalog() {
    // Set when the fetch is requested, not when results arrive, so it does not tell whether a
    // catalog was found.
    hasLoadedData_ = true;
    isLoading_ = true;
    fetchController_->performFetch();
}

core::Task<void> DiscoverViewModel::refresh() {
    // The coroutine does not own the object it runs on. This reference keeps the model alive
    // across the suspension, when the caller may have let go of it.
    auto self = shared_from_this();
    try {
        auto sync = catalogSource().synchronizeCatalog(true);
        co_await sync;
    } catch (...) {
        // The manager publishes its error; subscription 2 shows it.
    }
    // Reached after success and failure alike, so a failed synchronisation still shows what the
    // local store holds.
    fetchLocalCatalog();
}

// ---- Processing ----

void DiscoverViewModel::processCatalogResults(const FetchController<Catalog>::Results& results) {
    auto& catalog = catalogSource();
    // A v3 feed already in hand skips the wait, whatever the cache flag says.
    if (!v3Content_ && !catalog.hasCheckedDiscoverV3Cache()) {
        // Until the stored feed has been looked at, nothing of the v2 catalog is shown.
        isLoading_ = true;
        // The page keeps what it shows; subscription 4 calls again once the flag changes.
        return;
    }
    // The results are in, so only a synchronisation still under way keeps the page marked as
    // loading.
    isLoading_ = catalog.isSyncingCatalog();

    std::exception_ptr v3Failure;
    if (v3Content_) {
        try {
            present(*v3Content_);
            // Takes the synchronisation's error, null included, which also clears an error left by
            // an earlier failed presentation.
            loadError_ = catalog.catalogSyncError();
            return;
        } catch (...) {
            // Kept for later, because its handling depends on the local results: published if
            // there are none, only logged if a v2 catalog can take over.
            v3Failure = std::current_exception();
        }
    }

    // Without a local catalog, a v3 failure leaves the previous page up with the error, while the
    // plain absence of both sources empties the page.
    if (results.empty()) {
        if (v3Failure) {
            loadError_ = v3Failure;
            return;
        }
        clearPage();
        return;
    }

    const auto& local = results.front();
    if (v3Failure)
        pelwarn::AppLogger::warning("Discover v3 catalog could not be presented (" + describe(v3Failure) +
                                    "); showing the v2 catalog");
    try {
        // Both the conversion and the presentation can throw, and neither has published anything
        // by then, so the old page stays next to the error.
        present(makeV2Content(*local));
        loadError_ = catalog.catalogSyncError();
    } catch (...) {
        loadError_ = std::current_exception();
    }
}

void DiscoverViewModel::clearPage() {
    sections_ = std::vector<MarivoltSection>{};
    // Going through applyModernEntries empties the collection index together with the entries, so
    // card lookups find nothing either.
    applyModernEntries({});
    collections_ = std::vector<DiscoverCollection>{};
    allCollectionsSource_ = std::nullopt;
    artworkSources().updateCatalogSources({});
    // A pending selection belongs to a collection that has just left the page.
    cancelCollectionSelection();
    heroItems_ = std::vector<DiscoverHeroItem>{};
    heroEyebrowTitle_ = std::nullopt;
}

DiscoverCatalogContent DiscoverViewModel::makeV2Content(Catalog& catalog) {
    const auto interests = userInterests();
    DiscoverCatalogContent content;
    content.source = DiscoverCatalogContent::Source::v2();
    const auto pages = catalog.pages();
    // The index counts every page of the catalog, dropped ones included. If the second of three
    // pages is dropped, the third still falls back to "page-2", so its id does not shift when the
    // interests change.
    for (std::size_t index = 0; index < pages.size(); ++index)
        if (auto page = makeV2Page(*pages[index], index, interests))
            content.pages.push_back(std::move(*page));
    return content;
}

std::optional<DiscoverCatalogContent::Page>
DiscoverViewModel::makeV2Page(CatalogPage& page, std::size_t index,
                              const std::unordered_set<std::string>& interests) {
    const auto pageInterests = page.interestIdentifiers();
    // A page without interests is for everyone; otherwise one shared interest is enough. A page
    // listing "a" and "b" stays for a user who has only "b".
    if (!pageInterests.empty() &&
        std::none_of(pageInterests.begin(), pageInterests.end(),
                     [&](const std::string& interest) { return interests.contains(interest); }))
        return std::nullopt;

    DiscoverCatalogContent::Page out;
    out.interests = std::unordered_set<std::string>(pageInterests.begin(), pageInterests.end());
    for (const auto& section : page.sections()) {
        // Only shelf sections can be converted; other kinds of section are passed over without an
        // error.
        auto shelf = std::dynamic_pointer_cast<ShelfSection>(section);
        if (!shelf)
            continue;
        DiscoverCatalogContent::Section converted;
        converted.style = shelf->style().value_or("regular");
        // An empty identifier is left unset, so the key below comes from v2SectionKey.
        if (auto identifier = shelf->identifier(); hasText(identifier))
            converted.identifier = identifier;
        converted.title = shelf->title().value_or("");
        converted.detailRoute = shelf->detailRoute();
        // This is a prefix test, so each style that begins with "collection" needs a collection
        // payload.
        if (converted.style.starts_with("collection")) {
            const auto payload = shelf->items();
            // A missing payload fails the whole v2 conversion, not just this section, and ends as
            // the page's load error.
            if (!payload)
                throw DiscoverCollectionLoadError::invalidPresentation();
            converted.content = CollectionShelfItems::fromPayload(*payload);
            // A collection shelf passes no items, so a key built from the title "New" reads
            // "section:New||0".
            converted.key = converted.identifier ? *converted.identifier : v2SectionKey(*shelf, {});
        } else {
            auto items = shelf->marivoltCatalogItems().value_or(std::vector<MarivoltCatalogItem>{});
            // The key has to be computed before the next line moves the items away.
            converted.key = converted.identifier ? *converted.identifier : v2SectionKey(*shelf, items);
            converted.content = std::move(items);
        }
        out.sections.push_back(std::move(converted));
    }
    if (auto identifier = page.identifier(); hasText(identifier))
        out.id = *identifier;
    else if (auto recordID = page.recordID())
        out.id = *recordID;
    else
        out.id = "page-" + std::to_string(index);
    return out;
}

// Takes the first source that has text. The prefixes keep equal texts from different sources
// apart: a record "x" gives "record:x" and a route "x" gives "route:x". makeV2Page calls this only
// without an identifier, so the second case serves other callers.
std::string DiscoverViewModel::v2SectionKey(ShelfSection& section,
                                            const std::vector<MarivoltCatalogItem>& items) {
    if (auto recordID = section.recordID(); hasText(recordID))
        return "record:" + *recordID;
    if (auto identifier = section.identifier(); hasText(identifier))
        return "identifier:" + *identifier;
    if (auto route = section.detailRoute(); hasText(route))
        return "route:" + *route;
    // The last resort depends on content. Title "New" with items a, b, c, d gives
    // "section:New|a,b,c|4"; the count tells apart lists that share their first three items. A
    // change to the title, those ids or the count changes the key.
    std::string key = "section:" + section.title().value_or("") + "|";
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
        if (i > 0)
            key += ",";
        key += items[i].marivoltId;
    }
    return key + "|" + std::to_string(items.size());
}

void DiscoverViewModel::present(const DiscoverCatalogContent& content) {
    const auto interests = userInterests();
    const auto blocked = lowercasedBlockedTags();
    // The plan reads records through the model's cache, so planning can add entries even if it
    // throws later; retainDecodedRecords trims them after a successful presentation.
    DiscoverFeedPlan plan =
        DiscoverFeedPlan::make(content, interests, blocked, [this](const MarivoltCatalogItem& item) {
            return decodedRecordCache_.record(item);
        });

    std::vector<DiscoverPresentationEntry> entries;
    entries.reserve(plan.entries.size());
    std::map<std::string, std::string> routes;
    std::vector<DiscoverCollection> collections;
    for (const auto& entry : plan.entries) {
        if (const auto* shelf = std::get_if<DiscoverFeedPlan::Shelf>(&entry)) {
            // The arrangement below replaces every ordinary entry by its displayed section (or
            // drops it), so the entry carries the shelf without copying its items.
            entries.push_back(
                DiscoverPresentationEntry::ordinary(MarivoltSection{shelf->placementID,
                                                                    shelf->identifier,
                                                                    shelf->title,
                                                                    std::nullopt,
                                                                    {},
                                                                    shelf->detailRoute.value_or(""),
                                                                    shelf->style}));
            // Only shelves with a route are listed, so a missing key means no route, where the
            // section itself carries an empty string.
            if (shelf->detailRoute)
                routes[shelf->placementID] = *shelf->detailRoute;
        } else {
            const auto& placed = std::get<DiscoverFeedPlan::CollectionEntry>(entry);
            // Checked against the style before a placement is built. A throw here leaves the page
            // untouched and lets processCatalogResults fall back.
            placed.payload.validate(placed.style);
            auto placement = DiscoverCollectionPlacement::fromShelf(placed.placementID, placed.title,
                                                                    placed.style, placed.payload);
            // Collections of all placements are joined in plan order, and one that appears in two
            // placements is listed twice.
            collections.insert(collections.end(), placement.collections().begin(),
                               placement.collections().end());
            entries.push_back(DiscoverPresentationEntry::collection(std::move(placement)));
        }
    }
    std::vector<MarivoltSection> displayed;
    displayed.reserve(plan.displayedShelves.size());
    // Built from the displayed shelves, not from the entries: a shelf that has an entry but is
    // missing here is dropped by arrangeModernEntries.
    for (const auto& shelf : plan.displayedShelves)
        displayed.push_back(sectionOf(shelf));

    // Nothing above published; from here on the page changes. The new values are moved in, and
    // what they replace is freed off the main thread.
    Retired retired;
    // Must precede the next line, which moves the list away. It also means the registry is up to
    // date before observers hear of the new collections.
    artworkSources().updateCatalogSources(collections);
    retired.push_back(collections_.exchange(std::move(collections)));
    // The list inside is empty, but the source counts as present, and presence is what
    // showsAllCollections tests.
    retired.push_back(allCollectionsSource_.exchange(DiscoverAllCollectionsRoute::Source::cloudKit({})));
    // Reads both lists, so it has to run before the next two statements move them away.
    applyModernEntries(arrangeModernEntries(displayed, entries), &retired);
    retired.push_back(std::make_shared<const std::vector<DiscoverPresentationEntry>>(std::move(entries)));
    retired.push_back(sections_.exchange(std::move(displayed)));
    retired.push_back(
        std::make_shared<const std::map<std::string, std::string>>(std::exchange(sectionToRouteMap_, std::move(routes))));
    retired.push_back(heroItems_.exchange(makeHeroItems(plan.heroItems)));
    heroEyebrowTitle_ = plan.heroTitle;
    // Comes after makeHeroItems, which still reads the cache, and before the plan is moved away,
    // since the index it builds points into the plan's items.
    retainDecodedRecords(plan);
    retired.push_back(std::make_shared<const DiscoverFeedPlan>(std::move(plan)));
    release(std::move(retired));
}

namespace {
// Atomic because the caller's thread adds to it and a pool thread subtracts.
std::atomic<std::size_t> pendingReleases{0};
}

void DiscoverViewModel::release(Retired retired) {
    // The box is emptied on the pool's thread whoever holds the work item last.
    auto box = std::make_shared<Retired>(std::move(retired));
    // Counted before the work is posted. Otherwise a quick pool thread could subtract first and
    // wrap the unsigned counter below zero.
    pendingReleases.fetch_add(1);
    core::ThreadPool::shared().post([box] {
        box->clear();
        // Lowered only after the box is emptied, so a count of zero means that every posted
        // release has dropped its references.
        pendingReleases.fetch_sub(1);
    });
}

std::size_t DiscoverViewModel::releasesPending() {
    return pendingReleases.load();
}

void DiscoverViewModel::retainDecodedRecords(const DiscoverFeedPlan& plan) {
    // The cache holds few records (the hero's, and those the plan or a detail asked for); the
    // kept items are many. So the items are indexed by id without copying them, and each cached
    // record is kept only when an equal item is among them (the cache's own rule).
    auto& records = decodedRecordCache_.records;
    if (records.empty())
        return;
    // Keys and pointers refer to the plan's own items, so this map must not outlive the plan. Each
    // id has a list because one id can appear on several shelves with differing contents.
    std::unordered_map<std::string_view, std::vector<const MarivoltCatalogItem*>> kept;
    auto keep = [&kept](const std::vector<MarivoltCatalogItem>& items) {
        for (const auto& item : items)
            kept[item.marivoltId].push_back(&item);
    };
    for (const auto& shelf : plan.filteredShelves)
        keep(shelf.items);
    keep(plan.heroItems);
    // The id narrows the search and full equality decides. If the cache holds a record for an
    // older form of item "a" and the plan has a changed "a", the record goes.
    std::erase_if(records, [&kept](const auto& entry) {
        const auto found = kept.find(entry.first.marivoltId);
        return found == kept.end() ||
               std::none_of(found->second.begin(), found->second.end(),
                            [&](const MarivoltCatalogItem* item) { return *item == entry.first; });
    });
}

std::vector<DiscoverPresentationEntry>
DiscoverViewModel::arrangeModernEntries(const std::vector<MarivoltSection>& sections,
                                        const std::vector<DiscoverPresentationEntry>& entries) {
    std::map<std::string, const MarivoltSection*> displayed;
    // emplace keeps the first section when two share an id. The pointers are valid for the whole
    // call because the caller owns the sections.
    for (const auto& section : sections)
        displayed.emplace(section.id, &section);

    std::vector<DiscoverPresentationEntry> refreshed;
    refreshed.reserve(entries.size());
    bool anyCounted = false;
    for (const auto& entry : entries) {
        if (const auto* placement = entry.content.placement()) {
            anyCounted = anyCounted || placement->afterOrdinaryShelfCount().has_value();
            refreshed.push_back(entry);
        } else if (auto found = displayed.find(entry.id); found != displayed.end()) {
            // The displayed section replaces the entry's own, which present creates without items.
            // An ordinary entry with no displayed section is left out.
            refreshed.push_back({entry.id, DiscoverPresentationEntry::Content::ordinary(*found->second)});
        }
    }
    // Without a counted placement the entries already stand in their final order.
    if (!anyCounted)
        return refreshed;

    // Counted after the refresh, so shelves that were dropped do not use up positions.
    const auto ordinaryCount = static_cast<std::size_t>(
        std::count_if(refreshed.begin(), refreshed.end(),
                      [](const DiscoverPresentationEntry& e) { return e.content.section(); }));
    // Bucket k holds what goes before shelf k+1, and the extra last bucket holds what goes after
    // all shelves.
    std::vector<std::vector<DiscoverPresentationEntry>> buckets(ordinaryCount + 1);
    std::vector<DiscoverPresentationEntry> sequence;
    for (auto& entry : refreshed) {
        const auto* placement = entry.content.placement();
        if (placement && placement->afterOrdinaryShelfCount()) {
            // Negative counts become 0 and large ones the number of shelves. With three shelves,
            // counts of -1, 2 and 9 land in buckets 0, 2 and 3. Placements in one bucket keep
            // their order.
            const auto k =
                static_cast<std::size_t>(std::max<std::int64_t>(0, *placement->afterOrdinaryShelfCount()));
            buckets[std::min(k, ordinaryCount)].push_back(std::move(entry));
        } else {
            sequence.push_back(std::move(entry));
        }
    }
    std::vector<DiscoverPresentationEntry> merged;
    merged.reserve(refreshed.size());
    std::size_t n = 0;
    // Placements without a count keep their place among the shelves. For the sequence A, P, B,
    // where P has no count, a placement C with count 1 is emitted when B is reached, giving A, P,
    // C, B.
    for (auto& entry : sequence) {
        if (entry.content.section()) {
            for (auto& waiting : buckets[n])
                merged.push_back(std::move(waiting));
            ++n;
        }
        merged.push_back(std::move(entry));
    }
    // The loop reads buckets 0 to ordinaryCount - 1 only, so the last one is emptied here. With no
    // shelves at all, it holds every counted placement.
    for (auto& waiting : buckets[ordinaryCount])
        merged.push_back(std::move(waiting));
    return merged;
}

void DiscoverViewModel::applyModernEntries(std::vector<DiscoverPresentationEntry> entries, Retired* retired) {
    // The new index is built before the entries are moved away and is in place before they are
    // published, so an observer reacting to them finds the matching index. The old one is kept for
    // retirement.
    auto index = std::make_shared<const DiscoverCollectionPresentationIndex>(
        std::exchange(collectionPresentation_, DiscoverCollectionPresentationIndex(entries, storedBlockedTags())));
    auto replaced = modernEntries_.exchange(std::move(entries));
    // Without a list to retire into, the old index and this method's reference to the old entries
    // are let go here, on the caller's thread.
    if (retired) {
        retired->push_back(std::move(index));
        retired->push_back(std::move(replaced));
    }
}

std::vector<DiscoverHeroItem>
DiscoverViewModel::makeHeroItems(const std::vector<MarivoltCatalogItem>& items) {
    std::vector<DiscoverHeroItem> out;
    out.reserve(items.size());
    for (const auto& item : items)
        out.emplace_back(item, decodedRecordCache_.record(item));
    return out;
}

std::optional<DiscoverCollection> DiscoverViewModel::collectionCard(const std::string& sectionID,
                                                                    const std::string& itemID) const {
    const auto shelf = collectionPresentation_.cardsBySection.find(sectionID);
    if (shelf == collectionPresentation_.cardsBySection.end())
        return std::nullopt;
    const auto card = shelf->second.find(itemID);
    if (card == shelf->second.end())
        return std::nullopt;
    // Returns a copy, so the result stays valid after the next presentation replaces the index.
    return card->second;
}

std::optional<DiscoverCollectionPlacement> DiscoverViewModel::allCollectionsPlacement() const {
    // Searches the arranged order, so a placement moved by its count can change which one comes
    // first. The result is a copy, independent of the published list.
    for (const auto& entry : modernEntries_.get())
        if (const auto* placement = entry.content.placement();
            placement && placement->style() == DiscoverCollectionPresentationStyle::collectionCards)
            return *placement;
    return std::nullopt;
}

bool DiscoverViewModel::showsAllCollections(const std::string& placementID) const {
    // After clearPage there is no source, so no shelf offers the full list.
    if (!allCollectionsSource_.get())
        return false;
    const auto placement = allCollectionsPlacement();
    return placement && placement->id() == placementID;
}

void DiscoverViewModel::reapplyTagBlocking() {
    cancelCollectionSelection();
    // Rebuilds the index from the current entries under the new tags, so card lookups follow the
    // preference at once, even if the call below returns early or fails to present.
    applyModernEntries(modernEntries_.get());
    processCatalogResults(fetchController_->results());
}

void DiscoverViewModel::cancelCollectionSelection() {
    if (collectionSelectionTask_)
        collectionSelectionTask_->cancel();
    collectionSelectionTask_.reset();
    // A token taken by an earlier attempt no longer matches after this, so such an attempt can be
    // told from a current one.
    collectionSelectionToken_ = platform::foundation::UUID();
    pendingCollectionSelection_.reset();
    isOpeningCollectionWallpaper_ = false;
    collectionSelectionError_ = nullptr;
}

} // namespace marivolt
