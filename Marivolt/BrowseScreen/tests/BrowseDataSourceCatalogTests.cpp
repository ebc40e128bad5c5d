// The browse data source over the real catalog services: the local cloud engine seeded with the
// build's default catalog (and a few wallpapers of the test's own, older than the seed), and a
// marivolt-cloudd of the build on loopback whose failure and return the source rides out.

#include "Marivolt/BrowseScreen/tests/BrowseDataSourceFixture.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"

#include <algorithm>
#include <filesystem>
#include <random>

using namespace marivolt;
using namespace marivolt::test;
namespace cloud = platform::cloud;
namespace fd = platform::foundation;
namespace fs = std::filesystem;

namespace {

// The JSON is read on the first call and kept for the rest of the process, so pointers into its
// wallpapers, such as those newestFirst() sorts, stay valid.
const DefaultCatalogDescription& description() {
    static const auto read = DefaultCatalogDescription::read(
        fs::path(MARIVOLT_SOURCE_DIR) / "MarivoltKit/DefaultCatalog/DefaultCatalog.json");
    return read;
}

// The seed comes from the build tree while description() reads the source tree, so the expected
// lists match the store only when both stem from the same catalog.
fs::path seedFolder() {
    return fs::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kSeedFolderName;
}

// The seed's wallpapers that pass `keep`, newest first.
std::vector<std::string>
newestFirst(const std::function<bool(const DefaultCatalogDescription::Wallpaper&)>& keep) {
    std::vector<const DefaultCatalogDescription::Wallpaper*> kept;
    for (const auto& w : description().wallpapers)
        if (keep(w))
            kept.push_back(&w);
    // The swapped operands sort descending, and the stable sort leaves wallpapers of the same
    // instant in the order of the JSON file, so an expected list is settled even with ties.
    std::stable_sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return b->created < a->created; });
    std::vector<std::string> ids;
    for (auto* w : kept)
        ids.push_back(w->id);
    return ids;
}

// The comparison is case sensitive, so the tests pass the prefix in lower case even where the
// query is not: "fract" for a search of "Fract".
bool hasKeywordStarting(const DefaultCatalogDescription::Wallpaper& w, const std::string& prefix) {
    return std::any_of(w.keywords.begin(), w.keywords.end(),
                       [&](const std::string& k) { return k.starts_with(prefix); });
}

// The real services, recording what each page and trending call was asked.
class RecordingServices : public BrowseCatalogServices {
public:
    using BrowseCatalogServices::BrowseCatalogServices;
    platform::core::Task<BrowsePage> fetchPage(BrowsePageRequest request,
                                               CatalogService::SceneRuntimes runtimes) override {
        // Copied before the request is moved into the base call; the entry is there even when the
        // page then fails.
        pages.push_back(request);
        co_return co_await BrowseCatalogServices::fetchPage(std::move(request), std::move(runtimes));
    }
    platform::core::Task<std::vector<std::string>>
    trendingIDs(std::optional<std::string> current, std::optional<std::string> comparison) override {
        periods.emplace_back(current, comparison);
        co_return co_await BrowseCatalogServices::trendingIDs(std::move(current), std::move(comparison));
    }
    std::vector<BrowsePageRequest> pages;
    // The current period comes first and the comparison second; two empty values mean that the
    // source named no period.
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> periods;
};

