/*
 * Checks how a catalog snapshot is loaded from a root record: its pages are fetched in one call,
 * the sections they name in a second, and a graph that does not hold together is refused with a
 * reason. An in-memory store answers the fetches and logs each one. The load helper drives the
 * task on the main executor and catches its result or exception, which is then turned into a
 * single string to compare. The number of logged fetches shows how far a load got before it ended.
 */
#include "MarivoltKit/Catalog/CatalogSnapshotGraph.hpp"

#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <set>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using platform::foundation::Data;

namespace {

// Stands before the reason in the full text of an InvalidGraph. Payload errors do not carry it,
// which tells the two apart in the expected outcomes.
const std::string kPrefix = "Incomplete Discover catalog: ";

// Keeps order and repeats, so a test can build a list that names the same record twice.
std::vector<Reference> references(const std::vector<std::string>& names) {
    std::vector<Reference> out;
    for (const auto& name : names)
        out.emplace_back(cloud::RecordID(name));
    return out;
}

// Builds a valid payload with two collections whose texts and ids all derive from "night" and
// "sea", for example "night-w1". The cases that reject a collection shelf start from this payload
// and spoil one thing.
Data cardsPayload() {
    CollectionShelfItems items;
    // The kind has to agree with the style of the section holding the payload; one case below
    // changes only the style to break that.
    items.kind = CollectionShelfItems::kCollectionCards;
    for (const char* identifier : {"night", "sea"}) {
        CollectionShelfSummary summary;
        summary.identifier = identifier;
        summary.recordName = std::string("collection-") + identifier;
        summary.title = identifier;
        summary.thumbnailID = std::string(identifier) + "-thumb";
        summary.largeThumbnailID = std::string(identifier) + "-large";
        summary.artworkSourceID = std::string(identifier) + "-art";
        summary.marivoltIDs = {std::string(identifier) + "-w1", std::string(identifier) + "-w2"};
        items.collections.push_back(summary);
    }
    return items.encodedPayload();
}

// The records the fetch function answers from, by name, and the fetch calls it saw.
struct Store {
    std::map<cloud::RecordID, cloud::RecordPtr> records;
    // One entry per call, holding the ids in the order they were asked for, so the size is the
    // fetch count.
    std::vector<std::vector<cloud::RecordID>> calls;
    std::vector<cloud::RecordPtr> extra; // added to the answer of the first call

    // The root is not put among the stored records, because the loader receives it directly
    // instead of fetching it. The type can be changed to build a root that must be refused.
    CatalogRecord root(const std::vector<std::string>& pages, const char* type = CatalogRecord::recordType) {
        CatalogRecord catalog(cloud::Record::make(type, cloud::RecordID("main_discover_v2")));
        catalog.setPages(references(pages));
        return catalog;
    }
    // Stores the page under its record name and returns a reference into pages_, which stays valid
    // while further pages are added, because inserting into a std::map does not move its elements.
    CatalogPageRecord& page(const std::string& name, const std::string& identifier,
                            const std::vector<std::string>& sections) {
        CatalogPageRecord page(cloud::Record::make(CatalogPageRecord::recordType, cloud::RecordID(name)));
        page.setIdentifier(identifier);
        page.setSections(references(sections));
        records[page.recordID()] = page.record();
        pages_.insert_or_assign(name, page);
        return pages_.at(name);
    }
    // The store keeps a pointer to the same record the returned wrapper works on. Setters called
    // on the wrapper afterwards therefore change what a later fetch answers, and many cases rely
    // on this.
    ShelfSectionRecord section(const std::string& name, const std::string& identifier,
                               const std::string& style = "wallpapers") {
        ShelfSectionRecord section(
            cloud::Record::make(ShelfSectionRecord::recordType, cloud::RecordID(name)));
        section.setIdentifier(identifier);
        section.setStyle(style);
        records[section.recordID()] = section.record();
        return section;
    }
    // Gives a collection shelf that loads as it stands. Its payload is set after the section is
    // stored and still reaches the store through the shared record.
    ShelfSectionRecord cards(const std::string& name, const std::string& identifier) {
        auto shelf = section(name, identifier, CollectionShelfItems::kCollectionCards);
        shelf.setItems(cardsPayload());
        return shelf;
    }

