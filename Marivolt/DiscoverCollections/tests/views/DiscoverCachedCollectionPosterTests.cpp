// The collection poster: the cover request it forms from the collection, the live tag-blocking
// preferences and the source generation; the cover it shows only for the current request; its
// promotion-source registration; the caption band it reuses, looks up and clears; and what it
// draws (small goldens on Qt's offscreen platform at 1 pixel per point; MARIVOLT_UPDATE_GOLDEN=1
// writes them anew).

#include "Marivolt/DiscoverCollections/DiscoverCachedCollectionPoster.hpp"

#include "Marivolt/DiscoverCollections/Data/tests/CollectionDataFixtures.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {
namespace {

using namespace collectiontest;
namespace declarative = platform::declarative;
namespace foundation = platform::foundation;
using Request = DiscoverCollectionCoverCache::Request;
using Poster = DiscoverCachedCollectionPoster;

// The function-local static keeps one decoded image for the whole run, so repeated calls return
// the same object. The caption tests depend on that: a band belongs to a cover object, and a fresh
// decode on each call would never match a stored or cached one.
std::shared_ptr<const platform::graphics::Image> photoPixels() {
    static auto pixels = platform::graphics::FileImage::byReferencing(
                             MARIVOLT_SOURCE_DIR "/MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg")
                             ->image();
    return pixels;
}

// A private defaults suite, its tag-blocking preferences, a manual clock and caches over it.
struct Fixture {
    // Members are built in this order and destroyed in reverse: the suite needs the folder's path,
    // the preferences need the suite, and the cover loader below reads `loads`, `clock` and
    // `answer`.
    foundation::TemporaryDirectory folder{"collection-poster"};
    foundation::UserDefaults suite{"collection.poster.tests", folder.path() / "defaults.plist"};
    std::shared_ptr<DiscoverTagBlockingPreferences> preferences = DiscoverTagBlockingPreferences::make(suite);
    core::ManualClock clock;
    int loads = 0;
    CardImage answer = CardImage(photoPixels());
    // The loader captures `this`, so a fixture has to stay where it was built. It counts first and
    // sleeps afterwards, so a test can see a load that has started but not ended. The cover
    // arrives only once the test moves the manual clock on by one second.
    std::shared_ptr<DiscoverCollectionCoverCache> covers = DiscoverCollectionCoverCache::make(
        [this](Request) -> core::Task<CardImage> {
            ++loads;
            co_await core::sleepFor(1s, clock);
            co_return answer;
        },
        clock);
    std::shared_ptr<DiscoverCollectionArtworkSources> sources = DiscoverCollectionArtworkSources::make(60, clock);
    std::shared_ptr<DiscoverCollectionCaptionCache> captions = DiscoverCollectionCaptionCache::make();

