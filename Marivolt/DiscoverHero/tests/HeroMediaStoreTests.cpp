// The hero media store on a manual clock over a fake media source: which item is shown, what a
// neighbourhood preload starts and when it starts nothing, the paced background preload, and how
// previews are activated, presented and kept apart.

#include "HeroMediaFakes.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/graphics/FileImage.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

using namespace std::chrono_literals;
using platform::core::MainExecutor;
using platform::foundation::URL;
using Priority = DiscoverHeroMediaStore::TaskPriority;
using test::heroItem;
using test::heroItems;

// Loads that the store starts are queued on the main executor, so tests call this before looking
// at the fake's requests or delivering to them.
void turn() {
    MainExecutor::shared().runUntilIdle();
}

class HeroMediaStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The executor is shared between tests; work left over from an earlier one has to run
        // before this store exists.
        turn();
        store = DiscoverHeroMediaStore::make(fake.source(), &clock);
    }
    void TearDown() override {
        // The order matters: the loads are reset, the store is released, and the last turn lets
        // remaining tasks end while the fake and the clock they may use are still alive.
        store->reset();
        store.reset();
        turn();
    }
    // The tests here only compare the pointer and never draw the picture, so no file is needed.
    static DiscoverHeroMediaStore::Image image(const std::string& name) {
        return platform::graphics::FileImage::byReferencing("/nonexistent/" + name + ".png");
    }
    static URL movie(const std::string& name) { return URL::fileURL("/nonexistent/" + name + ".mov"); }

    // Time moves only through advance, which makes the delays exact to the millisecond. The clock
    // and the fake are declared before the store, so they are destroyed after it.
    platform::core::ManualClock clock;
    test::FakeHeroMediaSource fake;
    std::shared_ptr<DiscoverHeroMediaStore> store;
};

// The order of choice is the desired item if it is still in the list, then the item with the given
// id, then the first item. An empty list gives no item, whatever id is passed.
TEST_F(HeroMediaStore, DisplayedItemPrefersWhereTheUserIs) {
    const auto items = heroItems(3);
    EXPECT_FALSE(store->displayedItem({}, std::string("i1")));
    EXPECT_EQ(store->displayedItem(items, std::nullopt)->id, "i0");
    EXPECT_EQ(store->displayedItem(items, std::string("i2"))->id, "i2");
    EXPECT_EQ(store->displayedItem(items, std::string("gone"))->id, "i0");

    store->select(items[1], items);
    EXPECT_EQ(store->desiredItemID(), "i1");
    // The desired i1 wins over the i2 passed in.
    EXPECT_EQ(store->displayedItem(items, std::string("i2"))->id, "i1");
    // A desired item that left the list no longer decides.
    EXPECT_EQ(store->displayedItem({items[0], items[2]}, std::string("i2"))->id, "i2");
}