    // The returned function points back to this store, so the store has to outlive the load that
    // uses it.
    CatalogSnapshotGraph::Fetch fetch() {
        return [this](std::vector<cloud::RecordID> ids) -> core::Task<std::vector<cloud::RecordPtr>> {
            calls.push_back(ids);
            std::vector<cloud::RecordPtr> out;
            // A name without a record is left out of the answer instead of raising an error; this
            // is how the cases with a missing page or section get a short answer. Asked for p2 and
            // p1, it returns p1 and then p2, so a loader that matched answers by position would
            // fail.
            for (auto id = ids.rbegin(); id != ids.rend(); ++id) // any order will do
                if (auto found = records.find(*id); found != records.end())
                    out.push_back(found->second);
            // The current call is already logged, so a size of 1 means the first one. That is the
            // page fetch, which puts the extra records among the pages and not among the sections.
            if (calls.size() == 1)
                out.insert(out.end(), extra.begin(), extra.end());
            co_return out;
        };
    }

private:
    // Owns the wrappers that page() hands out by reference.
    std::map<std::string, CatalogPageRecord> pages_;
};

// Holds the graph after a successful load and the exception otherwise.
struct Loaded {
    std::optional<CatalogSnapshotGraph> graph;
    std::exception_ptr error;

    // Gives "<loaded>" on success, the bare text for a refused graph, and a marked text for a
    // payload error or another exception. A case can thus tell from one string which layer
    // refused.
    std::string description() const {
        if (!error)
            return "<loaded>";
        try {
            // Rethrowing is the way to find the type behind an exception_ptr. The two specific
            // types are caught before std::exception, which would otherwise be free to take them
            // if they derive from it.
            std::rethrow_exception(error);
        } catch (const CatalogSnapshotGraph::InvalidGraph& invalid) {
            // These checks run for each refused graph that gets described, so the wording and the
            // empty optional texts are covered for the many reasons in the table.
            EXPECT_EQ(invalid.what(), kPrefix + invalid.reason());
            EXPECT_EQ(invalid.localizedDescription(), invalid.what());
            EXPECT_FALSE(invalid.failureReason() || invalid.recoverySuggestion() || invalid.helpAnchor());
            return invalid.what();
        } catch (const CollectionShelfItems::InvalidPayload& payload) {
            return std::string("<payload> ") + payload.reason();
        } catch (const std::exception& other) {
            return std::string("<other> ") + other.what();
        }
    }
};

// The record and the fetch function are copied into the lambda, while the store is reached through
// the pointer inside the fetch function.
Loaded load(const CatalogRecord& root, Store& store) {
    auto handle = core::spawnOnMain(
        [record = root.record(), fetch = store.fetch()]() -> core::Task<CatalogSnapshotGraph> {
            co_return co_await CatalogSnapshotGraph::load(record, fetch);
        });
    EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s));
    Loaded loaded;
    try {
        // Rethrows what the load threw, so a failure ends up in the error member and the graph
        // stays empty.
        loaded.graph = handle.result();
    } catch (...) {
        loaded.error = std::current_exception();
    }
    return loaded;
}