    // Posters of one fixture share its caches and preferences, which is how a card and its
    // promoted copy can meet in a test.
    Poster poster(DiscoverCollection collection, bool promoted = false) {
        return Poster(std::move(collection), false, promoted, {covers, sources, captions, preferences});
    }
};

// A new poster is built for each look at the request, so every check reads the preferences as they
// stand at that moment.
TEST(DiscoverCachedCollectionPoster, BlockedTagsApplyOnlyWithBlockingOnAndLowerCased) {
    Fixture f;
    auto member = collectionOf({"m"}, false);
    // The default preference: blocking off, so no tags whatever "blockedTags" holds.
    EXPECT_TRUE(f.poster(member).request().blockedTags.empty());
    EXPECT_TRUE(f.poster(member).request().identity.blockedTags.empty());

    // One counter serves both preference changes below. The checks use "at least" because a single
    // change may be announced more than once.
    int announced = 0;
    auto counting = f.preferences->objectWillChange.eraseToAnyPublisher().sink([&](const auto&) { ++announced; });
    // The change may be noticed first by the defaults file's watcher, on its own thread, which
    // announces it through the main executor.
    PreferenceKey<bool>("enableTagBlocking", false, f.suite).set(true);
    core::MainExecutor::shared().runUntil([&] { return announced >= 1; }, 2s);
    EXPECT_GE(announced, 1) << "the poster draws again when a preference changes";
    const auto withDefault = f.poster(member).request();
    // Nothing has been stored under "blockedTags" yet, so this set is the preference's own
    // default, which counts as soon as blocking is on.
    EXPECT_EQ(withDefault.blockedTags, (std::set<std::string>{"anime girl"}));

    PreferenceKey<std::set<std::string>>("blockedTags", {}, f.suite).set({"Sea", "SKY"});
    core::MainExecutor::shared().runUntil([&] { return announced >= 2; }, 2s);
    EXPECT_GE(announced, 2);
    const auto request = f.poster(member).request();
    EXPECT_EQ(request.blockedTags, (std::set<std::string>{"sea", "sky"}));
    // The identity has to carry the same tags as the request, or covers filtered by different tags
    // would share one key.
    EXPECT_EQ(request.identity.blockedTags, request.blockedTags);
    EXPECT_FALSE(request == withDefault) << "other tags are another cover";
    EXPECT_EQ(request.variant, DiscoverCollectionArtworkVariant::card);
}

TEST(DiscoverCachedCollectionPoster, TheSourceGenerationCountsOnlyForPreparedArtwork) {
    Fixture f;
    // Member artwork: no generation, and a revalidation of the empty id's source changes nothing.
    auto member = collectionOf({"m"}, false);
    const auto before = f.poster(member).request();
    EXPECT_FALSE(before.identity.sourceGeneration);
    // The empty id's state is the one a collection without a source id falls back to, so this is
    // the change most likely to leak into member artwork by mistake.
    f.sources->state("")->setGeneration(foundation::UUID());
    EXPECT_TRUE(f.poster(member).request() == before);

    // Prepared artwork without a source id observes the empty id's state and takes its generation.
    auto prepared = collectionOf({"m"}, true);
    prepared.artworkSourceID.reset();
    // This poster is kept rather than rebuilt. The second request below differs only if request()
    // reads the generation from the observed state on each call instead of a value saved at
    // construction.
    auto poster = f.poster(prepared);
    EXPECT_EQ(poster.source.object(), f.sources->state(""));
    EXPECT_EQ(poster.request().identity.sourceGeneration, f.sources->state("")->generation());
    const auto first = poster.request();
    f.sources->state("")->setGeneration(foundation::UUID());
    EXPECT_FALSE(poster.request() == first) << "a new generation is a new request";

    auto withSource = collectionOf({"m"}, true);
    EXPECT_EQ(f.poster(withSource).source.object(), f.sources->state("source"));
}

TEST(DiscoverCachedCollectionPoster, TheCoverShowsOnlyWhileTheSnapshotShowsTheRequestsKey) {
    Fixture f;
    auto member = collectionOf({"m"}, false);
    // Both requests share the collection, variant and sources; the blocked tag alone sets their
    // keys apart.
    const Request current(member, {}, DiscoverCollectionArtworkVariant::card, f.sources.get());
    const Request older(member, {"sea"}, DiscoverCollectionArtworkVariant::card, f.sources.get());
    // A snapshot that loaded the older request's image.
    auto snapshot = DiscoverCollectionArtworkSnapshot::make(older, f.covers, false);
    // The load has to reach its sleep before the clock moves. The first idle run takes it there,
    // the advance makes the one second due, and the second idle run lets it finish. Advancing
    // first would set the sleep's end at 2 s and leave the load hanging.
    auto loading = core::spawnOnMain([snapshot, older] { return snapshot->load(older); });
    core::MainExecutor::shared().runUntilIdle();
    f.clock.advance(1s);
    core::MainExecutor::shared().runUntilIdle();
    ASSERT_TRUE(loading.wait(10s));
    ASSERT_TRUE(snapshot->image());
    // This is the control: the snapshot does give its image for the key it loaded, so the refusal
    // below comes from the key and not from a missing image.
    EXPECT_TRUE(ResolvedCachedCollectionPoster::coverImage(*snapshot, older));
    EXPECT_FALSE(ResolvedCachedCollectionPoster::coverImage(*snapshot, current))
        << "an image of an earlier request is never shown for a newer one";
}

TEST(DiscoverCachedCollectionPoster, ACaptionIsReusedOnlyForTheVeryCoverObject) {
    Fixture f;
    // The same height goes into every look-up below, because the cache finds a band by cover
    // object, width, height and strip height together.
    const double height = Poster::captionHeight(collectionOf({"m"}, false));
    EXPECT_DOUBLE_EQ(height, 429);
    auto cover = CardImage(photoPixels());
    // Copying the image gives equal pixels at another address, which tells a comparison by object
    // from one by content.
    auto otherPixels = std::make_shared<const platform::graphics::Image>(*photoPixels());
    auto band = CardImage(std::make_shared<const platform::graphics::Image>(*photoPixels()));
    using Caption = ResolvedCachedCollectionPoster::Caption;
    // Once its only owner is reset, the weak pointer is expired and locks to null. An int will do
    // as the released cover, since a caption remembers its cover as a pointer to void.
    auto released = std::make_shared<int>(0);
    std::weak_ptr<const void> gone = released;
    released.reset();

    struct Case {
        const char* what;
        CardImage cover;
        std::optional<Caption> stored;
        bool expectsStored;
    };
    // Only the second row may give the stored band back. Each other row breaks one condition: no
    // cover shown, another cover object, an expired cover, or no stored caption.
    const Case cases[] = {
        {"no cover: no band, even with one stored", CardImage(), Caption{photoPixels(), band}, false},
        {"the stored band of the shown cover", cover, Caption{photoPixels(), band}, true},
        {"a band of another image with equal pixels", cover, Caption{otherPixels, band}, false},
        {"a band whose cover was released", cover, Caption{gone, band}, false},
        {"nothing stored", cover, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto shown = ResolvedCachedCollectionPoster::captionImage(c.cover, c.stored, *f.captions, height);
        EXPECT_EQ(shown == band, c.expectsStored) << c.what;
        if (!c.expectsStored) {
            EXPECT_FALSE(shown) << c.what << ": the cache renders nothing in a look-up";
        }
    }
    // Checked before the explicit render below, which would raise the count. Zero here shows that
    // none of the five look-ups started a render.
    EXPECT_EQ(f.captions->rendersStarted(), 0);

    // Once the cache holds the band of the cover, the look-up finds it.
    auto rendered = runOnMain([&] {
        return f.captions->image(photoPixels(), Poster::captionWidth, height, Poster::captionStripHeight);
    });
    ASSERT_TRUE(rendered);
    EXPECT_EQ(ResolvedCachedCollectionPoster::captionImage(cover, std::nullopt, *f.captions, height),
              CardImage(rendered));
    // A cover by reference not yet decoded is not decoded by a look-up.
    auto file = platform::graphics::FileImage::byReferencing(MARIVOLT_SOURCE_DIR
                                                             "/MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg");
    EXPECT_FALSE(ResolvedCachedCollectionPoster::captionImage(CardImage(file), std::nullopt, *f.captions, height));
    EXPECT_FALSE(file->hasDecoded());
}

struct Mounted {
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> view;
};

// On return the view has been built and its first tasks have run as far as they can. For a poster
// with an uncached cover that means the load is asleep on the manual clock, so the placeholder is
// showing.
Mounted mount(declarative::AnyView root) {
    Mounted m;
    m.window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 143, 215));
    m.view = std::make_shared<declarative::HostingView>(root.frame(143, 215));
    m.view->setFrame(platform::graphics::Rect(0, 0, 143, 215));
    m.window->setContentView(m.view);
    m.view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    return m;
}

