// The browse screen in a real offscreen window over the real data source and a held catalog of
// the test's own (its calls counted, answered at once or held until the test releases them): the
// title and toolbar, filter and sort changes from clicks in the popover (stored or not, one load
// each), searches, the loading and error overlays, the layout toggle, card taps and impressions.

#include "Marivolt/BrowseScreen/BrowseView.hpp"
#include "Marivolt/BrowseScreen/tests/BrowseDataSourceFixture.hpp"
#include "Marivolt/BrowseScreen/tests/BrowseScreenWindow.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltUI/Promotion/CardPromotionTrackingNSView.hpp"
#include "Platform/ui/Window.hpp"

#include <unicode/locid.h>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::ui::Event;

namespace {

// Record i has the id "w" plus i and the title "Wallpaper " plus i. The impression test depends on
// this, as it reads a card's expected position from its id.
std::vector<MarivoltRecord> catalogOf(int count) {
    std::vector<MarivoltRecord> records;
    for (int i = 0; i < count; ++i) {
        WallpaperFields fields;
        fields.title = "Wallpaper " + std::to_string(i);
        records.push_back(wallpaper("w" + std::to_string(i), fields));
    }
    return records;
}

// Depth first: the view itself, then its subviews in order, so the first match in the tree is
// returned, or null when there is none.
CardPromotionTrackingNSView* findTrackingView(platform::ui::View& view) {
    if (auto* found = dynamic_cast<CardPromotionTrackingNSView*>(&view))
        return found;
    for (const auto& child : view.subviews())
        if (auto* found = findTrackingView(*child))
            return found;
    return nullptr;
}

// A test calls show() to build a screen from dependencies(), which also records the data source
// and search modifier that the screen makes. It then acts through events or the modifier and calls
// settle() or pass() before checking. Loads go to the catalog, whose calls a test can hold and
// release by index, counted from 0.
class BrowseViewTest : public BrowseDataSourceTest {
protected:
    void SetUp() override {
        BrowseDataSourceTest::SetUp();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // One page: nothing more to load unless a test adds records.
        catalog->catalog = catalogOf(50);
        // Calls are answered at once by default. A test that needs to see a load in progress sets
        // this to true before show().
        catalog->hold = false;
    }
    void TearDown() override {
        // Every held call answered while what the loads reach (the preferences) still lives.
        catalog->hold = false;
        // The size is read again on each turn, so calls that appear while earlier ones are
        // released are covered as well. Calls without a gate are skipped.
        for (std::size_t i = 0; i < catalog->calls.size(); ++i)
            if (catalog->calls[i]->gate)
                catalog->release(i);
        // The screen goes before the base fixture's teardown, because it holds plain pointers to
        // the preferences, the clock and the impression log.
        window.reset();
        BrowseDataSourceTest::TearDown();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale, status);
    }

    // Called afresh for each screen. The catalog and router are handed over as shared pointers,
    // but preferences, clock and impressions as plain pointers to fixture members, so a screen
    // must not outlive the fixture.
    BrowseViewDependencies dependencies() {
        BrowseViewDependencies deps;
        deps.source = {catalog, &preferences};
        deps.preferences = &preferences;
        deps.router = router;
        BrowserSearchableModifier::Dependencies search;
        search.router = router;
        // Answers with no suggestions for whatever text, so searches in these tests come from what
        // is submitted.
        search.suggestions = [](std::string, int) -> platform::core::Task<std::vector<std::string>> {
            co_return std::vector<std::string>{};
        };
        // A manual clock: for the search modifier, time moves when a test calls pass(), not with
        // real time.
        search.clock = &clock;
        deps.search = search;
        deps.impressions = &impressions;
        // The callbacks keep the latest objects the screen made, and a second show() replaces
        // them. These are owning pointers, so a test about lifetimes has to reset them itself.
        deps.onSourceMade = [this](const std::shared_ptr<BrowseDataSource>& made) { source = made; };
        deps.onSearchModifierMade = [this](const std::shared_ptr<BrowserSearchableModifier>& made) {
            modifier = made;
        };
        return deps;
    }

