/*
 * Drives a cache of collection covers through a loader that counts its calls and can hold each one
 * for a second of a manual clock. Asking spawns a request on the main executor, settling runs it
 * up to the held load, and advancing the clock both ends the hold and ages the stored images.
 * Later tests also compare request keys, hand a mounted card's picture to a promoted snapshot, and
 * choose a cover's thumbnail with blocked tags in play.
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverCache.hpp"

#include "Marivolt/DiscoverCollections/Data/tests/CollectionDataFixtures.hpp"
#include "Platform/graphics/FileImage.hpp"

namespace marivolt {
namespace {

using namespace collectiontest;
using Cache = DiscoverCollectionCoverCache;
using Request = Cache::Request;
using Variant = DiscoverCollectionArtworkVariant;

CardImage photo() {
    static auto file = platform::graphics::FileImage::byReferencing(
        MARIVOLT_SOURCE_DIR "/MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg");
    return CardImage(file);
}

DiscoverCollection numberedCollection(int i) {
    auto c = collectionOf({"m"}, false);
    c.recordID = "collection-" + std::to_string(i);
    return c;
}

// The loader keeps a pointer to the fixture and reads its flags at each call, so the fixture must
// outlive its loads and a test may switch the behaviour between requests. The clock is declared
// first because sources is built from it.
struct Fixture {
    core::ManualClock clock;
    int loads = 0;
    bool answersNothing = false;
    bool holds = true;
    std::shared_ptr<Cache> cache;
    std::shared_ptr<DiscoverCollectionArtworkSources> sources =
        DiscoverCollectionArtworkSources::make(60, clock);

    Fixture() {
        cache = Cache::make(
            [this](Request) -> core::Task<CardImage> {
                ++loads;
                if (holds)
                    co_await core::sleepFor(1s, clock);
                co_return answersNothing ? CardImage() : photo();
            },
            clock);
    }
    Request request(int i = 0, Variant variant = Variant::card) {
        return Request(numberedCollection(i), {}, variant, sources.get());
    }
    core::TaskHandle<CardImage> ask(const Request& r) {
        auto c = cache;
        return core::spawnOnMain([c, r] { return c->image(r); });
    }
    void settle() { core::MainExecutor::shared().runUntilIdle(); }
};

TEST(DiscoverCollectionCoverCache, TwoViewsOfOneKeyShareOneLoad) {
    Fixture f;
    auto first = f.ask(f.request());
    auto second = f.ask(f.request());
    f.settle();
    // The two requests were built apart, so they are joined by equal keys and not by being one
    // object.
    EXPECT_EQ(f.loads, 1);
    EXPECT_TRUE(f.cache->isLoading(f.request()));
    EXPECT_EQ(f.cache->result(f.request()), f.cache->result(f.request())) << "holders share one result";
    f.clock.advance(1s);
    ASSERT_TRUE(first.wait(5s) && second.wait(5s));
    EXPECT_EQ(first.result(), photo());
    EXPECT_EQ(second.result(), photo());
    EXPECT_EQ(f.cache->result(f.request())->validImage(), photo());
    EXPECT_EQ(f.cache->recency().size(), 1u);
}

TEST(DiscoverCollectionCoverCache, AnImageIsValidForLessThanSixtySeconds) {
    Fixture f;
    f.holds = false;
    ASSERT_EQ(runOnMain([&] { return f.cache->image(f.request()); }), photo());
    f.clock.advance(std::chrono::milliseconds(59900));
    EXPECT_EQ(f.cache->cachedImage(f.request()), photo());
    EXPECT_EQ(runOnMain([&] { return f.cache->image(f.request()); }), photo());
    EXPECT_EQ(f.loads, 1);

    f.clock.advance(100ms); // exactly 60 seconds
    // The hits at 59.9 seconds did not renew the image: its age runs from the load, and at exactly
    // 60 seconds it is no longer valid.
    EXPECT_FALSE(f.cache->cachedImage(f.request()));
    EXPECT_FALSE(f.cache->result(f.request())->validImage());
    // Holds the reload open, so that what the cache offers between the stale image and the new one
    // can be checked.
    f.holds = true;
    auto reload = f.ask(f.request());
    f.settle();
    EXPECT_EQ(f.loads, 2);
    EXPECT_FALSE(f.cache->result(f.request())->storedImage()) << "the stale image is no longer offered";
    f.clock.advance(1s);
    ASSERT_TRUE(reload.wait(5s));
    EXPECT_EQ(reload.result(), photo());
}

TEST(DiscoverCollectionCoverCache, TheThirtyThirdKeyEvictsTheLeastRecentlyUsedAndCancelsItsLoad) {
    Fixture f;
    std::vector<core::TaskHandle<CardImage>> waiting;
    // All 33 loads are held, so nothing finishes before the last key pushes out key 0 with its
    // load still running.
    for (int i = 0; i < 33; ++i)
        waiting.push_back(f.ask(f.request(i)));
    f.settle();
    EXPECT_EQ(f.cache->entryCount(), 32u);
    EXPECT_FALSE(f.cache->holdsEntry(f.request(0)));
    EXPECT_TRUE(f.cache->holdsEntry(f.request(32)));
    f.clock.advance(1s);
    for (auto& w : waiting)
        ASSERT_TRUE(w.wait(5s));
    EXPECT_FALSE(waiting[0].result()) << "the evicted load's caller gets nothing";
    EXPECT_EQ(waiting[1].result(), photo());
    EXPECT_EQ(f.cache->recency().front(), f.request(1).identity);
}

TEST(DiscoverCollectionCoverCache, ALoadOfNothingLeavesNoTrace) {
    Fixture f;
    f.holds = false;
    // An empty answer must not be stored, or the cover would stay blank while the entry was valid;
    // the second request has to load again.
    f.answersNothing = true;
    EXPECT_FALSE(runOnMain([&] { return f.cache->image(f.request()); }));
    EXPECT_FALSE(f.cache->holdsEntry(f.request()));
    EXPECT_TRUE(f.cache->recency().empty());
    f.answersNothing = false;
    EXPECT_EQ(runOnMain([&] { return f.cache->image(f.request()); }), photo());
    EXPECT_EQ(f.loads, 2);
}

TEST(DiscoverCollectionCoverCache, AKeyIsWhatDecidesTheCover) {
    Fixture f;
    auto prepared = collectionOf({"m"});
    // The tag is given as Sea and kept as sea, so requests that differ just in the case of a tag
    // are equal.
    const Request base(prepared, {"Sea"}, Variant::card, f.sources.get());
    EXPECT_EQ(base.blockedTags, (std::set<std::string>{"sea"}));
    auto retitled = prepared;
    retitled.title = "Another title";
    EXPECT_EQ(Request(retitled, {"sea"}, Variant::card, f.sources.get()), base);
    EXPECT_FALSE(Request(prepared, {"city"}, Variant::card, f.sources.get()) == base);
    EXPECT_FALSE(Request(prepared, {"sea"}, Variant::full, f.sources.get()) == base);
    f.sources->updateCatalogSources({prepared}); // a new registration: a new generation
    EXPECT_FALSE(Request(prepared, {"sea"}, Variant::card, f.sources.get()) == base);
    EXPECT_FALSE(f.request().identity.sourceGeneration) << "member artwork has no generation";
}

TEST(DiscoverCollectionCoverCache, APromotedCoverShowsItsMountedSourceWithoutALoad) {
    Fixture f;
    f.holds = false;
    runOnMain([&] { return f.cache->image(f.request()); });
    auto card = DiscoverCollectionArtworkSnapshot::make(f.request(), f.cache, false);
    ASSERT_EQ(card->image(), photo());
    // Registering twice counts as once: the single unregister further down is enough to remove the
    // card.
    f.cache->registerPromotionSource(card);
    f.cache->registerPromotionSource(card);

    f.clock.advance(61s); // the cache's copy is stale; the mounted card's is still shown
    auto promoted = DiscoverCollectionArtworkSnapshot::make(f.request(), f.cache, true);
    EXPECT_TRUE(promoted->inheritedMountedArtwork());
    EXPECT_EQ(promoted->image(), photo());
    // With the picture taken over from the mounted card, load returns without asking the loader,
    // although the cache's copy has expired.
    runOnMain([&] { return promoted->load(f.request()); });
    EXPECT_EQ(f.loads, 1);

    f.cache->unregisterPromotionSource(card.get());
    // Neither a mounted card nor a valid copy remains, so the snapshot starts empty and has to
    // load.
    auto alone = DiscoverCollectionArtworkSnapshot::make(f.request(), f.cache, true);
    EXPECT_FALSE(alone->inheritedMountedArtwork());
    EXPECT_FALSE(alone->image());
    runOnMain([&] { return alone->load(f.request()); });
    EXPECT_EQ(f.loads, 2);
    EXPECT_EQ(alone->image(), photo());
}

// The cover choice, through a recording record loader.
TEST(DiscoverCollectionCoverCache, TheCoverChoiceKeepsBlockedWallpapersOut) {
    auto loader = RecordingLoader::make();
    loader->add({"source"}, {"Anime Girl"});
    auto choose = [&](DiscoverCollection c, std::set<std::string> tags, Variant v) {
        return runOnMain([&] { return Cache::coverThumbnailID(c, tags, v, loaderOf(loader)); });
    };
    auto prepared = collectionOf({"m"});
    EXPECT_EQ(choose(prepared, {}, Variant::card), "prepared-card");
    EXPECT_EQ(choose(prepared, {}, Variant::full), "prepared-full");
    EXPECT_FALSE(choose(prepared, {"anime girl"}, Variant::card)) << "the source carries a blocked keyword";
    // Prepared artwork whose card and large thumbnails share one id gives no cover, even with
    // nothing blocked.
    auto same = prepared;
    same.largeThumbnailID = same.thumbnailID;
    EXPECT_FALSE(choose(same, {}, Variant::card));
    auto own = prepared;
    own.thumbnailID = "thumb-source"; // the source wallpaper's own thumbnail is not prepared artwork
    EXPECT_FALSE(choose(own, {}, Variant::card));

    auto member = collectionOf({"a", "b"}, false);
    member.items = {itemWithRecord("a", {"City"}), itemWithRecord("b")};
    // Drops the calls made for the source wallpaper above, so the check below covers the member
    // choices alone.
    loader->calls.clear();
    EXPECT_EQ(choose(member, {}, Variant::card), "thumb-a");
    EXPECT_EQ(choose(member, {"city"}, Variant::card), "thumb-b");
    EXPECT_TRUE(loader->calls.empty()) << "the items' own records and thumbnails serve";

    member.coverWallpaperID = "c";
    // The chosen cover wallpaper has no item here, so its record is fetched, once. It carries city
    // and is refused; a is blocked as well, and the choice ends at b.
    loader->add({"c"}, {"city"});
    EXPECT_EQ(choose(member, {"city"}, Variant::full), "thumb-b");
    EXPECT_EQ(loader->calls, (std::vector<Names>{{"c"}}));
}

} // namespace
} // namespace marivolt
