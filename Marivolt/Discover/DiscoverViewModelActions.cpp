// The Discover view model's actions: opening a wallpaper of a collection shown as a wallpaper
// shelf, a wallpaper's detail, a section's detail route and the page of all collections. Each
// ends by pushing a route onto the main window's router, or by publishing an error.

#include "Marivolt/Discover/DiscoverViewModel.hpp"

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionDataSource.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"

#include <algorithm>
#include <cstdio>

namespace marivolt {

namespace core = platform::core;

namespace {
// The text and its line break go out in one write and are flushed at once, so the message shows up
// straight away even when stdout is a pipe and fully buffered.
void printLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}
} // namespace

void DiscoverViewModel::pushRoute(const BrowserRoute& route) const {
    // The router appends the route and records its page view when it records analytics.
    router()->push(route);
}

// False means that nothing was changed: the section has no wallpaper shelf, or the shelf's
// collection doesn't list the item. True only means that an attempt has started; its outcome
// arrives later, as a pushed route or as collectionSelectionError_.
bool DiscoverViewModel::openCollectionWallpaper(const std::string& sectionID, const std::string& itemID) {
    const auto shelf = collectionPresentation_.wallpapersBySection.find(sectionID);
    if (shelf == collectionPresentation_.wallpapersBySection.end())
        return false;
    const auto& members = shelf->second.marivoltIDs;
    if (std::find(members.begin(), members.end(), itemID) == members.end())
        return false;
    // The pending selection gets its own copy of the collection, so a retry still works after the
    // presentation and its map have been replaced.
    const DiscoverCollection collection = shelf->second;
    cancelCollectionSelection();
    // The selection has to be stored before the next call, which reads it from here and returns at
    // once when there is none.
    pendingCollectionSelection_ = PendingCollectionSelection{collection, itemID};
    retryCollectionSelection();
    return true;
}

// Starts the attempt for the pending selection, for the first time or again. The records are
// loaded in a main-thread task, so this returns before the outcome is known.
void DiscoverViewModel::retryCollectionSelection() {
    if (!pendingCollectionSelection_)
        return;
    if (collectionSelectionTask_)
        collectionSelectionTask_->cancel();
    // Cancelling is cooperative, so an older task may still come back from its load. The new token
    // lets it notice that it has been replaced.
    collectionSelectionToken_ = platform::foundation::UUID();
    isOpeningCollectionWallpaper_ = true;
    collectionSelectionError_ = nullptr;

    // The task holds the view model weakly, so a slow load doesn't keep it alive. Everything
    // needed before the load ends is copied out here.
    std::weak_ptr<DiscoverViewModel> weak = weak_from_this();
    const auto token = collectionSelectionToken_;
    const auto collection = pendingCollectionSelection_->collection;
    const auto itemID = pendingCollectionSelection_->itemID;
    const auto loader = services_.memberRecordLoader;
    const auto isBlocked = services_.isMemberBlocked;
    collectionSelectionTask_ =
        core::spawnOnMain([weak, token, collection, itemID, loader, isBlocked]() -> core::Task<void> {
            // Empty loader and predicate: the data source's defaults (the strict member loader, the
            // user's blocked tags).
            auto source = DiscoverCollectionDataSource::make(collection, loader, isBlocked);
            if (!source->hasLoaded()) {
                auto load = source->load();
                co_await load;
            }
            // Everything is checked again after the wait. A replaced attempt must leave without
            // touching the flag or the error, since both now belong to the newer attempt.
            const bool cancelled = co_await core::taskIsCancelled();
            auto self = weak.lock();
            if (!self || cancelled || self->collectionSelectionToken_ != token)
                co_return;
            // Cleared before the outcomes part, so failure, missing item and success all end the
            // busy state.
            self->isOpeningCollectionWallpaper_ = false;
            if (auto error = source->loadError()) {
                // The selection stays pending, so "Try Again" repeats the attempt.
                self->collectionSelectionError_ = error;
                co_return;
            }
            const auto items = source->items();
            // The first check used the collection's list of ids; this one uses the records really
            // loaded, because the sequence is to open at this item.
            const bool listed = std::any_of(items.begin(), items.end(), [&](const MarivoltRecord& record) {
                return record.recordID().recordName == itemID;
            });
            if (!listed) {
                self->collectionSelectionError_ =
                    std::make_exception_ptr(DiscoverCollectionLoadError::unavailableMember(itemID));
                co_return;
            }
            // Only success clears the selection. A retry after this point finds nothing pending
            // and does nothing.
            self->pendingCollectionSelection_.reset();
            self->pushRoute(BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence(items, itemID)));
        });
}