    // Shows a screen made by `make` (given the test's dependencies) in a window with a title area.
    void show(std::function<BrowseView(BrowseViewDependencies)> make) {
        // Assigning the new window alone would build the second screen while the first still
        // lived, and both could then load and log at once. Resetting first keeps them apart.
        window.reset();
        window = std::make_unique<ScreenWindow>(AnyView(make(dependencies())), 1000, 700);
        settle();
    }
    // Runs what is queued and updates every hosting view of the screen: the content, the
    // toolbar's in the title area and an open popover's.
    void settle() {
        // Queued work can change views, and updating views can queue more work, so one round is
        // not enough. The rounds are a fixed six, which also ends the loop if something keeps
        // queuing.
        for (int i = 0; i < 6; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            window->hosting->updateNow();
            // Gathered again in every round, since a click may have opened or closed the popover
            // or replaced toolbar views in the round before.
            std::vector<declarative::HostingView*> others;
            collectHosting(titleArea(), others);
            for (auto* panel : shownPanels(window->window.get()))
                if (panel->contentView())
                    collectHosting(*panel->contentView(), others);
            for (auto* hosting : others)
                hosting->updateNow();
        }
    }
    // Moves time in steps of 20 ms and settles after each, so timers and animations see
    // intermediate moments instead of one jump. A span that is no multiple of 20 is rounded up: 50
    // ms takes three steps, which makes 60.
    void pass(std::chrono::milliseconds by) {
        for (auto step = 0ms; step < by; step += 20ms) {
            clock.advance(20ms);
            settle();
        }
    }
    // Waits until the grid asked for a later page (else asks for one as the grid does), until
    // `count` calls were made.
    void requestNextPage(std::size_t count) {
        // The count is the total since the test began, so 2 means the first page and one more.
        // Settling first gives the grid its chance to ask; asking again without the check below
        // could add a second request.
        settle();
        if (catalog->calls.size() < count)
            platform::core::spawnOnMain(
                [s = source]() -> platform::core::Task<void> { co_await s->loadMore(); });
        // A failed ASSERT leaves this helper but not the test that called it, so the caller still
        // runs its next lines.
        ASSERT_TRUE(catalog->awaitCalls(count));
        settle();
    }
    // Counts ordinary page loads. Requests of another kind, such as "trending", are left out, so
    // those tests look at kinds() or at the size of calls.
    std::size_t pageCalls() const {
        std::size_t count = 0;
        for (const auto& kind : catalog->kinds())
            count += kind == "page";
        return count;
    }
    // The ids, shelves and positions of the impressions logged since the last flush, flushed.
    std::vector<std::tuple<std::string, std::string, std::int64_t>> flushedImpressions() {
        // The number of events before the flush tells whether the flush sent one. Without this
        // comparison an empty flush would return the previous batch again.
        const auto before = analytics->named("wallpapers_shown").size();
        impressions.flush();
        const auto events = analytics->named("wallpapers_shown");
        std::vector<std::tuple<std::string, std::string, std::int64_t>> seen;
        if (events.size() == before)
            return seen;
        // Ids, shelves and positions are parallel lists in one event: entry i of each belongs to
        // the same card. Only the last event is read, so a flush is expected to send its batch as
        // one.
        const auto& properties = events.back();
        for (std::size_t i = 0; i < properties["wallpaper_ids"].size(); ++i)
            seen.emplace_back(properties["wallpaper_ids"][i].get<std::string>(),
                              properties["shelves"][i].get<std::string>(),
                              properties["positions"][i].get<std::int64_t>());
        return seen;
    }
    // A mouse wheel over the middle of the grid, `points` down (up when negative).
    void scrollGrid(double points) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::scrollWheel;
        e.locationInWindow = {2, 400};
        // Positive points scroll down, which is a negative delta: 400 points become -10, and -600
        // become 15.
        e.scrollingDeltaY = -points / 40;
        window->window->sendEvent(e);
        settle();
    }
    platform::ui::View& titleArea() { return *window->window->titlebarView(); }
    // Searches the content's hosting view alone, not the toolbar or an open popover, and gives
    // null when nothing has the identifier.
    const platform::ui::View* inContent(const std::string& identifier) {
        return identified(*window->hosting, identifier);
    }
    std::string filterButtonLabel() {
        const auto* button = identified(titleArea(), "browse-filter-button");
        // ASSERT cannot be used in a function that returns a value, so a missing button is
        // recorded as a failure and an empty label returned.
        EXPECT_NE(button, nullptr);
        return button ? platform::ui::accessibilityElement(*button)->label : "";
    }
    // The popover's panel, opened by a click on the filter button when it is not open yet.
    platform::ui::View& popover() {
        auto panels = shownPanels(window->window.get());
        // Clicks only when no panel is shown, because the button is a toggle: a click with the
        // popover open would close it.
        if (panels.empty()) {
            clickFilterButton();
            settle();
            panels = shownPanels(window->window.get());
        }
        if (panels.size() != 1u) {
            ADD_FAILURE() << "one popover panel expected, " << panels.size() << " shown";
            // A reference has to be returned even after the failure, so the content view stands
            // in, and the caller's own lookup then goes on from there.
            return *window->hosting;
        }
        return *panels.front()->contentView();
    }
    void clickFilterButton() { clickToolbar("browse-filter-button"); }
    void clickToolbar(const std::string& identifier) {
        const auto* button = identified(titleArea(), identifier);
        ASSERT_NE(button, nullptr) << identifier;
        clickByHitTest(*button);
        settle();
    }
    void clickInPopover(const std::string& label) {
        // popover() opens the panel when needed, so several calls in a row work on the same open
        // popover. The chip is looked up anew each time, as a click may have rebuilt the views.
        const auto* chip = labelled(popover(), label);
        ASSERT_NE(chip, nullptr) << label;
        clickView(*chip);
        settle();
    }


    icu::Locale savedLocale = icu::Locale::getDefault();
    platform::core::ManualClock clock;
    // Built from the clock, so it must be declared after it. Destruction runs in reverse and ends
    // the scope while the clock still exists.
    platform::core::ScopedDefaultClock scopedClock{clock};
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    ImpressionLog impressions;
    std::shared_ptr<BrowseDataSource> source;
    std::shared_ptr<BrowserSearchableModifier> modifier;
    // Declared last and so destroyed first, before the router, clock and impression log that the
    // screen uses.
    std::unique_ptr<ScreenWindow> window;
};

