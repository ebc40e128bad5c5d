// The wallpaper card views on the main executor: the hand-off registry's order, sweeping and weak
// handles; the loading surface over a real thumbnail store (files of a default catalog thumbnail)
// in an offscreen window: what the content is given on each evaluation, the promoted copy's image
// object, a late load after an id change, a load without an image, and nothing kept alive once
// the cards go; and what the full card hands the generic card.

#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardThumbnailHandoff.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/BrowseScreen/tests/CardViewsFixture.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <unistd.h>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::core::MainExecutor;
using platform::foundation::URL;
using Image = MarivoltThumbnailStore::Image;
using Source = MarivoltCardThumbnailHandoff::Source;

namespace {

// ---- The registry ----

Image fileImage(const std::string& name) {
    // The path doesn't have to exist: the tests built on these images compare handles and read no
    // pixels.
    return platform::graphics::FileImage::byReferencing(std::filesystem::path("/nonexistent") / name);
}

// The caller gets the only strong handle to the source. The registry keeps a weak one, so a test
// has to hold the result in a local for as long as the source should answer.
std::shared_ptr<Source> source(const std::string& id, const Image& image) {
    auto made = std::make_shared<Source>();
    made->set(id, image);
    return made;
}

TEST(CardThumbnailHandoff, TheEarliestLiveSourceOfAnIdAnswersAndOnlyPromotedAskers) {
    MarivoltCardThumbnailHandoff handoff;
    auto first = fileImage("first"), second = fileImage("second");
    // The "dune" source is registered between the two "wave" ones, so a lookup has to match ids
    // and not just take the first or last entry.
    auto a = source("wave", first), b = source("wave", second), other = source("dune", fileImage("dune"));
    handoff.registerSource(a);
    handoff.registerSource(other);
    handoff.registerSource(b);

    EXPECT_EQ(handoff.image("wave", true), first);
    EXPECT_EQ(handoff.image("wave", false), nullptr) << "a card in the grid never takes another's image";
    EXPECT_EQ(handoff.image("", true), nullptr);
    EXPECT_EQ(handoff.image("sea", true), nullptr);

    // The local was the last strong handle to the image. Source a is still alive and registered
    // under "wave", but its weak handle is now empty, so the lookup passes over it and goes on to
    // b.
    first.reset(); // its card let it go: the next source of the id answers
    EXPECT_EQ(handoff.image("wave", true), second);

    // Registering again moves a source to the end, once.
    auto again = fileImage("again");
    // The source takes the new image under its old id. Had it kept its first place in the order,
    // "wave" would now answer with this image, so getting b's image below shows that a really
    // moved.
    a->image = again;
    handoff.registerSource(a);
    handoff.registerSource(a);
    // The order is now dune, b, a. Appending without removing the old entry would have given five
    // entries here after the two calls.
    EXPECT_EQ(handoff.entryCount(), 3u);
    EXPECT_EQ(handoff.image("wave", true), second) << "b is now the earlier registration";
    handoff.unregisterSource(b);
    EXPECT_EQ(handoff.image("wave", true), again);
    EXPECT_EQ(handoff.entryCount(), 2u);
}

TEST(CardThumbnailHandoff, HoldsNothingAliveAndSweepsSourcesThatVanished) {
    MarivoltCardThumbnailHandoff handoff;
    auto image = fileImage("kept");
    // Weak handles let the test see the moment the objects go without keeping them alive itself.
    std::weak_ptr<platform::graphics::FileImage> weakImage = image;
    auto vanishing = source("wave", image);
    std::weak_ptr<Source> weakSource = vanishing;
    handoff.registerSource(vanishing);
    image.reset();
    vanishing.reset(); // gone without unregistering
    EXPECT_TRUE(weakImage.expired());
    EXPECT_TRUE(weakSource.expired());
    // entryCount counts dead entries too and doesn't sweep. That is what makes the sweep visible:
    // 1 before the lookup, 0 after it.
    EXPECT_EQ(handoff.entryCount(), 1u);
    EXPECT_EQ(handoff.image("wave", true), nullptr);
    EXPECT_EQ(handoff.entryCount(), 0u) << "the lookup swept the dead entry";
}

TEST(CardThumbnailHandoffDeathTest, ACallOffTheMainThreadStopsTheProcess) {
    // The threadsafe style runs the test binary afresh for the child instead of carrying on from a
    // fork, which matters because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The thread is joined inside the statement. Destroying a joinable std::thread would end the
    // process as well, but for another reason and without the expected message.
    EXPECT_DEATH({ std::thread([] { MarivoltCardThumbnailHandoff::shared().image("wave", true); }).join(); },
                 "off the main thread");
}

// ---- The surface ----

struct Evaluation {
    // A strong handle: a log keeps alive every image it has recorded. A test that waits for images
    // to expire has to clear its log first.
    Image image;
    bool isLoading = false;
};
using Log = std::vector<Evaluation>;

// A thumbnail store over files: `files` are found at once (the catalog's cached media); "slow"
// arrives an hour later on the test's clock; anything else has no thumbnail.
struct Store {
    // Declared first and so destroyed last: the thumbnail files stay on disk until the store that
    // reads them is gone.
    TestFolder folder;
    std::map<std::string, std::filesystem::path> files;
    core::Clock* clock = nullptr;
    // The closures given to this store capture the surrounding object's address, so that object
    // must not be moved or copied; the fixture holds it by pointer. Being the last member, the
    // store is destroyed before the map and the folder its closures use.
    std::unique_ptr<MarivoltThumbnailStore> store;