void expectGolden(declarative::HostingView& view, const std::string& name) {
    // Changes that arrived since the last update are applied first; otherwise the picture could
    // show the state before them.
    view.updateNow();
    platform::graphics::testing::expectMatchesGoldenIn(
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/DiscoverCollections/tests/views/golden",
        platform::ui::Renderer::renderToImage(view, 1), name, 6, 0.002);
}

TEST(DiscoverCachedCollectionPoster, APosterOnScreenLoadsOffersItsCoverAndRendersItsBand) {
    Fixture f;
    auto member = collectionOf({"a", "b", "c"}, false);
    member.title = "Tide";
    member.collectionDescription = "  Blue hours.\n";
    // Built by hand to equal the request the mounted poster forms itself: blocking is off by
    // default, so the tag set is empty. With any difference, mountedArtwork would look under
    // another key.
    const Request request(member, {}, DiscoverCollectionArtworkVariant::card, f.sources.get());

    auto shown = mount(declarative::AnyView(f.poster(member)));
    // The load is counted before its sleep, so one load here means started, not finished.
    EXPECT_EQ(f.loads, 1);
    EXPECT_FALSE(f.covers->mountedArtwork(request)) << "nothing to offer before the cover arrives";
    expectGolden(*shown.view, "poster-placeholder");

    f.clock.advance(1s);
    core::MainExecutor::shared().runUntilIdle();
    // The band renders on the caption worker; wait for it to land.
    for (int i = 0; i < 200 && f.captions->rendersStarted() > 0 &&
                    !f.captions->cachedImage(photoPixels(), Poster::captionWidth, 429, Poster::captionStripHeight);
         ++i) {
        std::this_thread::sleep_for(10ms);
        core::MainExecutor::shared().runUntilIdle();
    }
    // The cache may hold the band before the poster's own task has resumed, so one more idle run
    // lets the poster take it before the golden is compared.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(f.captions->rendersStarted(), 1);
    EXPECT_TRUE(f.covers->mountedArtwork(request)) << "an on-screen poster offers its cover to promoted copies";
    expectGolden(*shown.view, "poster-cover");

    // A promoted copy takes the mounted artwork and never registers itself.
    auto promoted = mount(declarative::AnyView(f.poster(member, true)));
    // Still one load: the clock has not moved since, and the copy found its cover without calling
    // the loader.
    EXPECT_EQ(f.loads, 1);
    // Emptying the root makes the card disappear while the promoted copy stays mounted. If the
    // copy had registered too, its artwork would still be found below.
    shown.view->setRootView(declarative::AnyView(declarative::EmptyView()));
    shown.view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(f.covers->mountedArtwork(request))
        << "the card unregistered on disappearing, and the promoted copy never registered";
    promoted.window->close();
    shown.window->close();
}