TEST_F(BrowseViewTest, TheBrowseRouteWithNothingStoredOpensOnAllMarivoltsNewestFirstInOffsetTiles) {
    // The five empty arguments are search, section, categories, sort and whether to persist, as in
    // browseViewSetup. With none given the screen reads and stores its filters.
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    EXPECT_EQ(window->window->title(), "Browse All Marivolts");
    EXPECT_EQ(filterButtonLabel(), "Most Recent, All Marivolts");
    const auto* toggle = identified(titleArea(), "browse-layout-toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(platform::ui::accessibilityElement(*toggle)->value, "Offset tiles");
    EXPECT_EQ(platform::ui::accessibilityElement(*toggle)->help, "Offset tiles — switch to straight tiles");
    EXPECT_EQ(pageCalls(), 1u);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->items().size(), 50u);
    EXPECT_NE(labelled(*window->hosting, "Wallpaper 0"), nullptr) << "the first card shows its title";
}

TEST_F(BrowseViewTest, FilterChangesOnTheBrowseRouteAreStoredAndEachReloadsOnce) {
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    ASSERT_EQ(pageCalls(), 1u);
    // The first click also opens the popover. One load from opening the screen and one for each of
    // the three chips make the four counted below.
    clickInPopover("Anime");
    clickInPopover("Gaming");
    clickInPopover("4K");
    EXPECT_EQ(window->window->title(), "Browse 2 Categories and 4K");
    EXPECT_EQ(pageCalls(), 4u) << "one load for each change, no debounce";
    const auto& last = catalog->calls.back()->request;
    EXPECT_EQ(last.categories,
              (std::unordered_set<MarivoltCategory>{MarivoltCategory::anime, MarivoltCategory::gaming}));
    EXPECT_EQ(last.resolutions, std::unordered_set<MarivoltResolution>{MarivoltResolution::fourK});
    EXPECT_EQ(preferences.browseSelectedCategories().get(),
              (BrowseDataSource::Categories{MarivoltCategory::anime, MarivoltCategory::gaming}));
    EXPECT_EQ(preferences.browseSelectedResolutions().get(),
              BrowseDataSource::Resolutions{MarivoltResolution::fourK});

    clickInPopover("Trending");
    EXPECT_EQ(pageCalls(), 4u) << "the trending order pages an identifier list";
    EXPECT_EQ(catalog->kinds().back(), "trending");
    EXPECT_EQ(preferences.browseSortOption().get(), BrowseSortOption::popularThisWeek);
    EXPECT_EQ(filterButtonLabel(), "Trending, 2 Categories and 4K");

    // Closing the popover (the button again) and opening it load nothing.
    const auto calls = catalog->calls.size();
    // The popover is still open from the chip clicks, so this click closes it, and popover() then
    // opens it again.
    clickFilterButton();
    EXPECT_TRUE(shownPanels(window->window.get()).empty());
    popover();
    EXPECT_EQ(catalog->calls.size(), calls);

    // A new browse screen starts from what was stored.
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    EXPECT_EQ(window->window->title(), "Browse 2 Categories and 4K");
    // The "Trending" chip stands for popularThisWeek, which the new screen takes from the
    // preferences because it was given no sort.
    EXPECT_EQ(source->currentSortOption, BrowseSortOption::popularThisWeek);
}

