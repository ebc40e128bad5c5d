// The browse screen in a real offscreen window over the real data source and catalog services on
// the local cloud engine seeded with the build's default catalog: what each way of opening it
// shows (its window title, the cards' titles, the toolbar), an unknown category and section
// queries with unknown or no identifiers among them.

#include "Marivolt/BrowseScreen/BrowseView.hpp"
#include "Marivolt/BrowseScreen/tests/BrowseDataSourceFixture.hpp"
#include "Marivolt/BrowseScreen/tests/BrowseScreenWindow.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <filesystem>

using namespace marivolt;
using namespace marivolt::test;
namespace cloud = platform::cloud;
namespace declarative = platform::declarative;
namespace fd = platform::foundation;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

const DefaultCatalogDescription& description() {
    // Read once and kept until the process ends, so callers may hold pointers and references into
    // it.
    static const auto read = DefaultCatalogDescription::read(
        fs::path(MARIVOLT_SOURCE_DIR) / "MarivoltKit/DefaultCatalog/DefaultCatalog.json");
    return read;
}

// The titles of the seed's wallpapers in `category` (every one when empty), newest first.
Strings seedTitles(const std::string& category = {}) {
    std::vector<const DefaultCatalogDescription::Wallpaper*> kept;
    for (const auto& w : description().wallpapers)
        if (category.empty() || w.category == category)
            kept.push_back(&w);
    // Comparing b with a puts the newest first, and the stable sort leaves wallpapers with equal
    // dates in the order of the description.
    std::stable_sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return b->created < a->created; });
    Strings titles;
    for (auto* w : kept)
        titles.push_back(w->title);
    return titles;
}

// The store is opened once for the suite and shared by its tests, while the services, source,
// router and window are made afresh for each test. A test must therefore leave the store's content
// as it found it.
class BrowseViewCatalogTest : public BrowseDataSourceTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new fd::TemporaryDirectory();
        cloud::ContainerSettings settings;
        // The store lives in a temporary folder of its own, and the seed comes from the build's
        // resources.
        settings.folder = folder_->path() / "store";
        settings.seedFolder = fs::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kSeedFolderName;
        // Waits the engine asks for return at once, so they cost the tests no time.
        settings.sleep = [](double) {};
        container_ =
            new std::shared_ptr<cloud::Container>(cloud::Container::make(description().container, settings));
    }
    static void TearDownTestSuite() {
        // The container goes before the folder, because its store lies inside it.
        delete container_;
        container_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override {
        BrowseDataSourceTest::SetUp();
        UErrorCode status = U_ZERO_ERROR;
        // Set after the base fixture's set-up, so that titles and labels are compared in English
        // whatever the machine's locale.
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        CatalogTrendingService::Environment environment;
        // The clock stands at noon UTC on the last day the seed has statistics for, so what is
        // counted back from now doesn't depend on the day the test runs.
        environment.now = [] { return *fd::Date::fromISO8601(description().statisticsLastDay + "T12:00:00Z"); };
        environment.localeID = "en_US";
        environment.timeZoneID = "UTC";
        services = std::make_shared<BrowseCatalogServices>((*container_)->publicCloudDatabase(), environment);
    }
    void TearDown() override {
        // The window goes first so that the screen starts no more work. A load still running then
        // gets up to ten seconds to finish while the source is alive, and only after that is the
        // source released and the base fixture torn down.
        window.reset();
        platform::core::MainExecutor::shared().runUntil([this] { return !source || !source->isLoading(); }, 10s);
        source.reset();
        BrowseDataSourceTest::TearDown();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale, status);
    }

    // The result holds pointers to members of the fixture, such as the preferences, clock and
    // impression log, so a view made from it must not outlive the test.
    BrowseViewDependencies dependencies() {
        BrowseViewDependencies deps;
        deps.source = {services, &preferences};
        deps.preferences = &preferences;
        deps.router = router;
        BrowserSearchableModifier::Dependencies search;
        search.router = router;
        // Completes at once with an empty list, so no suggestions appear over the screen.
        search.suggestions = [](std::string, int) -> platform::core::Task<Strings> { co_return Strings{}; };
        search.clock = &clock;
        deps.search = search;
        deps.impressions = &impressions;
        // The view builds its own data source, and this callback is how the test gets hold of it.
        // Each view that makes one replaces the source kept here.
        deps.onSourceMade = [this](const std::shared_ptr<BrowseDataSource>& made) { source = made; };
        return deps;
    }


    // Shows the screen and waits until its first page is in (the engine answers on its queue).
    void show(const BrowseView& view) {
        // The new window is built before the assignment destroys the previous one. Its height
        // matters because cardTitles() finds just the cards present in the view tree.
        window = std::make_unique<ScreenWindow>(declarative::AnyView(view), 1200, 2400);
        auto loaded = [this] {
            settle();
            // Not loading isn't enough, as that also holds before the first load starts. There
            // must be items, or the source must have said that no more data exists, which lets an
            // empty result finish the wait too.
            return source && !source->isLoading() && (source->hasMoreData() == false || !source->items().empty());
        };
        ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil(loaded, 20s));
        settle();
    }
    // Queued work can change the views, and updating the views can queue more work, so the two
    // alternate for four rounds. The toolbar's hosting views sit in the title bar and are updated
    // separately from the content.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            window->hosting->updateNow();
            std::vector<declarative::HostingView*> bars;
            collectHosting(*window->window->titlebarView(), bars);
            for (auto* bar : bars)
                bar->updateNow();
        }
    }
    // The titles of the cards the grid shows, in the source's order.
    Strings cardTitles() {
        // The order comes from the source and not from positions on the screen. A record whose
        // title isn't found among the drawn views is left out, so a missing card shows up as a
        // difference in the list.
        Strings titles;
        for (const auto& record : source->items())
            if (labelled(*window->hosting, record.title().value_or("")))
                titles.push_back(record.title().value_or(""));
        return titles;
    }

    static fd::TemporaryDirectory* folder_;
    static std::shared_ptr<cloud::Container>* container_;
    // Initialised when the fixture is constructed, before SetUp() changes the default, so it holds
    // the locale that TearDown() has to restore.
    icu::Locale savedLocale = icu::Locale::getDefault();
    platform::core::ManualClock clock;
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    ImpressionLog impressions;
    std::shared_ptr<BrowseCatalogServices> services;
    std::shared_ptr<BrowseDataSource> source;
    std::unique_ptr<ScreenWindow> window;
};