TEST(DiscoverCachedCollectionPoster, WithNoCoverTheCaptionTaskClearsAStoredCaption) {
    Fixture f;
    auto member = collectionOf({"m"}, false);
    auto shown = mount(declarative::AnyView(f.poster(member)));
    f.clock.advance(1s);
    core::MainExecutor::shared().runUntilIdle();
    // Waits for the band as in the test above, since a stored caption must exist before clearing
    // it can be shown.
    for (int i = 0; i < 200 && !f.captions->cachedImage(photoPixels(), Poster::captionWidth, 429,
                                                         Poster::captionStripHeight);
         ++i) {
        std::this_thread::sleep_for(10ms);
        core::MainExecutor::shared().runUntilIdle();
    }
    core::MainExecutor::shared().runUntilIdle();
    expectGolden(*shown.view, "poster-cover-again");

    // Tag blocking switched on: a new request, so the fill until its own load ends, band cleared.
    PreferenceKey<bool>("enableTagBlocking", false, f.suite).set(true);
    shown.view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    // The second load proves that the changed tags formed a new request and did not reuse the
    // first cover.
    EXPECT_EQ(f.loads, 2);
    expectGolden(*shown.view, "poster-placeholder-again");
    shown.window->close();
}

} // namespace
} // namespace marivolt
