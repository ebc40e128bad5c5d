/*
 * Builds a Discover view model whose surroundings the test controls, and reads back what it shows.
 * A test fills the store, the fake catalog source and the known records, then makes the model over
 * services(), which hands out the fixture's own objects, some as raw pointers or through `this`;
 * the fixture must therefore outlive the model. Work queued on the main executor runs when the
 * test drains it, through settle() or a helper that calls it. The free functions derive records,
 * catalog items, shelves and payloads from short ids by one naming scheme, so an expected title or
 * thumbnail follows from the id.
 */
#pragma once

// What the Discover view model's tests share: a catalog source whose published state the test
// sets, a local store in a temporary folder with a v2 catalog written into it as the catalog
// replacement would leave it, a profile manager whose interests the test publishes, a router the
// pushed routes are read from, preferences over a suite of the test's own, a member loader that
// answers from known records, and the log kept in memory.

#include "Marivolt/Discover/DiscoverViewModel.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"
#include "Marivolt/Library/Catalog.hpp"
#include "Marivolt/Library/CatalogPage.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/ShelfSection.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "MarivoltKit/tests/DiscoverFeedFixtures.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Published.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace marivolt::discovertest {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

// The catalog manager's state as the test sets it; synchronisations are counted and run at once.
class FakeCatalogSource final : public DiscoverCatalogSource, public platform::reactive::ObservableObject {
public:
    // Tests assign these fields directly. An assignment changes what the plain getters return and
    // also publishes to subscribers, so state that is polled and state that is observed agree.
    platform::reactive::Published<bool> syncing{*this, false};
    platform::reactive::Published<std::exception_ptr> syncError{*this, nullptr};
    platform::reactive::Published<bool> checked{*this, false};
    platform::reactive::Published<std::optional<DiscoverCatalogV3::Catalog>> v3{*this, std::nullopt};
    int synchronizations = 0;
    // Stays set until the test clears it, so every later synchronisation fails with the same
    // exception.
    std::exception_ptr nextSyncFailure;

    bool isSyncingCatalog() const override { return syncing.get(); }
    platform::reactive::AnyPublisher<bool> isSyncingCatalogPublisher() const override {
        return syncing.publisher();
    }
    std::exception_ptr catalogSyncError() const override { return syncError.get(); }
    platform::reactive::AnyPublisher<std::exception_ptr> catalogSyncErrorPublisher() const override {
        return syncError.publisher();
    }
    bool hasCheckedDiscoverV3Cache() const override { return checked.get(); }
    platform::reactive::AnyPublisher<bool> hasCheckedDiscoverV3CachePublisher() const override {
        return checked.publisher();
    }
    std::optional<DiscoverCatalogV3::Catalog> discoverCatalogV3() const override { return v3.get(); }
    platform::reactive::AnyPublisher<std::optional<DiscoverCatalogV3::Catalog>>
    discoverCatalogV3Publisher() const override {
        return v3.publisher();
    }
    // Goes from start to end without suspending, so one run publishes syncing as true and then
    // false. The bool is ignored: calls with either value count alike.
    core::Task<void> synchronizeCatalog(bool) override {
        ++synchronizations;
        syncing = true;
        // Set while syncing is still true, so an observer that reacts to the end of the
        // synchronisation finds the error already in place. A null nextSyncFailure clears the
        // error of an earlier run.
        syncError = nextSyncFailure;
        syncing = false;
        if (nextSyncFailure)
            std::rethrow_exception(nextSyncFailure);
        // Makes this function a coroutine, so the exception rethrown above ends up in the task's
        // promise instead of leaving the call itself.
        co_return;
    }
};

// Title and thumbnail follow the same scheme as item() below: "w1" gives "Title w1" and "thumb-w1"
// in both, so a wallpaper looks the same whether the model takes it from a record or from a
// catalog item.
inline MarivoltRecord wallpaperRecord(const std::string& id, Names keywords = {}) {
    MarivoltRecord record(cloud::Record::make("Marivolt", cloud::RecordID(id)));
    record.setTitle("Title " + id);
    record.setKeywords(std::move(keywords));
    record.setThumbnail(cloud::Reference(cloud::RecordID("thumb-" + id)));
    return record;
}