TEST(CatalogSnapshotGraph, EveryReasonWithItsDescriptionAndFetchCount) {
    struct Case {
        const char* name;
        // Fills the store and returns the root.
        std::function<CatalogRecord(Store&)> build;
        std::string outcome; // the full description, or "<loaded>"
        // 0 means refused from the root alone, 1 means ended after the page fetch, and 2 means the
        // sections were fetched as well.
        std::size_t fetches;
    };
    const Case cases[] = {
        {"root of another type", [](Store& s) { return s.root({"p1"}, CatalogPageRecord::recordType); },
         kPrefix + "incorrect root record type", 0},
        {"no pages", [](Store& s) { return s.root({}); }, kPrefix + "no pages", 0},
        {"a page listed twice",
         [](Store& s) {
             // The page exists, but the repeat is visible in the root's own list, so the refusal
             // comes before a fetch.
             s.page("p1", "home", {});
             return s.root({"p1", "p1"});
         },
         kPrefix + "duplicate CatalogPage references", 0},
        {"pages without sections",
         [](Store& s) {
             // With no section named there is nothing to ask for, and the second fetch is left
             // out.
             s.page("p1", "home", {});
             s.page("p2", "scenes", {});
             return s.root({"p1", "p2"});
         },
         "<loaded>", 1},
        {"a section shared by two pages",
         [](Store& s) {
             // Section s2 may stand on both pages, since section identifiers need to differ only
             // within one page.
             s.page("p1", "home", {"s1", "s2"});
             s.page("p2", "scenes", {"s2"});
             s.section("s1", "new");
             s.section("s2", "popular");
             return s.root({"p1", "p2"});
         },
         "<loaded>", 2},
        {"a section twice on one page",
         [](Store& s) {
             // Two different records, s1 and s2, carry the identifier "new". The identifier is
             // compared here, not the record name.
             s.page("p1", "home", {"s1", "s2"});
             s.section("s1", "new");
             s.section("s2", "new");
             return s.root({"p1"});
         },
         kPrefix + "duplicate or missing section identity within page", 2},
        {"a section without identifier",
         [](Store& s) {
             // An empty identifier counts as a missing one, even with no other section to clash
             // with.
             s.page("p1", "home", {"s1"});
             s.section("s1", "");
             return s.root({"p1"});
         },
         kPrefix + "duplicate or missing section identity within page", 2},
        {"two pages sharing an identifier",
         [](Store& s) {
             // Page identifiers must differ across the whole catalog, and this is found before
             // sections are fetched.
             s.page("p1", "home", {});
             s.page("p2", "home", {});
             return s.root({"p1", "p2"});
         },
         kPrefix + "duplicate or missing page identity", 1},
        {"a page without identifier",
         [](Store& s) {
             s.page("p1", "", {});
             return s.root({"p1"});
         },
         kPrefix + "duplicate or missing page identity", 1},
        {"an extra page of the right type",
         [](Store& s) {
             // p9 has the right type but was not asked for: two pages come back for one reference.
             s.page("p1", "home", {});
             s.extra.push_back(cloud::Record::make(CatalogPageRecord::recordType, cloud::RecordID("p9")));
             return s.root({"p1"});
         },
         kPrefix + "missing or unexpected CatalogPage records", 1},
        {"a page missing from the answer",
         [](Store& s) {
             s.page("p1", "home", {});
             return s.root({"p1", "p2"});
         },
         kPrefix + "missing or unexpected CatalogPage records", 1},
        {"a foreign record among the pages",
         [](Store& s) {
             // The stray record even has the name that was asked for, so the type is what gives it
             // away.
             s.page("p1", "home", {});
             s.extra.push_back(cloud::Record::make("Marivolt", cloud::RecordID("p1")));
             return s.root({"p1"});
         },
         kPrefix + "invalid or duplicate CatalogPage record", 1},
        {"a page returned twice",
         [](Store& s) {
             // The same record arrives once from the lookup and once as an extra.
             s.page("p1", "home", {});
             s.extra.push_back(s.records.at(cloud::RecordID("p1")));
             return s.root({"p1"});
         },
         kPrefix + "invalid or duplicate CatalogPage record", 1},
        {"a page where a section is expected",
         [](Store& s) {
             // p2 is stored, so the section fetch does find it, but as a page record. The type
             // check on the second answer refuses it.
             s.page("p1", "home", {"p2"});
             s.page("p2", "scenes", {});
             return s.root({"p1"});
         },
         kPrefix + "invalid or duplicate ShelfSection record", 2},
        {"a section missing from the answer",
         [](Store& s) {
             s.page("p1", "home", {"s1", "s2"});
             s.section("s1", "new");
             return s.root({"p1"});
         },
         kPrefix + "missing or unexpected ShelfSection records", 2},
        {"collectionStories",
         [](Store& s) {
             // A style of the collection family that the loader does not know is refused, not
             // passed over.
             s.page("p1", "home", {"s1"});
             s.section("s1", "stories", "collectionStories");
             return s.root({"p1"});
         },
         kPrefix + "unknown collection presentation style", 2},
        {"bare collection style",
         [](Store& s) {
             s.page("p1", "home", {"s1"});
             s.section("s1", "stories", "collection");
             return s.root({"p1"});
         },
         kPrefix + "unknown collection presentation style", 2},
        {"wallpapers with items and a detail title pass unchecked",
         [](Store& s) {
             // The single byte is no collection payload, but with this style the items are not
             // decoded. Detail title and video list are allowed here, unlike on a collection
             // shelf.
             s.page("p1", "home", {"s1"});
             auto shelf = s.section("s1", "new", "wallpapers");
             shelf.setItems(Data(std::vector<std::uint8_t>{'x'}));
             shelf.setDetailTitle("All");
             shelf.setMarivolts(references({"w1"}));
             return s.root({"p1"});
         },
         "<loaded>", 2},
        {"collection shelf without payload",
         [](Store& s) {
             s.page("p1", "home", {"s1"});
             s.section("s1", "collections", CollectionShelfItems::kCollectionCards);
             return s.root({"p1"});
         },
         kPrefix + "missing collection shelf items", 2},
        {"collection shelf with a detail title",
         [](Store& s) {
             // The shelf is valid apart from the title, so the title alone causes the refusal. The
             // next two cases do the same with the route and the video list.
             s.page("p1", "home", {"s1"});
             s.cards("s1", "collections").setDetailTitle("See all");
             return s.root({"p1"});
         },
         kPrefix + "collection placement has conflicting content", 2},
        {"collection shelf with a detail route",
         [](Store& s) {
             s.page("p1", "home", {"s1"});
             s.cards("s1", "collections").setDetailRoute("collections");
             return s.root({"p1"});
         },
         kPrefix + "collection placement has conflicting content", 2},
        {"collection shelf listing wallpapers",
         [](Store& s) {
             s.page("p1", "home", {"s1"});
             s.cards("s1", "collections").setMarivolts(references({"w1"}));
             return s.root({"p1"});
         },
         kPrefix + "collection placement has conflicting content", 2},
        {"collection shelf with empty detail texts",
         [](Store& s) {
             // Texts that are set but empty count as absent, so they do not conflict with the
             // collection payload.
             s.page("p1", "home", {"s1"});
             auto shelf = s.cards("s1", "collections");
             shelf.setDetailTitle("");
             shelf.setDetailRoute("");
             return s.root({"p1"});
         },
         "<loaded>", 2},
        {"collection payload of the wrong style",
         [](Store& s) {
             // The payload still says collection cards while the section now says collection
             // wallpapers. The payload decoder notices the mismatch, so its error comes through
             // without the catalog prefix.
             s.page("p1", "home", {"s1"});
             s.cards("s1", "collections").setStyle(CollectionShelfItems::kCollectionWallpapers);
             return s.root({"p1"});
         },
         "<payload> unsupported version or style", 2},
        {"payload over 600,000 bytes",
         [](Store& s) {
             s.page("p1", "home", {"s1"});
             // One byte above the limit of 600,000.
             s.cards("s1", "collections").setItems(Data(std::vector<std::uint8_t>(600'001, ' ')));
             return s.root({"p1"});
         },
         "<payload> payload exceeds 600,000 bytes", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case starts the fetch log and the extra records from empty.
        Store store;
        auto root = c.build(store);
        auto loaded = load(root, store);
        EXPECT_EQ(loaded.description(), c.outcome);
        EXPECT_EQ(store.calls.size(), c.fetches);
        // A catalog that loads after one fetch has no second call to look at.
        if (c.outcome == "<loaded>" && c.fetches == 2) {
            // Every distinct section once, in one call.
            std::set<cloud::RecordID> asked(store.calls[1].begin(), store.calls[1].end());
            // For the shared section the pages name s1, s2 and s2. Asking for all three would
            // leave two distinct ids in a call of three and fail here.
            EXPECT_EQ(asked.size(), store.calls[1].size());
        }
    }
}

// The two pages hold four section references to three distinct sections, because s2 is on both.
TEST(CatalogSnapshotGraph, LoadedGraphHoldsEveryPageAndDistinctSection) {
    Store store;
    store.page("p1", "home", {"s1", "s2"});
    store.page("p2", "scenes", {"s2", "s3"});
    store.section("s1", "new");
    store.section("s2", "popular");
    store.cards("s3", "collections");
    // The root lists p2 first, against the order of saving, so the check on the first call shows
    // that the root's order is used.
    auto loaded = load(store.root({"p2", "p1"}), store);
    ASSERT_TRUE(loaded.graph) << loaded.description();
    ASSERT_EQ(store.calls.size(), 2u);
    EXPECT_EQ(store.calls[0], (std::vector<cloud::RecordID>{cloud::RecordID("p2"), cloud::RecordID("p1")}));
    EXPECT_EQ(store.calls[1].size(), 3u);
    EXPECT_EQ(loaded.graph->catalog.recordID().recordName, "main_discover_v2");
    ASSERT_EQ(loaded.graph->pages.size(), 2u);
    // Pages and sections are looked up by record id, not by identifier or position.
    EXPECT_EQ(loaded.graph->pages.at(cloud::RecordID("p2")).identifier(), "scenes");
    ASSERT_EQ(loaded.graph->sections.size(), 3u);
    EXPECT_EQ(loaded.graph->sections.at(cloud::RecordID("s3")).style(), "collectionCards");
}

TEST(CatalogSnapshotGraph, FetchErrorsPassThroughAndDuplicateSectionReferencesAreRefused) {
    Store store;
    store.page("p1", "home", {});
    auto failing = [](std::vector<cloud::RecordID>) -> core::Task<std::vector<cloud::RecordPtr>> {
        throw cloud::Error(cloud::Error::Code::networkUnavailable, "offline");
        // Not reached, but a co_return in the body is what makes the lambda a coroutine. The error
        // then surfaces through the returned task and not from the call itself.
        co_return std::vector<cloud::RecordPtr>{};
    };
    auto handle = core::spawnOnMain(
        [root = store.root({"p1"}).record(), failing]() -> core::Task<CatalogSnapshotGraph> {
            co_return co_await CatalogSnapshotGraph::load(root, failing);
        });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s));
    try {
        handle.result();
        // Without this line a load that wrongly succeeded would pass unnoticed, since the checks
        // sit in the catch block.
        ADD_FAILURE() << "loaded";
    } catch (const cloud::Error& error) {
        // The fetch error arrives with its own type and code and is not turned into an
        // InvalidGraph.
        EXPECT_EQ(error.code(), cloud::Error::Code::networkUnavailable);
    }

    // Calls fetchRecords directly, because load asks for a shared section only once and so would
    // not bring a repeated id this far.
    auto duplicate = core::spawnOnMain([fetch = store.fetch()]() -> core::Task<std::size_t> {
        std::vector<cloud::RecordID> ids{cloud::RecordID("s1"), cloud::RecordID("s1")};
        auto out = co_await CatalogSnapshotGraph::fetchRecords(ids, ShelfSectionRecord::recordType, fetch);
        co_return out.size();
    });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return duplicate.isDone(); }, 10s));
    try {
        duplicate.result();
        ADD_FAILURE() << "fetched";
    } catch (const CatalogSnapshotGraph::InvalidGraph& invalid) {
        // The reason comes without the prefix and names the record type that was passed in.
        EXPECT_EQ(invalid.reason(), "duplicate ShelfSection references");
    }
    // The first load used the failing function instead of the store, and the repeated ids were
    // refused before the store's fetch was called.
    EXPECT_TRUE(store.calls.empty());
}

} // namespace