// The seeded store, made once for the suite (loading copies the media once).
class BrowseCatalogTest : public BrowseDataSourceTest {
protected:
    // The container needs the folder and plant() needs the container, so the order is fixed. The
    // tests share this store and only read it, which is why one copy is enough.
    static void SetUpTestSuite() {
        folder_ = new fd::TemporaryDirectory();
        cloud::ContainerSettings settings;
        settings.folder = folder_->path() / "store";
        settings.seedFolder = seedFolder();
        // A wait asked for through this setting returns at once and does not slow the suite.
        settings.sleep = [](double) {};
        // The test's own wallpapers are saved a month before the seed's oldest.
        settings.now = [] { return *fd::Date::fromISO8601("2026-10-01T12:00:00Z"); };
        // Held through a raw pointer so that TearDownTestSuite() decides when this reference goes,
        // not the destruction of statics at exit.
        container_ =
            new std::shared_ptr<cloud::Container>(cloud::Container::make(description().container, settings));
        plant();
    }
    // The container goes first because its store lies inside the folder, which removes itself when
    // deleted.
    static void TearDownTestSuite() {
        delete container_;
        container_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }
    // Usable from the moment SetUpTestSuite() has made the container until TearDownTestSuite()
    // sets the pointer to null.
    static cloud::Database& database() { return (*container_)->publicCloudDatabase(); }

    static void plant() {
        // The category is set after wallpaper() has taken over the fields, whose own category
        // stays empty in the table below; a missing ratio leaves the record without one.
        auto make = [](const std::string& name, const std::string& category, WallpaperFields fields,
                       std::optional<double> ratio) {
            auto record = wallpaper(name, fields);
            record.setCategoryIdentifier(category);
            record.setAspectRatio(ratio);
            database().modifyRecords({record.record()}, {});
        };
        // Both phrase wallpapers need the keyword "gradient": a search sends its first token alone
        // to the catalog, so without that keyword the page would not hold them and there would be
        // nothing to rank. The category "other" keeps them out of the landscape and anime lists.
        make("plant-phrase", "other", {"Gradient Calm Morning", {}, {}, {"gradient"}}, std::nullopt);
        make("plant-tag", "other", {"Quiet Study", {}, {"Gradient calm"}, {"gradient"}}, std::nullopt);
        // These three surround the ultrawide limit: exactly on it, just below it, and with no
        // ratio at all.
        make("plant-wide", "other", {"Wide", {}, {}, {"ratio"}}, 2.2);
        make("plant-almost", "other", {"Almost Wide", {}, {}, {"ratio"}}, 2.19);
        make("plant-none", "other", {"No Ratio", {}, {}, {"ratio"}}, std::nullopt);
        // Placed in "anime" so that the category filter of the tag blocking test finds it, with
        // the blocked keyword in mixed case.
        make("plant-anime-girl", "anime", {"Portrait", {}, {}, {"Anime Girl", "portrait"}}, std::nullopt);
    }

    void SetUp() override {
        BrowseDataSourceTest::SetUp();
        // The clock stands at noon of the last day with statistics, so periods are counted from
        // the seed's data and not from the day the tests run.
        environment.now = [] {
            return *fd::Date::fromISO8601(description().statisticsLastDay + "T12:00:00Z");
        };
        // Week identifiers depend on locale and time zone. Both are fixed because a test expects
        // the literal "2026-W51" and "2026-W47".
        environment.localeID = "en_GB";
        environment.timeZoneID = "UTC";
        // Made last, once the environment is complete, and anew for each test, so the recorded
        // calls start empty.
        services = std::make_shared<RecordingServices>(database(), environment);
    }

    // Unlike make() of the base fixture, this puts the source over the recording real services
    // instead of the held catalog.
    std::shared_ptr<BrowseDataSource>
    source(std::optional<std::string> query = std::nullopt,
           BrowseSortOption sort = BrowseSortOption::mostRecent,
           std::optional<std::vector<std::string>> keywords = std::nullopt) {
        return BrowseDataSource::make(std::move(query), std::move(keywords), {}, {}, {}, {}, {}, sort,
                                      {services, &preferences});
    }
    // Loads pages until none is left (or `limit` loads) and gives the names shown.
    std::vector<std::string> loadAll(const std::shared_ptr<BrowseDataSource>& s, int limit = 10) {
        // A standing load error ends the loop, as further loads would be refused, and the limit
        // ends it for a source that never runs out. Tests that care about the end therefore check
        // hasMoreData() themselves.
        for (int i = 0; i < limit && s->hasMoreData() && !s->loadError(); ++i) {
            auto handle = loadMore(s);
            // loadMore() returns once the executor is idle, but a real service may still be
            // working then, hence the wait for the handle. EXPECT is used because ASSERT cannot
            // leave a function that returns a value.
            EXPECT_TRUE(
                platform::core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
        }
        EXPECT_FALSE(s->loadError());
        return namesOf(s->items());
    }

    CatalogTrendingService::Environment environment;
    std::shared_ptr<RecordingServices> services;

    static fd::TemporaryDirectory* folder_;
    static std::shared_ptr<cloud::Container>* container_;
};
fd::TemporaryDirectory* BrowseCatalogTest::folder_ = nullptr;
std::shared_ptr<cloud::Container>* BrowseCatalogTest::container_ = nullptr;

} // namespace

