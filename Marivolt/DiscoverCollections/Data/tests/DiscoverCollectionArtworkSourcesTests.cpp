/*
 * Drives the artwork-source registry with a manual clock and a loader that writes down its calls,
 * so both fetch grouping and the age of a validation can be checked exactly. Tests register
 * collections as catalog sources or as the open collections of a page, let the main executor run
 * until idle, then look at the calls, generations and pending flags. Where the loader is held, a
 * call answers only once the clock has moved one second past its start.
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"

#include "Marivolt/DiscoverCollections/Data/tests/CollectionDataFixtures.hpp"

namespace marivolt {
namespace {

using namespace collectiontest;
using platform::foundation::UUID;

// Gives the collection prepared artwork, with one string as both its id and its record ID. An
// empty sourceID makes a collection without a source.
DiscoverCollection sourced(const std::string& recordID, const std::string& sourceID) {
    auto c = collectionOf({"m"});
    c.id = recordID;
    c.recordID = recordID;
    c.artworkSourceID = sourceID;
    return c;
}

// The order of the members matters: the initializer of sources uses clock and loader, so both must
// be declared before it.
struct Registry {
    core::ManualClock clock;
    std::shared_ptr<RecordingLoader> loader = RecordingLoader::make();
    std::shared_ptr<DiscoverCollectionArtworkSources> sources =
        DiscoverCollectionArtworkSources::make(60, clock, loaderOf(loader));
    void settle() { core::MainExecutor::shared().runUntilIdle(); }
    std::optional<MarivoltRecord> record(const std::string& id) {
        // The task captures its own shared pointer, so the registry outlives the task even if the
        // wait gives up first.
        auto s = sources;
        return runOnMain([s, id] { return s->recordForSource(id); });
    }
};

TEST(DiscoverCollectionArtworkSources, OwnersBookkeeping) {
    Registry r;
    r.loader->add({"s1"});
    const UUID page1, page2;
    const auto collection = sourced("c1", "s1");
    // Taken before the source is registered. The same object is checked throughout, which shows
    // that a state already held follows later registrations.
    auto state = r.sources->state("s1");
    EXPECT_EQ(state->generation(), r.sources->unregisteredGeneration());

    r.sources->setOpenCollections({collection}, page1);
    r.settle();
    const auto registered = state->generation();
    EXPECT_NE(registered, r.sources->unregisteredGeneration());
    EXPECT_EQ(r.loader->calls, (std::vector<Names>{{"s1"}}));

    // The same snapshot from another page changes nothing.
    const auto registryGeneration = r.sources->generation();
    r.sources->setOpenCollections({collection}, page2);
    r.settle();
    EXPECT_EQ(state->generation(), registered);
    EXPECT_EQ(r.sources->generation(), registryGeneration);
    EXPECT_EQ(r.loader->calls.size(), 1u);

    // Losing one owner keeps the source; losing the last unregisters it.
    r.sources->removeOpenCollections(page1);
    EXPECT_TRUE(r.sources->isRegistered("s1"));
    EXPECT_EQ(state->generation(), registered);
    r.sources->removeOpenCollections(page2);
    EXPECT_FALSE(r.sources->isRegistered("s1"));
    EXPECT_NE(state->generation(), registered);
    EXPECT_FALSE(r.record("s1"));
    EXPECT_EQ(r.loader->calls.size(), 1u) << "an unregistered source is never fetched";

    // A collection of member artwork, or without a source, registers nothing.
    auto member = sourced("c2", "s2");
    member.usesPreparedArtwork = false;
    r.sources->setOpenCollections({member, sourced("c3", "")}, page1);
    EXPECT_FALSE(r.sources->isRegistered("s2"));
    EXPECT_FALSE(r.sources->isRegistered(""));
}

TEST(DiscoverCollectionArtworkSources, ChangedSnapshotsGetANewGenerationAndAFreshFetch) {
    Registry r;
    r.loader->add({"s1"});
    auto collection = sourced("c1", "s1");
    r.sources->updateCatalogSources({collection});
    // Completes the first fetch, so the second call counted at the end belongs to the changed
    // snapshot.
    ASSERT_TRUE(r.record("s1"));
    auto state = r.sources->state("s1");
    const auto before = state->generation();

    // The source ID stays "s1"; a different card thumbnail alone is enough to count as a new
    // snapshot.
    collection.thumbnailID = "another-card";
    r.sources->updateCatalogSources({collection});
    EXPECT_NE(state->generation(), before);
    // Checked before settling: the source is already pending when the update returns.
    EXPECT_TRUE(r.sources->isPending("s1"));
    r.settle();
    EXPECT_EQ(r.loader->calls.size(), 2u);
}

TEST(DiscoverCollectionArtworkSources, ValidationsLastSixtySecondsThenStaleSourcesAreFetchedTogether) {
    Registry r;
    r.loader->add({"a", "b", "c"});
    // Registered with c first, yet the call asks for a first, so the request does not follow the
    // order of registration.
    r.sources->updateCatalogSources({sourced("c3", "c"), sourced("c1", "a")});
    r.settle();
    ASSERT_EQ(r.loader->calls, (std::vector<Names>{{"a", "c"}}));
    r.clock.advance(30s);
    // Validates b at 30 seconds, while a and c date from 0.
    r.sources->setOpenCollections({sourced("c2", "b")}, UUID());
    r.settle();
    EXPECT_EQ(r.loader->calls.back(), (Names{"b"}));

    r.clock.advance(std::chrono::milliseconds(29900));
    EXPECT_TRUE(r.record("a"));
    EXPECT_EQ(r.loader->calls.size(), 2u) << "59.9 seconds old: still fresh";
    // The clock now stands at 60 seconds. An age of exactly 60 is already stale for a and c, and
    // asking for c alone refreshes both in one call.
    r.clock.advance(100ms);
    EXPECT_TRUE(r.record("c"));
    EXPECT_EQ(r.loader->calls.back(), (Names{"a", "c"})) << "b is 30 seconds old and stays";
}

TEST(DiscoverCollectionArtworkSources, ASupersededBatchValidatesOnlyTheSourcesStillWaitingForIt) {
    Registry r;
    r.loader->add({"a", "b"});
    // The first batch starts at 0 and answers at 1 second; the batch for the changed a starts at
    // 0.5 and answers at 1.5.
    r.loader->hold = &r.clock;
    auto a = sourced("ca", "a");
    r.sources->updateCatalogSources({a, sourced("cb", "b")});
    r.settle();
    ASSERT_EQ(r.loader->calls, (std::vector<Names>{{"a", "b"}}));

    r.clock.advance(500ms);
    a.largeThumbnailID = "changed";
    r.sources->updateCatalogSources({a, sourced("cb", "b")});
    r.settle();
    EXPECT_EQ(r.loader->calls.back(), (Names{"a"})) << "a new batch for the changed source";
    EXPECT_EQ(r.loader->cancelled, 0) << "the first batch still runs for b";

    r.clock.advance(500ms); // the first batch answers, for a and b
    EXPECT_TRUE(r.sources->isPending("a")) << "its answer for a was superseded";
    EXPECT_FALSE(r.sources->isPending("b"));
    r.clock.advance(500ms);
    EXPECT_FALSE(r.sources->isPending("a"));
    // Without this, a further fetch would wait on a clock that nobody advances. The unchanged call
    // count then shows that both records come from the batches already made.
    r.loader->hold = nullptr;
    EXPECT_TRUE(r.record("a"));
    EXPECT_TRUE(r.record("b"));
    EXPECT_EQ(r.loader->calls.size(), 2u);
}

TEST(DiscoverCollectionArtworkSources, ABatchNoSourceWaitsForAnyMoreIsCancelled) {
    Registry r;
    r.loader->add({"a"});
    r.loader->hold = &r.clock;
    auto a = sourced("ca", "a");
    r.sources->updateCatalogSources({a});
    r.settle();
    // The same kind of change as in the test above, but a was alone in its batch, so nothing is
    // left waiting for the first fetch.
    a.thumbnailID = "changed";
    r.sources->updateCatalogSources({a});
    r.settle();
    // The loader counts this when the cancellation interrupts its wait on the clock.
    EXPECT_EQ(r.loader->cancelled, 1) << "the first batch fetched only a";
    EXPECT_EQ(r.loader->calls.size(), 2u);
    r.clock.advance(1s);
    EXPECT_FALSE(r.sources->isPending("a"));
    r.loader->hold = nullptr;
    EXPECT_TRUE(r.record("a"));
}

TEST(DiscoverCollectionArtworkSources, AWaitingRequestForAReplacedRegistrationAnswersNone) {
    Registry r;
    r.loader->add({"a"});
    r.loader->hold = &r.clock;
    auto a = sourced("ca", "a");
    r.sources->updateCatalogSources({a});
    auto s = r.sources;
    auto waiting = core::spawnOnMain([s] { return s->recordForSource("a"); });
    // Lets the request begin waiting under the first registration before the snapshot changes.
    r.settle();
    a.thumbnailID = "changed";
    r.sources->updateCatalogSources({a});
    r.clock.advance(1s);
    ASSERT_TRUE(waiting.wait(5s));
    // The loader knows a, so the empty answer is not due to a missing record.
    EXPECT_FALSE(waiting.result()) << "the registration changed while it waited";
}

TEST(DiscoverCollectionArtworkSources, ManySourcesAreFetchedInPagesOfFiftyAndFailedPagesGiveNoRecord) {
    Registry r;
    std::vector<DiscoverCollection> collections;
    Names ids;
    for (int i = 0; i < 120; ++i) {
        char name[8];
        // Zero padding makes text order equal to number order, so "s000" comes first and "s119"
        // last. Four characters and the terminator fit the buffer.
        std::snprintf(name, sizeof name, "s%03d", i);
        ids.push_back(name);
        collections.push_back(sourced(std::string("c") + name, name));
    }
    r.loader->add(ids);
    // The loader answers under the name "s005" with a record whose own identifier is "elsewhere";
    // the registry must not accept it for s005.
    r.loader->known.insert_or_assign("s005", wallpaper("elsewhere")); // another name: no record
    r.sources->updateCatalogSources(collections);
    r.settle();
    // 120 sources make two full pages of 50 and a last one of 20.
    EXPECT_EQ(sizes(r.loader->calls), (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_EQ(r.loader->calls.front().front(), "s000");
    EXPECT_FALSE(r.record("s005"));
    EXPECT_TRUE(r.record("s119"));
}

TEST(DiscoverCollectionArtworkSources, UnregisteredStatesLiveWhileHeld) {
    Registry r;
    auto first = r.sources->state("nobody");
    EXPECT_EQ(r.sources->state("nobody"), first);
    // The weak pointer shows that the registry itself does not keep the state of an unregistered
    // source alive: dropping the test's pointer ends it.
    std::weak_ptr<DiscoverCollectionArtworkSourceState> weak = first;
    first.reset();
    EXPECT_TRUE(weak.expired());
    // Asking again after that gives a usable state, once more at the unregistered generation.
    auto again = r.sources->state("nobody");
    EXPECT_EQ(again->generation(), r.sources->unregisteredGeneration());
}

} // namespace
} // namespace marivolt