fd::TemporaryDirectory* BrowseViewCatalogTest::folder_ = nullptr;
std::shared_ptr<cloud::Container>* BrowseViewCatalogTest::container_ = nullptr;

TEST_F(BrowseViewCatalogTest, EachWayOfOpeningTheScreenShowsItsTitleAndTheSeedsWallpapers) {
    struct Case {
        const char* name;
        std::function<BrowseView(BrowseViewDependencies)> make;
        std::string title;
        Strings titles;
    };
    // For the section queries the expected title is the query's own title(), so the test checks
    // that the window uses it and not how it is worded.
    const std::vector<Case> cases{
        {"the browse route with nothing stored",
         [](BrowseViewDependencies d) { return BrowseView(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, d); },
         "Browse All Marivolts", seedTitles()},
        {"a category route whose identifier names no category",
         [](BrowseViewDependencies d) {
             // An empty set of categories is passed here, not an absent one, and it must not
             // narrow the results to nothing.
             return BrowseView(std::nullopt, std::nullopt, BrowseView::Categories{}, BrowseSortOption::mostRecent,
                               false, d);
         },
         "Browse All Marivolts", seedTitles()},
        {"a section query with an unknown identifier keeps the known one",
         [](BrowseViewDependencies d) {
             // Just the gaming wallpapers are expected: neither "nature" nor the capitalised
             // "Landscape" adds any, and neither empties the result.
             return BrowseView(std::nullopt, BrowseSectionQuery({"gaming", "nature", "Landscape"}, {}), std::nullopt,
                               BrowseSortOption::mostRecent, false, d);
         },
         BrowseSectionQuery({"gaming", "nature", "Landscape"}, {}).title(), seedTitles("gaming")},
        {"a section query with nothing takes the browse title",
         [](BrowseViewDependencies d) {
             return BrowseView(std::nullopt, BrowseSectionQuery({}, {}), std::nullopt, BrowseSortOption::mostRecent,
                               false, d);
         },
         "Browse All Marivolts", seedTitles()},
        {"the New shelf's query, newest first",
         [](BrowseViewDependencies d) {
             return BrowseView(std::nullopt, *BrowseSectionQuery::fromRoute("/browse?sort=mostRecent"), std::nullopt,
                               BrowseSortOption::mostRecent, false, d);
         },
         BrowseSectionQuery::fromRoute("/browse?sort=mostRecent")->title(), seedTitles()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.make(dependencies()));
        EXPECT_EQ(window->window->title(), c.title);
        EXPECT_EQ(cardTitles(), c.titles);
        // This holds for the first case too, which passes no sort option at all.
        EXPECT_EQ(source->currentSortOption, BrowseSortOption::mostRecent);
        // The toggle is looked up in the title bar's views, as the toolbar isn't part of the
        // hosted content.
        const auto* toggle = identified(*window->window->titlebarView(), "browse-layout-toggle");
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(platform::ui::accessibilityElement(*toggle)->value, "Offset tiles");
        EXPECT_NE(labelled(*window->window->titlebarView(), "Most Recent"), nullptr) << "the filter button's sort";
    }
}

TEST_F(BrowseViewCatalogTest, ASearchShowsItsResultsUnderItsTitleAndSpacesLeaveThem) {
    // The seed has one wallpaper for this query, and the single card matters for the wait further
    // down.
    show(BrowseView(std::string("aurora"), std::nullopt, std::nullopt, BrowseSortOption::mostRecent, false,
                    dependencies()));
    EXPECT_EQ(window->window->title(), "Results for \"aurora\"");
    EXPECT_EQ(cardTitles(), (Strings{"Aurora Drift"}));

    // A search of spaces on the screen leaves the results: the whole catalog under the browse title.
    source->search("   ");
    // Right after the call the old result may still be there, not loading and with its one card.
    // Asking for more than one item keeps the wait from ending on it.
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil(
        [this] {
            settle();
            return !source->isLoading() && !source->items().empty() && source->items().size() > 1;
        },
        20s));
    // A last round lets the window title and the cards catch up with the loaded page before they
    // are read.
    settle();
    EXPECT_EQ(window->window->title(), "Browse All Marivolts");
    EXPECT_EQ(cardTitles(), seedTitles());
}

} // namespace