// A catalog item; with `archived`, carrying its wallpaper record as the cloud catalog stores it.
inline MarivoltCatalogItem item(const std::string& id, bool archived = true, Names keywords = {}) {
    MarivoltCatalogItem out;
    out.marivoltId = id;
    out.thumbnailId = "thumb-" + id;
    out.title = "Title " + id;
    out.version = 1;
    // An empty list is stored as absent keywords, not as a present empty list; withKeywords()
    // turns the one into the other where a payload needs it.
    out.keywords = keywords.empty() ? std::nullopt : std::optional<Names>(keywords);
    if (archived)
        out.recordData = cloud::RecordArchive::archive(*wallpaperRecord(id, keywords).record());
    return out;
}

// Keeps the order of the ids and any duplicates, so a test can compare a shown shelf with the ids
// it passed in.
inline std::vector<MarivoltCatalogItem> items(const Names& ids, bool archived = true) {
    std::vector<MarivoltCatalogItem> out;
    for (const auto& id : ids)
        out.push_back(item(id, archived));
    return out;
}

// numbered("w", 3) gives w1, w2, w3; a count of zero or less gives an empty list. The numbers are
// not padded, so as text w10 sorts before w2.
inline Names numbered(const std::string& prefix, int count) {
    Names out;
    for (int i = 1; i <= count; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

// Every field gets a value of its own derived from the identifier, so a test can tell which one
// was used: "a" gives the record name "collection-a", the thumbnail "a-thumb", the large thumbnail
// "a-large" and the artwork source "a-art".
inline CollectionShelfSummary summary(const std::string& identifier, const Names& members) {
    CollectionShelfSummary s;
    s.identifier = identifier;
    s.recordName = "collection-" + identifier;
    s.title = "Collection " + identifier;
    s.description = "About " + identifier;
    s.thumbnailID = identifier + "-thumb";
    s.largeThumbnailID = identifier + "-large";
    s.artworkSourceID = identifier + "-art";
    s.marivoltIDs = members;
    return s;
}

// Each card's collection has two made-up members, "a-w1" and "a-w2" for "a". They are only named
// here: the payload gets no wallpaper items, and a test that wants their records loaded has to add
// them to `known`.
inline CollectionShelfItems cardsPayload(const Names& identifiers) {
    CollectionShelfItems payload;
    payload.kind = CollectionShelfItems::kCollectionCards;
    for (const auto& identifier : identifiers)
        payload.collections.push_back(summary(identifier, {identifier + "-w1", identifier + "-w2"}));
    return payload;
}

// A collection shelf's wallpapers carry their keywords, if only an empty list.
inline std::vector<MarivoltCatalogItem> withKeywords(std::vector<MarivoltCatalogItem> list) {
    // The list was taken by value, so the caller's items stay as they were. Keywords already
    // present are kept.
    for (auto& i : list)
        if (!i.keywords)
            i.keywords = Names{};
    return list;
}

// The members appear twice, as ids in the summary and as full items, in the same order. Without
// `after` the payload states no position among the ordinary shelves.
inline CollectionShelfItems wallpapersPayload(const std::string& identifier, const Names& members,
                                              std::optional<std::int64_t> after = std::nullopt) {
    CollectionShelfItems payload;
    payload.kind = CollectionShelfItems::kCollectionWallpapers;
    payload.collections.push_back(summary(identifier, members));
    payload.wallpaperItems = withKeywords(items(members));
    payload.afterOrdinaryShelfCount = after;
    return payload;
}

// One shelf of a stored v2 page.
struct StoredShelf {
    // The optional fields are handed to the store as they are, so leaving one unset tests a shelf
    // that lacks it.
    std::optional<std::string> recordID;
    std::optional<std::string> identifier;
    std::string title;
    std::optional<std::string> style;
    std::optional<std::string> detailRoute;
    std::vector<MarivoltCatalogItem> items;
    // When set, it is written in place of `items`, and payloadMissing has no effect.
    std::optional<CollectionShelfItems> payload; // a collection shelf's data
    // Stores the shelf with no item data at all, even if `items` is filled.
    bool payloadMissing = false;
};
// The page's optional fields also reach the store unchanged. The shelves are written in the order
// of the vector.
struct StoredPage {
    std::optional<std::string> identifier;
    std::optional<std::string> recordID;
    std::optional<std::string> matchingInterests;
    std::vector<StoredShelf> shelves;
};

// A page of ordinary shelves, each identified.
inline StoredPage storedPage(const std::string& id, const std::vector<std::pair<std::string, Names>>& shelves,
                             std::optional<std::string> interests = std::nullopt) {
    // The page gets a record ID, "record-" and its id, but its shelves get none, nor a style or
    // detail route. A test that needs those fills them in on the returned page before storing it.
    StoredPage out;
    out.identifier = id;
    out.recordID = "record-" + id;
    out.matchingInterests = std::move(interests);
    for (const auto& [shelfID, ids] : shelves) {
        StoredShelf shelf;
        shelf.identifier = shelfID;
        shelf.title = "Shelf " + shelfID;
        shelf.items = items(ids);
        out.shelves.push_back(shelf);
    }
    return out;
}

// The v3 feed catalog of a feed fixture.
inline DiscoverCatalogV3::Catalog v3Catalog(const feedfixtures::Feed& feed, const std::string& revision) {
    auto catalog = DiscoverCatalogV3::Catalog::make(feed.manifest(), feed.documents());
    // Overwrites the revision after the catalog is made, so one feed can yield two catalogs that
    // differ in nothing else.
    catalog.revision = revision;
    return catalog;
}

// Base fixture for tests of the view model. A derived fixture can take services() and replace
// single entries, as the default catalog test does with the catalog source, the member loader and
// the database.
class DiscoverModelTest : public ::testing::Test {
protected:
    DiscoverModelTest() {
        // The threshold and sink belong to the whole process, so the previous ones are kept and
        // put back by the destructor. The threshold drops to debug so that messages of every level
        // from there up reach the memory sink.
        previousThreshold_ = fd::SystemLog::threshold();
        fd::SystemLog::setThreshold(fd::LogType::debug);
        previousSink_ = fd::SystemLog::setSink(sink_);
        // Gives the profile manager a published, empty list of interests before a model exists.
        profileManager->publishInterests({});
    }
    ~DiscoverModelTest() override {
        // The model goes first and the queue is drained while the members it points to are still
        // alive. Only then is the log restored, so messages from the teardown still land in the
        // test's sink.
        model.reset();
        settle();
        fd::SystemLog::setSink(previousSink_);
        fd::SystemLog::setThreshold(previousThreshold_);
    }

    // Does not move the manual clock, so work waiting for a later time on it stays waiting.
    void settle() { core::MainExecutor::shared().runUntilIdle(); }

    DiscoverViewModel::Services services() {
        DiscoverViewModel::Services s;
        s.catalog = catalog;
        s.profileManager = profileManager;
        s.router = router;
        s.context = store->context();
        s.preferences = &preferences;
        s.artworkSources = artwork.get();
        s.memberRecordLoader = [this](Names names) -> core::Task<DiscoverRecordsByName> {
            // Noted before the lookup, so a call that fails is counted too.
            loaderCalls.push_back(names);
            DiscoverRecordsByName out;
            for (const auto& name : names) {
                auto found = known.find(name);
                // The first unknown name fails the whole call: with a and b known, a request for
                // a, x, b throws for x and delivers neither of the others.
                if (found == known.end())
                    throw DiscoverCollectionLoadError::unavailableMember(name);
                out.emplace(name, found->second);
            }
            co_return out;
        };
        // Built over the same suite that backs `preferences`.
        s.isMemberBlocked = defaultBlockedTagPredicate(suite);
        return s;
    }
    // Replaces the model of an earlier call. The work that making it queued on the main executor
    // has run by the time it is returned.
    std::shared_ptr<DiscoverViewModel> makeModel() {
        model = DiscoverViewModel::make(services());
        settle();
        return model;
    }

    // Writes a v2 Discover catalog of these pages into the store (replacing any earlier one).
    void storeCatalog(const std::vector<StoredPage>& pages) {
        auto& context = *store->context();
        for (const auto& old : context.fetch(Catalog::fetchRequest()))
            context.deleteObject(old);
        auto stored = Catalog::make(context);
        // Taken from the view model's own constant, so the stored catalog keeps the ID the model
        // names.
        stored->setRecordID(std::string(DiscoverViewModel::kCatalogRecordID));
        stored->setIdentifier(std::string("discover"));
        std::vector<std::shared_ptr<CatalogPage>> made;
        for (const auto& page : pages) {
            auto p = CatalogPage::make(context);
            p->setIdentifier(page.identifier);
            p->setRecordID(page.recordID);
            p->setMatchingInterests(page.matchingInterests);
            std::vector<std::shared_ptr<CatalogSection>> sections;
            for (const auto& shelf : page.shelves) {
                auto s = ShelfSection::make(context);
                s->setRecordID(shelf.recordID);
                s->setIdentifier(shelf.identifier);
                s->setTitle(shelf.title);
                s->setStyle(shelf.style);
                s->setDetailRoute(shelf.detailRoute);
                // Three outcomes: a payload is written encoded; without one, a non-empty item list
                // is written unless payloadMissing is set; otherwise the shelf's items stay unset,
                // which is not the same as an encoded empty list.
                if (shelf.payload)
                    s->setItems(shelf.payload->encodedPayload());
                else if (!shelf.payloadMissing && !shelf.items.empty())
                    s->setMarivoltCatalogItems(shelf.items);
                sections.push_back(s);
            }
            p->setSections(sections);
            made.push_back(p);
        }
        stored->setPages(made);
        // One save after everything is linked covers the removal of the old catalog and the new
        // objects together.
        context.save();
    }
    static StoredPage page(const std::string& id, const std::vector<std::pair<std::string, Names>>& shelves,
                           std::optional<std::string> interests = std::nullopt) {
        return storedPage(id, shelves, std::move(interests));
    }

    // The fetch the end of a synchronisation makes, and what it delivers.
    void endSynchronisation() {
        // The queue is drained between the two changes, so the model has dealt with the start
        // before the end is published. `synchronizations` does not move, because
        // synchronizeCatalog() is not called.
        catalog->syncing = true;
        settle();
        catalog->syncing = false;
        settle();
    }

    // These helpers keep order and duplicates, so comparing their results checks the arrangement
    // as well as the content.
    static std::vector<std::string> idsOf(const std::vector<MarivoltSection>& sections) {
        std::vector<std::string> out;
        for (const auto& section : sections)
            out.push_back(section.id);
        return out;
    }
    static std::vector<std::string> idsOf(const std::vector<DiscoverPresentationEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries)
            out.push_back(entry.id);
        return out;
    }
    static std::vector<std::string> itemIDs(const MarivoltSection& section) {
        std::vector<std::string> out;
        for (const auto& i : section.items)
            out.push_back(i.marivoltId);
        return out;
    }
    // The error must not be null, since rethrowing a null exception_ptr is undefined. Streamed
    // into a gtest expectation, the call is evaluated only when that expectation fails. An
    // exception not derived from std::exception passes through to the caller.
    static std::string messageOf(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Counts entries, not occurrences: a message that holds the text twice adds one. The entries
    // go back to the fixture's construction.
    std::size_t loggedContaining(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& entry : sink_->entries())
            n += entry.message.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    // Counts every publication of the classic sections (one per presentation or clearing).
    std::size_t& countPresentations() {
        // Needs a model. The first delivery is left out of the count. A second call replaces the
        // subscription but keeps the number reached, and a model made later is not counted until
        // this is called again.
        presentationCounter_ = model->sectionsPublisher().dropFirst(1).sink(
            [this](const std::vector<MarivoltSection>&) { ++presentations_; });
        // Returned by reference so the test sees it grow; a copy would stay at the value of this
        // moment.
        return presentations_;
    }

    // Declared first because the store and the suite take their paths from it, and so also removed
    // last, after both are gone.
    fd::TemporaryDirectory folder{"discover-tests"};
    std::shared_ptr<DataStore> store =
        std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path() / "Store"), "Marivolt");
    fd::UserDefaults suite{"discover-tests", folder.path() / "defaults.plist"};
    AppPreferences preferences{suite};
    std::shared_ptr<FakeCatalogSource> catalog = std::make_shared<FakeCatalogSource>();
    std::shared_ptr<ProfileManager> profileManager =
        std::make_shared<ProfileManager>(nullptr, nullptr, false);
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    // Must precede `artwork`, whose initialiser uses it.
    core::ManualClock clock;
    // Its loader answers any request with an empty result; it has no link to `known` or
    // `loaderCalls`.
    std::shared_ptr<DiscoverCollectionArtworkSources> artwork = DiscoverCollectionArtworkSources::make(
        60, clock, [](Names) -> core::Task<DiscoverRecordsByName> { co_return DiscoverRecordsByName{}; });
    // What the member loader can find, by record name. A name missing here makes the load fail.
    std::map<std::string, MarivoltRecord> known;
    std::vector<Names> loaderCalls;
    std::shared_ptr<DiscoverViewModel> model;

private:
    std::shared_ptr<fd::MemoryLogSink> sink_ = std::make_shared<fd::MemoryLogSink>();
    std::shared_ptr<fd::LogSink> previousSink_;
    fd::LogType previousThreshold_ = fd::LogType::default_;
    // Holds the subscription of countPresentations(); letting go of it ends the counting.
    platform::reactive::AnyCancellable presentationCounter_;
    std::size_t presentations_ = 0;
};

} // namespace marivolt::discovertest