TEST_F(BrowseViewTest, TheNewestRouteKeepsItsChangesToItself) {
    show([](BrowseViewDependencies d) {
        // An explicit sort and false for persisting: the filters start empty, and changes reach
        // the data source but not the preferences.
        return BrowseView({}, {}, {}, BrowseSortOption::mostRecent, false, std::move(d));
    });
    clickInPopover("Anime");
    clickInPopover("Gaming");
    clickInPopover("4K");
    EXPECT_EQ(window->window->title(), "Browse 2 Categories and 4K");
    EXPECT_EQ(pageCalls(), 4u);
    EXPECT_TRUE(preferences.browseSelectedCategories().get().empty());
    EXPECT_TRUE(preferences.browseSelectedResolutions().get().empty());

    // A screen that does read the stored filters opens unfiltered, which confirms from the other
    // side that nothing was written.
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    EXPECT_EQ(window->window->title(), "Browse All Marivolts");
}

TEST_F(BrowseViewTest, SearchesChangeTheSameScreenAndSpacesLeaveTheResults) {
    show([](BrowseViewDependencies d) {
        return BrowseView(std::string("wallpaper 1"), {}, {}, BrowseSortOption::mostRecent, false,
                          std::move(d));
    });
    EXPECT_EQ(window->window->title(), "Results for \"wallpaper 1\"");
    // Holds the first data source, so a second one could not reuse its address. A new screen would
    // have replaced `source` through the callback, and the comparison below would then fail.
    const auto first = source;
    ASSERT_TRUE(modifier);
    modifier->submitFromField("wallpaper 2");
    settle();
    EXPECT_EQ(source, first) << "no new screen for a search";
    EXPECT_EQ(window->window->title(), "Results for \"wallpaper 2\"");
    // Blank text ends the search instead of searching for spaces: the query becomes empty, the
    // title falls back to the filters and the 50 records return.
    modifier->submitFromField("   ");
    settle();
    EXPECT_EQ(source->searchQuery(), std::nullopt);
    EXPECT_EQ(window->window->title(), "Browse All Marivolts");
    EXPECT_EQ(source->items().size(), 50u);
    EXPECT_TRUE(router->browserRoute.get().empty()) << "the screen's own action, no search route";
}

TEST_F(BrowseViewTest, TheDataSourceAndTheSearchModifierGoWithTheScreensWindow) {
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    ASSERT_TRUE(source && modifier);
    modifier->submitFromField("wallpaper 2");
    settle();
    ASSERT_EQ(source->searchQuery(), "wallpaper 2") << "the modifier's search reaches the screen's source";
    // Weak pointers, so that the test can see the objects go without keeping them alive itself.
    const std::weak_ptr<BrowseDataSource> weakSource = source;
    const std::weak_ptr<BrowserSearchableModifier> weakModifier = modifier;
    const auto routerUses = router.use_count();
    window.reset();
    // These are the test's own references from the callbacks. Unless they are dropped, neither
    // weak pointer could expire.
    source.reset();
    modifier.reset();
    // Tasks still queued may hold the last references, so they run before the check.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(weakSource.expired()) << "nothing the screen made keeps its data source";
    EXPECT_TRUE(weakModifier.expired()) << "nothing the screen made keeps its search modifier";
    // The count before included the test's own reference. Asking for fewer instead of an exact
    // number leaves open how many copies the screen keeps.
    EXPECT_LT(router.use_count(), routerUses) << "the screen's copies of the router went with it";
}