TEST_F(BrowseCatalogTest, ACategoryIsBrowsedNewestFirst) {
    auto s = source();
    // Set before the first load, so no reload is needed for the filter to apply.
    s->currentCategories = {MarivoltCategory::landscape};
    EXPECT_EQ(loadAll(s), newestFirst([](const auto& w) { return w.category == "landscape"; }));
    // One call shows that the whole category fits into a single page; the assertion also guards
    // the index below.
    ASSERT_EQ(services->pages.size(), 1u);
    EXPECT_EQ(services->pages[0].sortDescriptor.key, "creationDate");
    // Without a search or base keywords the request carries no prefix list at all, not an empty
    // one.
    EXPECT_EQ(services->pages[0].keywordPrefixes, std::nullopt);
}

TEST_F(BrowseCatalogTest, SearchesSendTheirFirstTokenAndRankTwoTokensByRelevance) {
    auto one = source("Fract");
    EXPECT_EQ(loadAll(one), newestFirst([](const auto& w) { return hasKeywordStarting(w, "fract"); }));
    ASSERT_EQ(services->pages.size(), 1u);
    // The query "Fract" goes out in lower case.
    EXPECT_EQ(services->pages[0].keywordPrefixes, std::vector<std::string>{"fract"});

    // "gradient calm": every gradient wallpaper of the seed carries the tag "calm" (relevance 0,
    // newest first); the test's two older ones hold the phrase in the title (300) and a tag (250).
    services->pages.clear();
    auto two = source("Gradient, calm");
    auto expected = newestFirst([](const auto& w) { return hasKeywordStarting(w, "gradient"); });
    // Relevance goes before date: the planted two are the oldest wallpapers in the store and still
    // lead the list, the title match (300) ahead of the tag match (250).
    expected.insert(expected.begin(), {"plant-phrase", "plant-tag"});
    EXPECT_EQ(loadAll(two), expected);
    // The number of calls is left open, since a search of two tokens may fetch several pages for
    // one load. The comma of the query does not reach the prefix.
    ASSERT_FALSE(services->pages.empty());
    EXPECT_EQ(services->pages[0].keywordPrefixes, std::vector<std::string>{"gradient"});
}

TEST_F(BrowseCatalogTest, BaseKeywordsAreThePrefixesAndStillBindASearch) {
    auto section = source(std::nullopt, BrowseSortOption::mostRecent, std::vector<std::string>{"Mandel"});
    EXPECT_EQ(loadAll(section), newestFirst([](const auto& w) { return hasKeywordStarting(w, "mandel"); }));
    ASSERT_EQ(services->pages.size(), 1u);
    // Base keywords are sent as they were given, capital included, while the token of a search is
    // lowered.
    EXPECT_EQ(services->pages[0].keywordPrefixes, std::vector<std::string>{"Mandel"});

    services->pages.clear();
    // With both present, the search supplies the prefix that is sent ("space") and the base
    // keyword is checked on what comes back, which leaves the one wallpaper that carries both.
    auto searched = source("space", BrowseSortOption::mostRecent, std::vector<std::string>{"mandel"});
    EXPECT_EQ(loadAll(searched), std::vector<std::string>{"seed-deep-space"});
    EXPECT_EQ(services->pages[0].keywordPrefixes, std::vector<std::string>{"space"});
    // A search whose matches carry no keyword of the section shows nothing.
    auto outside = source("signal", BrowseSortOption::mostRecent, std::vector<std::string>{"mandel"});
    EXPECT_TRUE(loadAll(outside).empty());
}