TEST_F(HeroMediaStore, NeighbourhoodPreloadRunsOncePerNeighbourhoodUntilReset) {
    const auto items = heroItems(5);
    // Page 2 of five has the neighbourhood 1 to 3, so items 0 and 4 must not be requested.
    store->preloadMedia(items, 2);
    turn();
    EXPECT_EQ(fake.thumbnailRequests, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(fake.previewFetches, (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(fake.fetchArguments.front(), "p1 -preview resource mov");
    // Requests go out in list order, t1 before t2; the page in the centre is favoured by its
    // priority instead.
    EXPECT_EQ(store->thumbnailTasks().at("t2").priority, Priority::userInitiated);
    EXPECT_EQ(store->thumbnailTasks().at("t1").priority, Priority::utility);
    EXPECT_EQ(store->previewTasks().at("standard:p2").priority, Priority::userInitiated);
    EXPECT_EQ(store->previewTasks().at("standard:p3").priority, Priority::utility);
    // A signature joins item id, thumbnail id and preview key. These are what decides whether a
    // neighbourhood counts as the same one, which is why a new title has no effect further down.
    EXPECT_EQ(store->lastVisibleMediaIDs(),
              (std::vector<std::string>{"i1|t1|standard:p1", "i2|t2|standard:p2", "i3|t3|standard:p3"}));

    // The same neighbourhood again, even once the loads finished: nothing new.
    fake.deliverThumbnail("t2", image("t2"));
    // Only the loads of item 2 finish; those of items 1 and 3 are still waiting, so the repeated
    // call meets both finished and running loads.
    fake.deliverPreview("p2", movie("p2"));
    store->preloadMedia(items, 2);
    turn();
    EXPECT_EQ(fake.thumbnailRequests.size(), 3u);
    EXPECT_EQ(fake.previewFetches.size(), 3u);

    // A title change keeps the signatures: still nothing.
    auto renamed = items;
    renamed[2].title = "Renamed";
    store->preloadMedia(renamed, 2);
    turn();
    EXPECT_EQ(fake.thumbnailRequests.size(), 3u);

    // Reset forgets everything, so the same call loads again.
    const int revision = *store->imageRevision;
    // The revision is read just before the reset because the delivered thumbnail may have raised
    // it already; the check is on the step of one, not on a fixed value.
    store->reset();
    EXPECT_EQ(*store->imageRevision, revision + 1);
    EXPECT_TRUE(store->thumbnails().empty());
    EXPECT_TRUE(store->previewURLs().empty());
    EXPECT_TRUE(store->thumbnailTasks().empty());
    store->preloadMedia(items, 2);
    turn();
    // Three requests from before the reset and the same three again, although the fake still holds
    // the unanswered t1 and t3.
    EXPECT_EQ(fake.thumbnailRequests.size(), 6u);
    EXPECT_EQ(fake.previewFetches.size(), 6u);
}

TEST_F(HeroMediaStore, ResetWithNothingLoadedStillRaisesTheRevision) {
    store->reset();
    // A new store starts at revision 0, so 1 shows that a reset counts even when there was nothing
    // to clear.
    EXPECT_EQ(*store->imageRevision, 1);
}

TEST_F(HeroMediaStore, ThumbnailsComeFromTheSharedCacheFirstAndFailuresRaiseTheRevisionOnce) {
    fake.sharedCache["t0"] = image("t0");
    // Looking a thumbnail up falls through to the shared cache but leaves the store's own map
    // empty; only loadThumbnail puts the image there.
    EXPECT_EQ(store->thumbnail("t0"), fake.sharedCache["t0"]); // read through, not copied
    EXPECT_TRUE(store->thumbnails().empty());
    EXPECT_EQ(store->thumbnail(""), nullptr);

    store->loadThumbnail("t0", Priority::utility);
    EXPECT_EQ(store->thumbnails().at("t0"), fake.sharedCache["t0"]);
    // A shared cache hit is published within the call, taking the revision from 0 to 1 without a
    // request to the source.
    EXPECT_EQ(*store->imageRevision, 1);
    EXPECT_TRUE(fake.thumbnailRequests.empty());

    store->loadThumbnail("t1", Priority::utility);
    store->loadThumbnail("t1", Priority::utility); // one load per id
    turn();
    EXPECT_EQ(fake.thumbnailRequests, std::vector<std::string>{"t1"});
    fake.deliverThumbnail("t1", nullptr);
    EXPECT_EQ(*store->imageRevision, 2);
    // A load that ended with null still counts as completed, and its task is removed, which leaves
    // room for the retry below.
    EXPECT_TRUE(store->completedThumbnailIDs().contains("t1"));
    EXPECT_TRUE(store->thumbnailTasks().empty());

    // A failed thumbnail is tried again; a second failure is not published again.
    store->loadThumbnail("t1", Priority::utility);
    turn();
    fake.deliverThumbnail("t1", nullptr);
    EXPECT_EQ(fake.thumbnailRequests.size(), 2u);
    EXPECT_EQ(*store->imageRevision, 2);
}

TEST_F(HeroMediaStore, AResetLoadIsNotForgottenByTheCancelledOneBeforeIt) {
    store->loadThumbnail("t1", Priority::utility);
    turn();
    store->reset();
    // Two t1 requests now wait in the fake, and the next delivery goes to the older, cancelled
    // one. If that load removed the task record by id alone when it ended, it would erase the
    // record of this newer load.
    store->loadThumbnail("t1", Priority::userInitiated);
    turn();
    ASSERT_EQ(fake.thumbnailRequests.size(), 2u);
    // The old load finishes first (its image is dropped); the new one must stay recorded, so a
    // third request does not start a duplicate load.
    fake.deliverThumbnail("t1", image("old"));
    EXPECT_TRUE(store->thumbnails().empty());
    store->loadThumbnail("t1", Priority::utility);
    turn();
    EXPECT_EQ(fake.thumbnailRequests.size(), 2u);
}

TEST_F(HeroMediaStore, BackgroundPreloadIsPacedNearestFirstAndFetchesTwoMovies) {
    const auto items = heroItems(10);
    // With i4 current, items 3 to 5 load at once and the other seven are left to the background
    // preload.
    store->prepareMedia(items, std::string("i4"));
    turn();
    EXPECT_EQ(fake.thumbnailRequests, (std::vector<std::string>{"t3", "t4", "t5"}));
    ASSERT_TRUE(store->hasDeferredPreload());

    // Movies already on disk are registered in the first pass, never fetched there.
    fake.cachedPreviews.insert_or_assign("p1", movie("p1-on-disk"));
    // By distance from index 4, the lower index first on a tie: 2 and 6 are two away, 1 and 7
    // three, 0 and 8 four, and 9 five.
    const std::vector<std::string> order{"t2", "t6", "t1", "t7", "t0", "t8", "t9"};
    for (std::size_t step = 0; step < order.size(); ++step) {
        // Stopping 1 ms short of the 180 ms step proves the delay is neither shorter nor longer.
        // No thumbnail is delivered in this loop, so the pace depends on the clock and not on
        // loads finishing.
        clock.advance(179ms);
        EXPECT_EQ(fake.thumbnailRequests.size(), 3 + step);
        clock.advance(1ms);
        ASSERT_EQ(fake.thumbnailRequests.size(), 4 + step);
        EXPECT_EQ(fake.thumbnailRequests.back(), order[step]);
        EXPECT_EQ(store->thumbnailTasks().at(order[step]).priority, Priority::utility);
    }
    // After all seven steps the fetches are still those of the neighbourhood. The p1 movie was put
    // on disk after prepareMedia had run, so its URL can only have been picked up by the
    // background pass.
    EXPECT_EQ(fake.previewFetches, (std::vector<std::string>{"p3", "p4", "p5"}));
    EXPECT_EQ(store->previewURLs().at("standard:p1"), movie("p1-on-disk"));

    // The movies follow the thumbnails in a second pass, 450 ms apart and in the same
    // nearest-first order: p2, then p6.
    clock.advance(449ms);
    EXPECT_EQ(fake.previewFetches.size(), 3u);
    clock.advance(1ms);
    EXPECT_EQ(fake.previewFetches.back(), "p2");
    clock.advance(450ms);
    EXPECT_EQ(fake.previewFetches.back(), "p6");
    EXPECT_EQ(store->previewTasks().at("standard:p6").priority, Priority::utility);
    clock.advance(5s);
    // Three neighbourhood fetches and two from the background; p7, p0, p8 and p9 stay unfetched
    // even after five more seconds.
    EXPECT_EQ(fake.previewFetches.size(), 5u);
    EXPECT_FALSE(store->hasDeferredPreload());
}

TEST_F(HeroMediaStore, NoBackgroundPreloadWhenEveryItemIsANeighbour) {
    struct Case {
        int count;
        const char* current;
    };
    // Each current item has the whole list within one step: i1 of three has i0 on one side and i2
    // on the other.
    for (const Case c : {Case{1, "i0"}, Case{2, "i1"}, Case{3, "i1"}}) {
        SCOPED_TRACE(c.count);
        // Forgets the neighbourhood of the case before, so each count starts from the same state.
        store->reset();
        // A running background preload of a longer list is cancelled by the short one.
        store->prepareMedia(heroItems(6), std::string("i0"));
        ASSERT_TRUE(store->hasDeferredPreload());
        store->prepareMedia(heroItems(c.count), std::string(c.current));
        EXPECT_FALSE(store->hasDeferredPreload());
    }
    turn();
    // Counted after the executor is idle, so that a later increase could come only from a timer. A
    // preload left over from the six items would have four items to go, 4 x 180 ms and then two
    // movies at 450 ms, well inside the 10 s.
    const auto before = fake.thumbnailRequests.size();
    clock.advance(10s);
    EXPECT_EQ(fake.thumbnailRequests.size(), before);

    // An empty list cancels it too.
    store->prepareMedia(heroItems(6), std::string("i0"));
    store->prepareMedia({}, std::nullopt);
    EXPECT_FALSE(store->hasDeferredPreload());
}

TEST_F(HeroMediaStore, ActivationWaitsForTheMovieAndKeepsThePreviousOneUntilThen) {
    const auto items = heroItems(3);
    fake.cachedPreviews.insert_or_assign("p0", movie("p0"));
    // The p0 movie is on disk, so it is presented within the call, without a turn of the executor.
    store->beginPlayback(items, std::nullopt);
    EXPECT_EQ(*store->activePreviewAssetID, std::optional<std::string>("standard:p0"));
    const auto& controller = *store->previewPlaybackController();
    EXPECT_EQ(controller.currentAssetID(), "standard:p0");
    EXPECT_TRUE(controller.playbackRequested());

    // Paging to an item whose movie is still downloading: the old movie stays.
    store->select(items[1], items);
    turn();
    // Pending names the asset the user wants and active the one on screen. They differ only while
    // the wanted movie is missing; its delivery makes p1 active.
    EXPECT_EQ(store->pendingPreviewAssetID(), "standard:p1");
    EXPECT_EQ(*store->activePreviewAssetID, std::optional<std::string>("standard:p0"));
    EXPECT_EQ(controller.currentAssetID(), "standard:p0");
    ASSERT_TRUE(fake.isWaitingForPreview("p1"));
    fake.deliverPreview("p1", movie("p1"));
    EXPECT_EQ(*store->activePreviewAssetID, std::optional<std::string>("standard:p1"));
    EXPECT_EQ(controller.currentURL(), movie("p1"));

    // An item without a preview: hidden at once and stopped.
    store->activatePreview(std::nullopt);
    // Having no preview differs from having one that is still downloading: there is nothing to
    // wait for, so the old movie is not kept.
    EXPECT_EQ(*store->activePreviewAssetID, std::nullopt);
    EXPECT_EQ(store->pendingPreviewAssetID(), std::nullopt);
    EXPECT_EQ(controller.currentAssetID(), std::nullopt);
    EXPECT_FALSE(controller.playbackRequested());
}

TEST_F(HeroMediaStore, ActivatingTheActiveAssetWhileHiddenNeitherReloadsNorResumes) {
    const auto items = heroItems(2);
    fake.cachedPreviews.insert_or_assign("p0", movie("p0"));
    store->beginPlayback(items, std::nullopt);
    store->pausePlayback();
    const auto& controller = *store->previewPlaybackController();
    EXPECT_FALSE(controller.playbackRequested());
    // The looper serves as the mark of a loaded movie: the same pointer later means the player was
    // not set up again.
    const auto looper = controller.looper();

    store->activatePreview(items[0].previewAsset);
    // Activating the asset that is already active must not start playback behind a hidden hero;
    // only beginPlayback asks for it again.
    EXPECT_FALSE(controller.playbackRequested());
    EXPECT_EQ(controller.looper(), looper);
    EXPECT_EQ(*store->activePreviewAssetID, std::optional<std::string>("standard:p0"));

    // Visible again: the same movie resumes, nothing is loaded anew.
    store->beginPlayback(items, std::nullopt);
    EXPECT_TRUE(controller.playbackRequested());
    EXPECT_EQ(controller.looper(), looper);
    EXPECT_TRUE(fake.previewFetches.empty());
}

TEST_F(HeroMediaStore, LargeAndStandardPreviewsOfOneRecordAreKeptApart) {
    MarivoltCatalogItem entry;
    entry.marivoltId = "w";
    entry.thumbnailId = "tw";
    DiscoverHeroItem standard(entry, std::nullopt);
    standard.previewAsset = DiscoverHeroPreviewAsset::standard("same");
    DiscoverHeroItem large(entry, std::nullopt);
    // Both items are built from one entry and would share the id "w". The store looks items up by
    // id, so the second needs its own for select to tell them apart.
    large.id = "w-large";
    large.previewAsset = DiscoverHeroPreviewAsset::large("same");
    const std::vector<DiscoverHeroItem> items{standard, large};

    store->beginPlayback(items, std::nullopt);
    turn();
    EXPECT_TRUE(store->previewTasks().contains("standard:same"));
    EXPECT_TRUE(store->previewTasks().contains("large:same"));
    EXPECT_EQ(store->pendingPreviewAssetID(), "standard:same");

    // Both downloads ask for the same record name; each answer is stored under its own key.
    ASSERT_EQ(fake.previewFetches, (std::vector<std::string>{"same", "same"}));
    // The standard item comes first in the list, so its request is the older one under "same" and
    // gets this answer.
    fake.deliverPreview("same", movie("standard-file"));
    EXPECT_EQ(store->previewURLs().at("standard:same"), movie("standard-file"));
    EXPECT_FALSE(store->previewURLs().contains("large:same"));
    EXPECT_TRUE(store->isPreviewActive(standard.previewAsset));
    EXPECT_FALSE(store->isPreviewActive(large.previewAsset));

    fake.deliverPreview("same", movie("large-file"));
    EXPECT_EQ(store->previewURLs().at("large:same"), movie("large-file"));
    EXPECT_TRUE(store->isPreviewActive(standard.previewAsset)); // the large one was not pending

    // The large movie is already stored, so selecting its item presents it at once, with no turn
    // or delivery.
    store->select(large, items);
    EXPECT_TRUE(store->isPreviewActive(large.previewAsset));
    EXPECT_FALSE(store->isPreviewActive(standard.previewAsset));
    EXPECT_EQ(store->previewPlaybackController()->currentURL(), movie("large-file"));
    EXPECT_EQ(store->previewURLs().at("standard:same"), movie("standard-file"));
}

TEST_F(HeroMediaStore, ALateDownloadIsStoredButNotPresentedAfterTheUserPagedOn) {
    const auto items = heroItems(3);
    store->beginPlayback(items, std::nullopt);
    turn();
    ASSERT_TRUE(fake.isWaitingForPreview("p0"));
    // Moves the pending preview from p0 to p2 while the p0 download goes on.
    store->select(items[2], items);
    turn();
    fake.deliverPreview("p0", movie("p0"));
    EXPECT_EQ(store->previewURLs().at("standard:p0"), movie("p0"));
    // The finished download no longer matches the pending asset, so its URL is kept for a later
    // visit but the player is left alone.
    EXPECT_EQ(*store->activePreviewAssetID, std::nullopt);
    EXPECT_EQ(store->previewPlaybackController()->currentAssetID(), std::nullopt);

    // A failed download leaves nothing behind and is tried again on the next activation.
    fake.deliverPreview("p2", std::nullopt);
    EXPECT_FALSE(store->previewURLs().contains("standard:p2"));
    EXPECT_FALSE(store->previewTasks().contains("standard:p2"));
    store->activatePreview(items[2].previewAsset);
    turn();
    // The failed request was taken out of the fake, so a waiting p2 here must be a new one. That
    // retry depends on the failed task having been removed.
    EXPECT_TRUE(fake.isWaitingForPreview("p2"));
}

TEST_F(HeroMediaStore, PresentationWaitsForVisibilityAndAnEmptyListStops) {
    const auto items = heroItems(2);
    fake.cachedPreviews.insert_or_assign("p0", movie("p0"));
    // Not visible: the list is synced and the URL stored, nothing presented.
    store->syncItems(items, std::nullopt);
    EXPECT_EQ(store->previewURLs().at("standard:p0"), movie("p0"));
    EXPECT_EQ(*store->activePreviewAssetID, std::nullopt);
    // Syncing a list does not select an item; the desired id stays empty until playback begins or
    // a page is selected.
    EXPECT_EQ(store->desiredItemID(), std::nullopt);

    store->beginPlayback(items, std::string("i0"));
    EXPECT_EQ(*store->activePreviewAssetID, std::optional<std::string>("standard:p0"));

    store->beginPlayback({}, std::nullopt);
    // Beginning playback with no items leaves the store not visible, and clears both the active
    // asset and the player.
    EXPECT_FALSE(store->isPlaybackVisible());
    EXPECT_EQ(*store->activePreviewAssetID, std::nullopt);
    EXPECT_EQ(store->previewPlaybackController()->currentAssetID(), std::nullopt);
}

TEST_F(HeroMediaStore, TasksOfAStoreThatIsGoneEndWithoutEffect) {
    const auto items = heroItems(5);
    store->prepareMedia(items, std::string("i0"));
    std::weak_ptr<DiscoverHeroMediaStore> weak = store;
    // Dropped without a turn in between, so the tasks prepareMedia started have not run yet. The
    // store can expire here only if none of them holds a strong reference to it.
    store.reset();
    EXPECT_TRUE(weak.expired());
    // Far longer than the background preload of five items from i0 would take: three thumbnails at
    // 180 ms and two movies at 450 ms make 1440 ms. A timer still acting for the store would show
    // up as a request.
    clock.advance(10s);
    turn();
    EXPECT_TRUE(fake.thumbnailRequests.empty());
    EXPECT_TRUE(fake.previewFetches.empty());
    store = DiscoverHeroMediaStore::make(fake.source(), &clock); // for TearDown
}

} // namespace
} // namespace marivolt