    explicit Store(core::Clock& onClock) : clock(&onClock) {
        for (std::string id : {"wave", "dune", "late"})
            files[id] = folder.thumbnail(id + ".jpg");
        MarivoltThumbnailStore::Source calls;
        // "late" has a file too but is held back here, so that its thumbnail can come only through
        // the slow fetch below.
        calls.cachedImageURL = [this](const std::string& id) -> std::optional<URL> {
            auto found = files.find(id);
            if (found == files.end() || id == "late")
                return std::nullopt;
            return URL::fileURL(found->second);
        };
        calls.fetchImage = [this](std::string id) -> core::Task<std::optional<URL>> {
            // The coroutine is a lambda without captures that takes all it needs as parameters.
            // Parameters are moved into the coroutine's frame, whereas captures would stay in the
            // temporary lambda object, which is gone before the coroutine resumes from its sleep.
            return [](std::string asked, core::Clock* on,
                      std::filesystem::path file) -> core::Task<std::optional<URL>> {
                if (asked != "late")
                    co_return std::nullopt;
                // Under the manual clock this wait ends only when a test advances the time by an
                // hour or more; no real time passes.
                co_await core::sleepFor(std::chrono::hours(1), *on);
                co_return URL::fileURL(file);
            }(std::move(id), clock, files["late"]);
        };
        store = std::make_unique<MarivoltThumbnailStore>(std::move(calls));
    }
};

// The content closure holds the log by shared pointer, so it can still write if it outlives the
// test's local. The store goes into the environment as a plain pointer and has to outlive the
// view.
AnyView surface(MarivoltThumbnailStore& store, std::string id, bool promoted, std::shared_ptr<Log> log) {
    return AnyView(MarivoltCardSurface(std::move(id), promoted,
                                       [log](const CardImage& image, bool isLoading) {
                                           log->push_back(Evaluation{image.file(), isLoading});
                                           return AnyView(declarative::Color::gray());
                                       }))
        .frame(60, 40)
        .environment<MarivoltThumbnailStoreKey>(&store);
}

struct SurfaceTest : ::testing::Test {
    std::unique_ptr<Shown> shown;
    std::unique_ptr<Store> files;
    // The first call opens the window and marks the graph as being in it. Later calls replace the
    // root in that same window, so a card that stays in its place keeps its state and sees a new
    // id as a change, not as a fresh start.
    void show(AnyView root) {
        if (!shown) {
            shown = std::make_unique<Shown>(std::move(root), platform::graphics::Size{300, 60});
            shown->window->makeKeyAndOrderFront();
            shown->hosting->graph().setInWindow(true);
            shown->update();
        } else {
            shown->show(std::move(root));
        }
    }
    void SetUp() override {
        // The clock comes first because the store keeps its address.
        clockHolder = std::make_unique<core::ManualClock>();
        files = std::make_unique<Store>(*clockHolder);
    }
    void TearDown() override {
        // The window has to close here and not be left to the destructor. Members are destroyed in
        // reverse order, so the clock and the store would go before the views that point to them.
        // Queued work is then run out while both still exist.
        shown.reset();
        MainExecutor::shared().runUntilIdle();
    }
    std::unique_ptr<core::ManualClock> clockHolder;
};

TEST_F(SurfaceTest, AnEmptyIdShowsNoImageAndNeverLoads) {
    auto log = std::make_shared<Log>();
    show(surface(*files->store, "", false, log));
    // Without this check an empty log would pass the loop below with nothing tested.
    ASSERT_FALSE(log->empty());
    for (const auto& evaluation : *log) {
        EXPECT_EQ(evaluation.image, nullptr);
        EXPECT_FALSE(evaluation.isLoading);
    }
}

TEST_F(SurfaceTest, ACachedThumbnailShowsFromTheFirstEvaluationAndLoadingEndsAtOnce) {
    auto cached = platform::graphics::FileImage::byReferencing(files->files["dune"]);
    // The image is put in the store's cache before the card exists. The first evaluation can then
    // show it while isLoading is still true, and the last one shows the same object with loading
    // ended.
    files->store->cache().setObject(cached, "dune", 1);
    auto log = std::make_shared<Log>();
    show(surface(*files->store, "dune", false, log));
    ASSERT_FALSE(log->empty());
    EXPECT_EQ(log->front().image, cached) << "before the task ran";
    EXPECT_TRUE(log->front().isLoading);
    EXPECT_EQ(log->back().image, cached);
    EXPECT_FALSE(log->back().isLoading);
}

TEST_F(SurfaceTest, APromotedCopyShowsTheGridCardsImageObjectAndAGridTwinDoesNot) {
    auto grid = std::make_shared<Log>(), promoted = std::make_shared<Log>(), twin = std::make_shared<Log>();
    auto root = [&](bool withCopies) {
        // The grid card stays first in both stacks, so the second show keeps its state and its
        // loaded image while two new cards appear after it.
        std::vector<AnyView> cards{surface(*files->store, "wave", false, grid)};
        if (withCopies) {
            cards.push_back(surface(*files->store, "wave", true, promoted));
            cards.push_back(surface(*files->store, "wave", false, twin));
        }
        return AnyView(declarative::HStack(std::move(cards)));
    };
    show(root(false));
    const Image loaded = grid->back().image;
    ASSERT_NE(loaded, nullptr) << "the grid card loaded its thumbnail";
    EXPECT_FALSE(grid->back().isLoading);
    // Only the grid card's state holds the image now: the store forgot it.
    files->store->cache().removeAllObjects();

    // With the store's cache empty, the image in the promoted card's first evaluation can only
    // have come from the hand-off. A full cache would also have given the twin an image at once
    // and hidden the difference between the two.
    show(root(true));
    ASSERT_FALSE(promoted->empty());
    EXPECT_EQ(promoted->front().image, loaded) << "the very object, from the first evaluation";
    EXPECT_EQ(promoted->back().image, loaded);
    EXPECT_FALSE(promoted->back().isLoading) << "completed from the hand-off without a load";
    ASSERT_FALSE(twin->empty());
    // Only the twin's first evaluation is checked, since it goes on to load a thumbnail of its
    // own.
    EXPECT_EQ(twin->front().image, nullptr) << "a card in the grid never takes the hand-off's image";
    EXPECT_TRUE(twin->front().isLoading);
}

TEST_F(SurfaceTest, AThumbnailArrivingAfterTheIdChangedIsDropped) {
    auto log = std::make_shared<Log>();
    // The fetch for "late" is now asleep on the manual clock, so the card stays in its loading
    // state for as long as the test likes.
    show(surface(*files->store, "late", false, log));
    EXPECT_TRUE(log->back().isLoading);
    EXPECT_EQ(log->back().image, nullptr);

    // The same card gets another id while the first load is still pending. "dune" is found among
    // the cached files and finishes within this call.
    show(surface(*files->store, "dune", false, log));
    const Image dune = log->back().image;
    ASSERT_NE(dune, nullptr);
    EXPECT_FALSE(log->back().isLoading);

    // Clearing leaves only what happens after the clock moves. The log may well stay empty, which
    // is just as good: the late result then caused no evaluation at all.
    log->clear();
    clockHolder->advance(std::chrono::hours(2)); // the late load finishes now
    shown->update();
    for (const auto& evaluation : *log) {
        EXPECT_EQ(evaluation.image, dune) << "the late image never replaced the current one";
        EXPECT_FALSE(evaluation.isLoading);
    }
}

TEST_F(SurfaceTest, ALoadWithoutAnImageEndsLoading) {
    auto log = std::make_shared<Log>();
    // The id has no file and the fetch answers with nothing straight away. Loading has to end all
    // the same, or the card would wait for ever.
    show(surface(*files->store, "no-such-wallpaper", false, log));
    EXPECT_TRUE(log->front().isLoading);
    EXPECT_EQ(log->back().image, nullptr);
    EXPECT_FALSE(log->back().isLoading);
}

TEST_F(SurfaceTest, NothingOutlivesTheCardsAndTheRegistryForgetsThem) {
    // The registry is shared by the whole process. This lookup is made for its sweep alone: dead
    // entries counted in `before` could vanish later and spoil the comparison.
    MarivoltCardThumbnailHandoff::shared().image("sweep", true); // earlier tests' windows closed
    const auto before = MarivoltCardThumbnailHandoff::shared().entryCount();
    auto log = std::make_shared<Log>();
    show(AnyView(declarative::HStack(
        {surface(*files->store, "wave", false, log), surface(*files->store, "dune", false, log)})));
    EXPECT_EQ(MarivoltCardThumbnailHandoff::shared().entryCount(), before + 2);
    // Weak handles are taken from the log before it is cleared, because the log's own handles
    // would keep the images alive.
    std::vector<std::weak_ptr<platform::graphics::FileImage>> images;
    for (const auto& evaluation : *log)
        if (evaluation.image)
            images.push_back(evaluation.image);
    ASSERT_FALSE(images.empty());
    log->clear();

    show(AnyView(declarative::EmptyView()));
    // The store's cache is one more owner and has to let go as well before the images can expire.
    files->store->cache().removeAllObjects();
    // entryCount doesn't sweep, so a source that had merely died would still be counted. The equal
    // count means both entries were taken out.
    EXPECT_EQ(MarivoltCardThumbnailHandoff::shared().entryCount(), before);
    for (const auto& image : images)
        EXPECT_TRUE(image.expired()) << "neither the registry nor a source kept an image";
}

// ---- The full card ----

TEST(MarivoltCardViewInputs, TheGenericCardGetsTheCardsInputsAndAPreviewOnlyWithARecord) {
    // The card is never put in a window: makeCardView is called directly, so the test sees the
    // inputs handed on and not what is drawn.
    MarivoltCardView card;
    card.title = "Ocean Bands";
    card.thumbnailId = "wave";
    card.marivoltId = "ocean-bands";
    card.disabled = true;
    card.badge = [] { return AnyView(declarative::Text("NEW")); };
    card.capabilities = SceneCapabilities::sound;
    auto image = CardImage(fileImage("wave"));

    auto plain = card.makeCardView(image, true);
    EXPECT_EQ(plain.title, "Ocean Bands");
    EXPECT_EQ(plain.thumbnail, image);
    EXPECT_TRUE(plain.isLoading);
    EXPECT_EQ(plain.cornerRadius, 14);
    EXPECT_TRUE(plain.disabled);
    EXPECT_EQ(plain.parallax, CardParallax::standard());
    EXPECT_FALSE(plain.hoverPreview) << "no preview without a record";
    EXPECT_TRUE(plain.hoverAction);
    EXPECT_TRUE(plain.badge);
    EXPECT_EQ(plain.capabilities, SceneCapabilities::sound);

    // Nothing but the record id changes on the same card, so the preview that now appears depends
    // on it alone.
    card.previewRecordID = "ocean-bands-preview";
    EXPECT_TRUE(card.makeCardView(image, false).hoverPreview);
}

TEST(MarivoltCardViewInputsDeathTest, TheNoCardParallaxModeBuildsTheCardWithoutParallax) {
    // The mode is read once per process: a fresh one runs the check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv(MarivoltPerformanceIsolation::modeEnvironmentKey, "diagnoseDiscover,noCardParallax", 1);
    // The child reports through its exit code: 1 if the card still has a parallax, 0 if not. The
    // variable is removed afterwards so that later tests in the parent process don't start under
    // this mode.
    EXPECT_EXIT(
        {
            MarivoltCardView card;
            std::exit(card.makeCardView(CardImage(), false).parallax ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv(MarivoltPerformanceIsolation::modeEnvironmentKey);
}

TEST(MarivoltCardViewInputsDeathTest, WithViewChangeTracingOnEachEvaluationNamesTheCardAndWhatChanged) {
    // The switch is read once per process: a fresh one shows the trace (standard output sent to
    // the standard error the check reads).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv(MarivoltPerformanceIsolation::viewChangesDiagnosticsEnvironmentKey, "1", 1);
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            MarivoltThumbnailStore store;
            auto root = [&store](std::string title) {
                // The id is the same for both roots and only the title differs. The first
                // evaluation is therefore traced as a new view (@self, @identity) and the second
                // as changed input alone (@self), which is what the pattern below expects in that
                // order.
                MarivoltCardView card;
                card.title = std::move(title);
                card.marivoltId = "ocean-bands";
                return AnyView(card).frame(120, 75).environment<MarivoltThumbnailStoreKey>(&store);
            };
            Shown shown(root("Ocean Bands"), {120, 75});
            shown.show(root("Ocean Bands, renamed"));
            std::fflush(stdout);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[ViewChangesDiagnostics\\] MarivoltCardView marivoltId=ocean-bands\n"
        "MarivoltCardView marivoltId=ocean-bands: @self, @identity changed\\.\n"
        "(.|\n)*\\[ViewChangesDiagnostics\\] MarivoltCardView marivoltId=ocean-bands\n"
        "MarivoltCardView marivoltId=ocean-bands: @self changed\\.");
    ::unsetenv(MarivoltPerformanceIsolation::viewChangesDiagnosticsEnvironmentKey);
}

} // namespace