TEST_F(BrowseCatalogTest, TheTrendingListsComeInTheSeedsOrder) {
    auto week = source(std::nullopt, BrowseSortOption::popularThisWeek);
    EXPECT_EQ(loadAll(week), description().trending);
    // The identifier list is asked for once, however many loads it takes to show it.
    ASSERT_EQ(services->periods.size(), 1u);
    EXPECT_EQ(services->periods[0],
              std::make_pair(std::optional<std::string>(), std::optional<std::string>()));

    // The month pairs the current week with the one four weeks back: 51 and 47 for the fixed
    // clock.
    auto month = source(std::nullopt, BrowseSortOption::popularThisMonth);
    const auto shown = loadAll(month);
    ASSERT_EQ(services->periods.size(), 2u);
    // The seed's statistics are daily: no period carries these week identifiers, so the month
    // list is empty, which shows nothing and ends the paging without an error.
    EXPECT_EQ(services->periods[1],
              std::make_pair(std::optional<std::string>("2026-W51"), std::optional<std::string>("2026-W47")));
    // The same question put to the trending service directly, so the source's list is compared
    // with the service's own answer.
    CatalogTrendingService trending(database(), environment);
    auto direct = std::make_shared<std::vector<std::string>>();
    auto handle = platform::core::spawnOnMain([&trending, direct]() -> platform::core::Task<void> {
        *direct = co_await trending.trendingMarivoltIDs("2026-W51", "2026-W47");
    });
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    EXPECT_EQ(shown, *direct);
    EXPECT_FALSE(month->hasMoreData());
    EXPECT_FALSE(month->loadError());
}

TEST_F(BrowseCatalogTest, ShuffleOrdersTheLatestRanking) {
    CatalogTrendingService trending(database(), environment);
    auto ranking = std::make_shared<std::vector<std::string>>();
    auto handle = platform::core::spawnOnMain([&trending, ranking]() -> platform::core::Task<void> {
        *ranking = co_await trending.latestPeriodRanking();
    });
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    // As many entries as the seed has wallpapers, so the count has no room for the six planted
    // ones.
    ASSERT_EQ(ranking->size(), description().wallpapers.size());

    auto s = source(std::nullopt, BrowseSortOption::shuffle);
    // Must be set before the first load, which shuffles the ranking with this engine.
    s->setShuffleEngine(std::mt19937_64(2026));
    auto expected = *ranking;
    // The same input order and an engine in the same state give the same permutation. It is
    // computed here because the standard leaves the result of std::shuffle to the implementation,
    // so a written list would hold for one library alone.
    std::shuffle(expected.begin(), expected.end(), std::mt19937_64(2026));
    EXPECT_EQ(loadAll(s), expected);
    EXPECT_FALSE(s->hasMoreData());
}

TEST_F(BrowseCatalogTest, FormatsSplitAtTheUltrawideRatio) {
    auto wide = source();
    wide->currentFormats = {MarivoltFormat::ultrawide};
    // The planted wallpapers are older than the seed and sort last, so the list has to be paged to
    // its end before one of them can be called absent.
    const auto shown = loadAll(wide);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "plant-wide"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "plant-almost"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "plant-none"), shown.end());

    // The local check on the stored records: 2.2 is ultrawide, 2.19 and no ratio are standard.
    struct Case {
        std::string name;
        bool ultrawide;
    };
    // This source never loads; it serves for its filter check alone, and the formats are swapped
    // on it between checks.
    auto check = source();
    for (const auto& c : {Case{"plant-wide", true}, Case{"plant-almost", false}, Case{"plant-none", false}}) {
        const auto record = *MarivoltRecord::make(database().record(cloud::RecordID(c.name)));
        check->currentFormats = {MarivoltFormat::ultrawide};
        EXPECT_EQ(check->matchesLocalFilters(record, std::nullopt), c.ultrawide) << c.name;
        check->currentFormats = {MarivoltFormat::standard};
        // Each record passes exactly one of the two formats, so the second expectation is the
        // negation of the first.
        EXPECT_EQ(check->matchesLocalFilters(record, std::nullopt), !c.ultrawide) << c.name;
    }
}