TEST_F(BrowseViewTest, AFailingNextPageKeepsTheRecordsUnderABannerThatRetries) {
    // Pages hold 60 records, so 130 give pages of 60, 60 and 10. A second page therefore exists to
    // fail, and the list is not finished after it.
    catalog->catalog = catalogOf(130);
    catalog->hold = true;
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    ASSERT_TRUE(catalog->awaitCalls(1));
    catalog->release(0);
    settle();
    ASSERT_EQ(source->items().size(), 60u);
    requestNextPage(2);
    // Set while call 1 is held, so the failure meets the second page and not the first, which has
    // already been answered.
    catalog->failNext = std::make_exception_ptr(std::runtime_error("offline"));
    catalog->release(1);
    settle();
    EXPECT_EQ(source->items().size(), 60u);
    EXPECT_NE(labelled(*window->hosting, "Couldn’t load more marivolts."), nullptr);
    const auto* retry = inContent("browse-load-more-retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(platform::ui::accessibilityElement(*retry)->label, "Try Again");
    // The pointer comes over the banner (over the cards) and clicks: the banner takes it.
    const auto at = retry->convertRectToWindow(retry->bounds());
    Event move;
    move.type = Event::Type::mouseMoved;
    move.locationInWindow = {at.midX(), at.midY()};
    window->window->sendEvent(move);
    pass(100ms);
    clickView(*retry);
    pass(100ms);
    EXPECT_TRUE(router->browserRoute.get().empty()) << "no card opened beneath the banner";
    ASSERT_TRUE(catalog->awaitCalls(3));
    // Call 0 was the first page, call 1 the failure and call 2 the retry. Its cursor still points
    // at offset 60, so the failure skipped no records, and 60 more make 120.
    EXPECT_EQ(offsetOf(catalog->calls[2]->request.cursor), 60u) << "the failed page again";
    catalog->release(2);
    settle();
    EXPECT_EQ(source->items().size(), 120u);
    EXPECT_EQ(labelled(*window->hosting, "Couldn’t load more marivolts."), nullptr);
}

TEST_F(BrowseViewTest, AFailingFirstPageShowsTheErrorStateWhoseActionRetries) {
    // Set before the screen exists, and the catalog holds nothing here, so the very first load
    // fails at once. The failure is used up by it, which lets the retry bring the 50 records.
    catalog->failNext = std::make_exception_ptr(std::runtime_error("offline"));
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    pass(100ms);
    EXPECT_NE(labelled(*window->hosting, "Couldn’t Load Marivolts"), nullptr);
    const auto* action = labelled(*window->hosting, "Try Again");
    ASSERT_NE(action, nullptr);
    clickView(*action);
    settle();
    EXPECT_EQ(source->items().size(), 50u);
    EXPECT_EQ(labelled(*window->hosting, "Couldn’t Load Marivolts"), nullptr);
}

TEST_F(BrowseViewTest, TheFirstPageLoadsUnderTheLargeIndicatorAndLaterPagesUnderTheSmallOne) {
    catalog->catalog = catalogOf(130);
    catalog->hold = true;
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    ASSERT_TRUE(catalog->awaitCalls(1));
    settle();
    // The first call is still held here, so the screen is seen in the middle of its load. The same
    // goes for the small indicator after requestNextPage(2), until call 1 is released.
    EXPECT_NE(inContent("browse-loading-large"), nullptr);
    EXPECT_EQ(inContent("browse-loading-more"), nullptr);
    catalog->release(0);
    settle();
    EXPECT_EQ(inContent("browse-loading-large"), nullptr);

    requestNextPage(2);
    settle();
    EXPECT_EQ(inContent("browse-loading-large"), nullptr);
    EXPECT_NE(inContent("browse-loading-more"), nullptr);
    EXPECT_NE(labelled(*window->hosting, "Wallpaper 0"), nullptr) << "the cards stay";
    catalog->release(1);
    settle();
    EXPECT_EQ(source->items().size(), 120u);
}

TEST_F(BrowseViewTest, TheLayoutToggleSwitchesTilesWithoutLoading) {
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    const auto calls = catalog->calls.size();
    // Looks the toggle up on each call, so the value is that of the current view and not of one
    // replaced by the switch.
    auto value = [&] {
        return platform::ui::accessibilityElement(*identified(titleArea(), "browse-layout-toggle"))->value;
    };
    clickToolbar("browse-layout-toggle");
    // Lets time pass so that the switch between layouts can run before the value is read and the
    // toggle is clicked again.
    pass(400ms);
    EXPECT_EQ(value(), "Straight tiles");
    clickToolbar("browse-layout-toggle");
    pass(400ms);
    EXPECT_EQ(value(), "Offset tiles");
    EXPECT_EQ(catalog->calls.size(), calls);
}

TEST_F(BrowseViewTest, ImpressionsAreLoggedOncePerShownCardWithTheShelfAndPosition) {
    auto flushed = [&] { return flushedImpressions(); };
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    pass(100ms);
    // Evaluating and scrolling again logs nothing twice.
    window->hosting->updateNow();
    pass(100ms);
    const auto browse = flushed();
    ASSERT_FALSE(browse.empty());
    EXPECT_LT(browse.size(), 50u) << "only the cards on screen";
    std::set<std::string> ids;
    for (const auto& [id, shelf, position] : browse) {
        // insert reports false for an id that is already in the set, so a card logged twice in the
        // batch fails here.
        EXPECT_TRUE(ids.insert(id).second) << "once: " << id;
        EXPECT_EQ(shelf, "browse");
        // The id without its "w" is the index catalogOf gave the record: "w12" must be logged at
        // position 12.
        EXPECT_EQ(position, std::stoll(id.substr(1))) << "its index among the records";
    }
    EXPECT_TRUE(ids.contains("w0"));

    // On a screen opened with a search the shelf is "search", the position the index among the
    // results. (The browse screen goes first: its last layout may still log.)
    window.reset();
    // Empties what the browse screen still had pending, so the next batch holds the search
    // screen's impressions alone.
    impressions.flush();
    show([](BrowseViewDependencies d) {
        return BrowseView(std::string("wallpaper 4"), {}, {}, BrowseSortOption::mostRecent, false,
                          std::move(d));
    });
    pass(100ms);
    const auto results = namesOf(source->items());
    ASSERT_FALSE(results.empty());
    const auto search = flushed();
    ASSERT_FALSE(search.empty());
    for (const auto& [id, shelf, position] : search) {
        EXPECT_EQ(shelf, "search") << id;
        // Checked before the cast, because a negative position would become a huge index. One past
        // the end makes at() throw, which fails the test.
        ASSERT_GE(position, 0) << id;
        EXPECT_EQ(results.at(std::size_t(position)), id);
    }
}

TEST_F(BrowseViewTest, TheChunksLogTheImpressionsAReaderBehindEachCardLoggedAndPlaceFewerNodesAScroll) {
    // Each batch flushed after a settled step: the opening screen, scrolls down and back up, a
    // flush at rest (a card still in view is logged again only when the grid moves), and a
    // scroll after it. The grid's chunks reading which cards show must log what the cards' own readers did,
    // batch by batch and in the same order, while placing fewer nodes as the grid moves.
    struct Run {
        std::vector<std::vector<std::tuple<std::string, std::string, std::int64_t>>> batches;
        std::uint64_t scrollPlacements = 0;
    };
    // Runs the same script on a new screen in either mode. The environment variable is set before
    // the screen is made, and the old window is gone and its impressions flushed, so neither run
    // carries anything into the other.
    auto run = [&](bool perCard) {
        if (perCard)
            setenv("MARIVOLT_IMPRESSIONS_READ_PER_CARD", "1", 1);
        else
            unsetenv("MARIVOLT_IMPRESSIONS_READ_PER_CARD");
        Run result;
        window.reset();
        impressions.flush();
        show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
        pass(100ms);
        result.batches.push_back(flushedImpressions());
        // Batch 0 is the opening screen, and these six steps give batches 1 to 6. The 0.0 is the
        // flush at rest, batch 5, and the last 200 is batch 6, which is why those two are checked
        // by index below.
        for (double points : {400.0, 400.0, 120.0, -600.0, 0.0, 200.0}) {
            // The graph's counter keeps running, so each step adds the difference. Placements from
            // opening the screen are left out of the sum.
            const auto placedBefore = window->hosting->graph().statistics().placements;
            if (points != 0)
                scrollGrid(points);
            // Settled before the flush: the scroll's movement and what the cards lay out again
            // by themselves as their pictures come (which placed a card's own reader again).
            pass(500ms);
            result.scrollPlacements += window->hosting->graph().statistics().placements - placedBefore;
            result.batches.push_back(flushedImpressions());
        }
        // The variable belongs to the process and would otherwise stay set for the tests that
        // follow.
        unsetenv("MARIVOLT_IMPRESSIONS_READ_PER_CARD");
        return result;
    };
    const auto perCard = run(true);
    const auto perChunk = run(false);
    ASSERT_EQ(perChunk.batches.size(), perCard.batches.size());
    for (std::size_t i = 0; i < perCard.batches.size(); ++i)
        EXPECT_EQ(perChunk.batches[i], perCard.batches[i]) << "batch " << i;
    std::set<std::string> seen;
    for (const auto& batch : perCard.batches)
        for (const auto& [id, shelf, position] : batch)
            seen.insert(id);
    // Ids from all batches of the per-card run are merged. More of them than in batch 0 shows that
    // the scrolling really moved the grid; otherwise equal batches would prove little.
    EXPECT_GT(seen.size(), perCard.batches.front().size()) << "the scrolls bring other cards into view";
    EXPECT_TRUE(perCard.batches[5].empty()) << "nothing moved after the flush at rest";
    EXPECT_FALSE(perCard.batches[6].empty()) << "a scroll logs the cards in view again";
    EXPECT_LT(perChunk.scrollPlacements, perCard.scrollPlacements);
}

TEST_F(BrowseViewTest, TheFilterButtonShowsTheSortTheSummaryAndADotPerColour) {
    // Stored before show(), since the screen reads its filters when it is made.
    preferences.browseSelectedColors().set({FilterColor::red, FilterColor::blue});
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    pass(300ms);
    EXPECT_EQ(filterButtonLabel(), "Most Recent, 2 Colors, ");
    // identified() returns a pointer to const, while the renderer is given a non-const view here,
    // hence the cast.
    auto* button = const_cast<platform::ui::View*>(identified(titleArea(), "browse-filter-button"));
    ASSERT_NE(button, nullptr);
    expectMatchesGolden(platform::ui::Renderer::renderToImage(*button, kScale), "filter-button-two-colours");
}

TEST_F(BrowseViewTest, ATappedCardOpensTheDetailPagerOverTheShownRecords) {
    show([](BrowseViewDependencies d) { return BrowseView({}, {}, {}, {}, {}, std::move(d)); });
    pass(200ms);
    auto* tracking = findTrackingView(*window->hosting);
    ASSERT_NE(tracking, nullptr);
    ASSERT_GT(tracking->inputs().frames.size(), 5u);
    // Copies of the id and frame, because the tracking view's inputs can be replaced once the
    // pointer moves. The size check above makes index 5 valid.
    const auto [id, frame] = tracking->inputs().frames.at(5);
    const auto card = tracking->convertRectToWindow(frame);
    // The pointer comes over the card, which lifts; then a click on it.
    Event e;
    e.type = Event::Type::mouseMoved;
    e.locationInWindow = {card.midX(), card.midY()};
    window->window->sendEvent(e);
    settle();
    // The card must already be the active one under the pointer before the click, so a failure
    // further down concerns the click and not the hover.
    ASSERT_EQ(tracking->inputs().activeID, id);
    pass(300ms);
    // The event keeps its location at the card's middle, so press and release fall on the same
    // point. The settling between them lets the screen react to the press first.
    for (auto type : {Event::Type::leftMouseDown, Event::Type::leftMouseUp}) {
        e.type = type;
        e.clickCount = 1;
        window->window->sendEvent(e);
        settle();
    }
    const auto path = router->browserRoute.get();
    ASSERT_EQ(path.size(), 1u);
    // get gives null when the route holds another type, so the check below also tells that a
    // detail sequence was pushed.
    const auto* sequence = path.front().get<MarivoltDetailSequence>();
    ASSERT_NE(sequence, nullptr);
    // The pager receives the whole loaded list in its order, not just the tapped record, and the
    // selected id marks where it opens.
    EXPECT_EQ(namesOf(sequence->marivolts()), namesOf(source->items()));
    EXPECT_EQ(CardPromotionID(sequence->selectedMarivoltID()), id);
    EXPECT_EQ(pageCalls(), 1u) << "a tap loads nothing";
}

} // namespace