// With a decodable record the route is pushed before this returns; otherwise it follows after a
// fetch. sectionItems is the list to page through and should contain the item, since the sequence
// opens at its record.
void DiscoverViewModel::openDetail(const MarivoltCatalogItem& item,
                                   const std::optional<std::vector<MarivoltCatalogItem>>& sectionItems) {
    const auto record = decodedRecordCache_.record(item);
    if (!record) {
        // An item without a decodable record (legacy data): its record is fetched by name. The
        // task is neither kept nor cancelled, and holds only the item and the router.
        auto target = router();
        platform::cloud::Database* source = &database();
        core::spawnOnMain([copy = item, target, source]() -> core::Task<void> {
            std::exception_ptr failure;
            platform::cloud::RecordPtr fetched;
            try {
                auto fetch = marivolt::record(*source, platform::cloud::RecordID(copy.marivoltId),
                                              CloudKitRequestPolicy::interactive);
                fetched = co_await fetch;
            } catch (...) {
                // The task's handle is discarded, so nobody would receive an exception; it is kept
                // here and handled below.
                failure = std::current_exception();
            }
            if (failure) {
                // A failed fetch and a fetched record that can't be converted both end in a search
                // for the title, so the user still lands on a page.
                printLine("Failed to fetch marivolt record for legacy data: " +
                          CloudKitError::describe(failure));
                target->push(BrowserRoute::search(copy.title));
                co_return;
            }
            if (auto wallpaper = MarivoltRecord::make(fetched))
                target->push(BrowserRoute::marivoltDetail(*wallpaper));
            else
                target->push(BrowserRoute::search(copy.title));
        });
        return;
    }
    // Without a section the list is the item alone, which leads to the single detail below.
    const std::vector<MarivoltCatalogItem> list = sectionItems ? *sectionItems : std::vector{item};
    std::vector<MarivoltRecord> records;
    records.reserve(list.size());
    // Elements without a decodable record are left out: five items of which four decode give a
    // sequence of four, and if only one decodes the plain detail opens.
    for (const auto& element : list)
        if (auto found = decodedRecordCache_.record(element))
            records.push_back(std::move(*found));
    if (records.size() < 2)
        pushRoute(BrowserRoute::marivoltDetail(*record));
    else
        pushRoute(BrowserRoute::marivoltDetailSequence(
            MarivoltDetailSequence(std::move(records), record->recordID().recordName)));
}

// A missing route and an empty one are treated alike: a line is printed and the router is left
// alone.
void DiscoverViewModel::openRoute(const MarivoltSection& section) {
    const auto route = sectionToRouteMap_.find(section.id);
    if (route != sectionToRouteMap_.end() && !route->second.empty()) {
        router()->openDetailRoute(route->second);
        return;
    }
    printLine("No detail route found for section: " + section.title);
}

void DiscoverViewModel::showAllCollections(const std::string& title) {
    if (!allCollectionsSource_.get())
        return;
    // The ids keep the placement's order. Without a placement the list stays empty and the page
    // opens all the same.
    std::vector<std::string> leading;
    if (const auto placement = allCollectionsPlacement())
        for (const auto& collection : placement->collections())
            leading.push_back(collection.id);
    pushRoute(BrowserRoute::discoverCollections(DiscoverAllCollectionsRoute{
        title, DiscoverAllCollectionsRoute::Source::cloudKit(std::move(leading))}));
}

} // namespace marivolt