TEST_F(BrowseCatalogTest, TagBlockingHidesTheBlockedKeywordWhateverItsCase) {
    // The round with blocking off proves that the wallpaper would be listed otherwise, so its
    // absence in the first round is due to the blocking.
    for (const bool blocking : {true, false}) {
        preferences.enableTagBlocking().set(blocking);
        auto s = source();
        s->currentCategories = {MarivoltCategory::anime};
        const auto shown = loadAll(s);
        EXPECT_EQ(std::find(shown.begin(), shown.end(), "plant-anime-girl") != shown.end(), !blocking)
            << (blocking ? "blocking on" : "blocking off");
    }
}

// A page that fails at the record server (stopped) is the source's load error, written out with
// its description; once the server is back on its port, retry() loads the page.
TEST(BrowseCatalogServer, AFailedPageIsTheLoadErrorAndRetrySucceeds) {
    // Declared first and so destroyed last, after the server and the container that keep files in
    // it.
    fd::TemporaryDirectory folder;
    // The server holds the seed alone; the planted wallpapers live in the other suite's store and
    // do not show up in the list below.
    cloudtest::ServerProcess server(folder / "server", "_localUser", {"--seed", seedFolder().string()});
    cloud::ContainerSettings settings;
    settings.serverURL = server.url();
    settings.tokenFile = folder / "no-token.json";
    settings.folder = folder / "client";
    settings.sleep = [](double) {};
    // A request gives up after 5 seconds, well within the 30 that run() allows a load.
    settings.serverSession.timeoutIntervalForRequest = 5;
    auto container = cloud::Container::make(description().container, settings);
    auto services = std::make_shared<BrowseCatalogServices>(container->publicCloudDatabase());
    AppPreferences preferences(fd::UserDefaults("browse-server-tests", folder / "defaults.plist"));
    auto source = BrowseDataSource::make(std::nullopt, std::nullopt, {}, {}, {}, {}, {},
                                         BrowseSortOption::mostRecent, {services, &preferences});
    auto run = [](platform::core::TaskHandle<void> handle) {
        EXPECT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 30s));
    };

    // Stopped before the first load, so the failure meets a source that has nothing to show yet.
    server.stop();
    ::testing::internal::CaptureStdout();
    run(platform::core::spawnOnMain(
        [source]() -> platform::core::Task<void> { co_await source->loadMore(); }));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(source->loadError());
    // The expected line is built from the error the source kept, so the test does not depend on
    // which failure the stopped server causes.
    EXPECT_EQ(printed, "Failed to load marivolts: " +
                           CloudKitError::from(source->loadError()).localizedDescription() + "\n");
    EXPECT_TRUE(source->items().empty());
    // The failed page still counts as outstanding and the loading flag is cleared; without either,
    // the retry below could not load.
    EXPECT_TRUE(source->hasMoreData());
    EXPECT_FALSE(source->isLoading());

    server.restart();
    run(platform::core::spawnOnMain([source]() -> platform::core::Task<void> { co_await source->retry(); }));
    EXPECT_FALSE(source->loadError());
    // One page holds the whole seed, which is why a single retry ends the paging.
    EXPECT_EQ(namesOf(source->items()), newestFirst([](const auto&) { return true; }));
    EXPECT_FALSE(source->hasMoreData());
}
