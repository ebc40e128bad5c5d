// The default catalog as the build made it: the seed read by the real services over a seeded
// local engine and over the record server, the feed through the loader and the plan, and the
// command-line front end on an empty data home. Every case reads the build's folders; none makes
// media.

#include "MarivoltKit/Catalog/CatalogService.hpp"
#include "MarivoltKit/Catalog/CatalogSnapshotGraph.hpp"
#include "MarivoltKit/Catalog/CatalogTrendingService.hpp"
#include "MarivoltKit/Catalog/CuratedListService.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogBuilder.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogContent.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Loader.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"
#include "MarivoltKit/Records/AssetRecord.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/SearchIndexRecord.hpp"
#include "Platform/cloud/CloudSeed.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

namespace {

using namespace marivolt;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the task on the main executor and pumps that executor from the calling thread until the
// task is done or 30 seconds pass. Blocking instead would leave nobody to run the work. A lambda
// does not let the compiler deduce T through std::function, so callers name it, as in
// run<BrowsePage>.
template <class T> T run(std::function<core::Task<T>()> body) {
    auto handle = core::spawnOnMain([body]() -> core::Task<T> { co_return co_await body(); });
    EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 30s));
    return handle.result();
}

// The static is read at the first call and lives to the end of the program, so the references and
// wallpaper pointers taken from it by the helpers and tests stay valid.
const DefaultCatalogDescription& description() {
    static const auto read = DefaultCatalogDescription::read(
        fs::path(MARIVOLT_SOURCE_DIR) / "MarivoltKit/DefaultCatalog/DefaultCatalog.json");
    return read;
}

// Keeps the order of the records, which the browse and search tests compare.
std::vector<std::string> idsOf(const std::vector<MarivoltRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& record : records)
        ids.push_back(record.recordID().recordName);
    return ids;
}

// The description's wallpapers that pass `keep`, newest first.
std::vector<std::string>
newestFirst(const std::function<bool(const DefaultCatalogDescription::Wallpaper&)>& keep) {
    // Points into the shared description instead of copying the wallpapers.
    std::vector<const DefaultCatalogDescription::Wallpaper*> kept;
    for (const auto& w : description().wallpapers)
        if (keep(w))
            kept.push_back(&w);
    // The comparison is reversed to put the latest first, and the stable sort leaves equal dates
    // in the description's order. For wallpapers A, B and C created on days 1, 3 and 3 the result
    // is B, C, A.
    std::stable_sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return b->created < a->created; });
    std::vector<std::string> ids;
    for (auto* w : kept)
        ids.push_back(w->id);
    return ids;
}

// Each id must be one of the description's, since the pointer that wallpaper() returns is used
// without a check.
std::vector<std::string> titlesOf(const std::vector<std::string>& ids) {
    std::vector<std::string> titles;
    for (const auto& id : ids)
        titles.push_back(description().wallpaper(id)->title);
    return titles;
}

// The folder the build wrote, named from the build directory and not through DefaultCatalog, so
// that the kit's own lookup can be compared with it.
fs::path seedFolder() {
    return fs::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kSeedFolderName;
}
fs::path feedFolder() {
    return fs::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kFeedFolderName;
}

// Waits for the program to end and hands back its output, error text and termination; whether it
// succeeded is for the caller to check.
fd::Process::Result command(const fs::path& executable, std::vector<std::string> arguments,
                            std::optional<std::map<std::string, std::string>> environment = std::nullopt) {
    fd::Process::Configuration configuration;
    configuration.executable = executable;
    configuration.arguments = std::move(arguments);
    configuration.environment = std::move(environment);
    return fd::Process::run(configuration);
}

// What ffprobe reads of a video file: duration, width, height.
std::tuple<double, std::int64_t, std::int64_t> probe(const fs::path& file) {
    // Asks for the first video stream only, so the size read at index 0 cannot be that of another
    // stream.
    auto result =
        command("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "format=duration:stream=width,height", "-of", "json", file.string()});
    EXPECT_TRUE(result.termination.succeeded()) << result.error;
    const auto json = fd::parseJson(result.output);
    // ffprobe writes the duration as a JSON string but width and height as numbers, hence the
    // conversion for the first alone.
    return {std::stod(json.at("format").at("duration").get<std::string>()),
            json.at("streams").at(0).at("width").get<std::int64_t>(),
            json.at("streams").at(0).at("height").get<std::int64_t>()};
}

// The Discover plan of a feed loader's answer, for no selected interests.
DiscoverFeedPlan planOf(const DiscoverCatalogV3Loader::Resolution& resolution) {
    // Prefers the catalog of an outcome and falls back on the one held by the resolution itself,
    // so one of the two must be set. The reference points into the caller's resolution, which
    // outlives the call.
    const auto& catalog = resolution.outcome ? resolution.outcome->catalog : *resolution.catalog;
    return DiscoverFeedPlan::make(DiscoverCatalogContent::fromCatalog(catalog), {}, {}, nullptr);
}

// The plan shows the description's hero and shelves, in order.
void expectDescriptionsPlan(const DiscoverFeedPlan& plan) {
    // Hero items are compared by title and shelf items by wallpaper id, each as a whole list, so a
    // missing, extra or misplaced item shows up.
    const auto& d = description();
    std::vector<std::string> hero;
    for (const auto& item : plan.heroItems)
        hero.push_back(item.title);
    EXPECT_EQ(plan.heroTitle, d.hero.title);
    EXPECT_EQ(hero, titlesOf(d.hero.items));
    // The loop indexes both lists with i, so they must be equally long; on a mismatch this returns
    // from the helper, though not from the test that called it.
    ASSERT_EQ(plan.displayedShelves.size(), d.shelves.size());
    for (std::size_t i = 0; i < d.shelves.size(); ++i) {
        EXPECT_EQ(plan.displayedShelves[i].title, d.shelves[i].title);
        std::vector<std::string> ids;
        for (const auto& item : plan.displayedShelves[i].items)
            ids.push_back(item.marivoltId);
        EXPECT_EQ(ids, d.shelves[i].items) << d.shelves[i].id;
    }
}

// One seeded local store for the whole suite: loading copies the media once.
class DefaultCatalogTests : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share the store that results, so a
    // test that changed a record would change it for those after it.
    static void SetUpTestSuite() {
        folder_ = new fd::TemporaryDirectory();
        cloud::ContainerSettings settings;
        settings.folder = folder_->path() / "store";
        settings.seedFolder = seedFolder();
        // An empty function in place of the sleep, so that waits the container makes through it
        // cost the suite no time.
        settings.sleep = [](double) {};
        container_ =
            new std::shared_ptr<cloud::Container>(cloud::Container::make(description().container, settings));
    }
    static void TearDownTestSuite() {
        // The container goes before the folder, because its store lies inside and must not lose
        // its files while still open.
        delete container_;
        container_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }
    // Usable only between SetUpTestSuite and TearDownTestSuite, as it goes through the pointer
    // they set and clear.
    static cloud::Database& database() { return (*container_)->publicCloudDatabase(); }

    static fd::TemporaryDirectory* folder_;
    static std::shared_ptr<cloud::Container>* container_;
};
fd::TemporaryDirectory* DefaultCatalogTests::folder_ = nullptr;
std::shared_ptr<cloud::Container>* DefaultCatalogTests::container_ = nullptr;

TEST_F(DefaultCatalogTests, TheSeedAndFeedLieWhereTheKitBundleIsFound) {
    const fs::path besideBundle = KitResources::bundle().bundlePath().parent_path();
    EXPECT_EQ(DefaultCatalog::seedFolder(), besideBundle / DefaultCatalog::kSeedFolderName);
    EXPECT_EQ(DefaultCatalog::feedFolder(), besideBundle / DefaultCatalog::kFeedFolderName);
    // canonical() resolves links and dot segments, so two spellings of the same folder compare
    // equal; it throws if either does not exist.
    EXPECT_EQ(fs::canonical(*DefaultCatalog::seedFolder()), fs::canonical(seedFolder()));
    // The revision and publisher in the header show that the seed was built from the description
    // as it stands now, not from an earlier state.
    const auto header = cloud::CloudSeed::readHeader(seedFolder());
    EXPECT_EQ(header.revision, description().revision);
    EXPECT_EQ(header.publisher, description().publisher);
    // Made from the description alone: no file of the source tree is part of it.
    EXPECT_FALSE(fs::exists(fs::path(MARIVOLT_SOURCE_DIR) / "MarivoltKit/DefaultCatalog" /
                            DefaultCatalog::kSeedFolderName));
}

TEST_F(DefaultCatalogTests, BrowsingACategoryGivesItsSeedWallpapersNewestFirst) {
    CatalogService service(database());
    // A set, so each category that occurs is browsed once however many wallpapers it has.
    std::set<std::string> categories;
    for (const auto& w : description().wallpapers)
        categories.insert(w.category);
    for (const auto& category : categories) {
        // The optional may be used unchecked because reading the description already refuses a
        // category that is not known.
        std::unordered_set<MarivoltCategory> filter{*MarivoltCategory::fromRawValue(category)};
        auto page = run<BrowsePage>(
            [&service, filter] { return service.fetchBrowsePage(std::nullopt, 50, std::nullopt, filter); });
        // Only one page of 50 is fetched, so no category may hold more than 50 wallpapers for this
        // to compare whole lists.
        EXPECT_EQ(idsOf(page.records), newestFirst([&](const auto& w) { return w.category == category; }))
            << category;
    }
    // A short page and its cursor give the rest, none twice.
    auto first = run<BrowsePage>([&service] { return service.fetchBrowsePage(std::nullopt, 7); });
    // A cursor is there only when more follows. With 25 wallpapers the first page takes 7 and the
    // second the other 18; the two calls cover a catalog of up to 57.
    ASSERT_TRUE(first.cursor);
    auto rest =
        run<BrowsePage>([&service, cursor = *first.cursor] { return service.fetchBrowsePage(cursor, 50); });
    auto all = idsOf(first.records);
    for (const auto& id : idsOf(rest.records))
        all.push_back(id);
    // Comparing the joined list checks at once that nothing is lost or repeated at the page break
    // and that the order runs on across it.
    EXPECT_EQ(all, newestFirst([](const auto&) { return true; }));
}

TEST_F(DefaultCatalogTests, AKeywordPrefixFindsItsWallpapersAndSuggestsTheKeyword) {
    CatalogService service(database());
    // The prefixes cover a part of a word, a capital letter, a whole word and one that matches
    // nothing, for which the expected list is empty.
    for (const std::string prefix : {"fract", "Cell", "gradient", "nothing-like-it"}) {
        std::string lowered = prefix;
        // The lambda takes an unsigned char because tolower is undefined for negative values,
        // which a plain char may have.
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // The service is given the prefix as typed, while the expected list uses the lowered one:
        // "Cell" must find the keywords that start with "cell".
        auto found =
            run<std::vector<MarivoltRecord>>([&service, prefix] { return service.fetchMarivolts(prefix); });
        auto expected = newestFirst([&](const auto& w) {
            return std::any_of(w.keywords.begin(), w.keywords.end(),
                               [&](const std::string& k) { return k.starts_with(lowered); });
        });
        EXPECT_EQ(idsOf(found), expected) << prefix;
    }
    cloud::Query query(SearchIndexRecord::recordType,
                       cloud::Predicate::fromFormat("ANY tokens BEGINSWITH %@", {cloud::FieldValue("fract")}),
                       {cloud::SortDescriptor{"count", false}});
    auto response = database().records(query);
    // Exactly one index record may have a token that starts with "fract"; a second such keyword in
    // the description would break this. The assertion also guards the use of front().
    ASSERT_EQ(response.matchResults.size(), 1u);
    EXPECT_EQ(SearchIndexRecord(response.matchResults.front().second.record).keyword(), "fractal");
}

TEST_F(DefaultCatalogTests, CuratedListsAndTheCloudCatalogGraphLoadAndValidate) {
    CuratedListService lists({}, database());
    auto collections =
        run<std::vector<CuratedListRecord>>([&lists] { return lists.fetchStandaloneCollections(); });
    ASSERT_EQ(collections.size(), description().collections.size());
    auto summaries =
        run<std::vector<CollectionShelfSummary>>([&lists] { return lists.fetchCollectionSummaries({}); });
    ASSERT_EQ(summaries.size(), description().collections.size());
    for (const auto& c : description().collections) {
        // Looked up by identifier, because the order in which the summaries arrive is not part of
        // what is checked.
        auto found = std::find_if(summaries.begin(), summaries.end(),
                                  [&](const auto& s) { return s.identifier == c.identifier; });
        // Ends the test before the end iterator would be dereferenced below.
        ASSERT_NE(found, summaries.end()) << c.identifier;
        EXPECT_EQ(found->title, c.title);
        // Compares the members in order, not merely as a set.
        EXPECT_EQ(found->marivoltIDs, c.members);
    }

    // The snapshot's graph hangs from this one record; load() starts here and asks fetch for the
    // records it refers to.
    auto root = database().record(cloud::RecordID(DefaultCatalogBuilder::kCatalogRecordName));
    // Captures nothing, since database() is static, and takes the ids by value, so the coroutine's
    // frame owns all it uses even when it is resumed later. Records are returned in the order of
    // the ids.
    auto fetch = [](std::vector<cloud::RecordID> ids) -> core::Task<std::vector<cloud::RecordPtr>> {
        std::vector<cloud::RecordPtr> out;
        for (const auto& id : ids)
            out.push_back(database().record(id));
        co_return out;
    };
    auto graph = run<CatalogSnapshotGraph>([root, fetch] { return CatalogSnapshotGraph::load(root, fetch); });
    EXPECT_EQ(graph.pages.size(), 1u);
    // With five shelves, for example, there must be seven sections.
    EXPECT_EQ(graph.sections.size(), description().shelves.size() + 2); // the hero and the collections too
    std::set<std::string> styles;
    std::map<std::string, std::optional<std::string>> routes; // a shelf's "Show All" path, by shelf
    for (const auto& shelf : description().shelves)
        routes[shelf.id] = shelf.detailRoute;
    // Guards the comparison in the loop below: if no shelf had a route, it would only ever compare
    // empty with empty and prove nothing.
    ASSERT_TRUE(std::any_of(routes.begin(), routes.end(), [](const auto& r) { return r.second.has_value(); }));
    for (const auto& [id, section] : graph.sections) {
        // The hero and the collections are sections too but have no entry in routes, so they are
        // passed over here.
        if (auto shelf = routes.find(section.identifier()); shelf != routes.end()) {
            EXPECT_EQ(section.detailRoute(), shelf->second) << shelf->first;
        }
        styles.insert(section.style());
        if (section.style().starts_with("collection")) {
            // Only sections whose style starts with "collection" carry a payload of this kind; it
            // is checked against the rules of its own style.
            EXPECT_NO_THROW(CollectionShelfItems::fromPayload(*section.items()).validate(section.style()));
        }
    }
    // Keeps the loop from passing on a graph that has no such section at all.
    EXPECT_TRUE(styles.contains(CollectionShelfItems::kCollectionCards));
}

TEST_F(DefaultCatalogTests, TrendingIsTheOrderTheSeedsStatisticsImply) {
    CatalogTrendingService::Environment environment;
    // Noon of the last day that has statistics. The service's clock is pinned to it, so the
    // ranking does not drift with the day on which the test is run.
    const auto lastDay = *fd::Date::fromISO8601(description().statisticsLastDay + "T12:00:00Z");
    environment.now = [lastDay] { return lastDay; };
    environment.localeID = "en_GB";
    // With the zone fixed as well, the pinned noon falls on the same calendar day on any machine.
    environment.timeZoneID = "UTC";
    CatalogTrendingService service(database(), environment);
    auto trending = run<std::vector<std::string>>(
        [&service] { return service.trendingMarivoltIDs(std::nullopt, std::nullopt); });
    // The whole list is compared with the one written in the description, order included.
    EXPECT_EQ(trending, description().trending);
    auto ranking = run<std::vector<std::string>>([&service] { return service.latestPeriodRanking(); });
    // Turning the ranking into a set drops repeats, so the size matches only if as many different
    // wallpapers are ranked as the description has.
    EXPECT_EQ(std::set<std::string>(ranking.begin(), ranking.end()).size(), description().wallpapers.size());
}

TEST_F(DefaultCatalogTests, AFetchedWallpapersVideoIsTheFileItsRecordDescribes) {
    // An ordinary clip, the ultrawide one and the HEVC one.
    std::vector<std::string> ids{description().hero.items.front()};
    // The ultrawide clip is picked by a ratio above 2.2, written in whole numbers: 3440 by 1440
    // gives 34400 against 31680 and is taken, 1920 by 1080 gives 19200 against 23760 and is not.
    for (const auto& w : description().wallpapers)
        if (w.codec == "hevc" || w.width * 10 > w.height * 22)
            ids.push_back(w.id);
    // One hero clip plus at least two from the loop; a description that lost its ultrawide or HEVC
    // clip would otherwise leave its kind untested unnoticed.
    ASSERT_GE(ids.size(), 3u);
    for (const auto& id : ids) {
        auto wallpaper = MarivoltRecord::make(database().record(cloud::RecordID(id)));
        ASSERT_TRUE(wallpaper && wallpaper->asset()) << id;
        // The wallpaper record does not hold the video but a reference to an asset record, and
        // that one's resource leads to the file on disk.
        auto resource = AssetRecord(database().record(wallpaper->asset()->recordID)).resource();
        ASSERT_TRUE(resource) << id;
        // Measures the file itself, so the record's figures are checked against the media and not
        // against other stored figures.
        const auto [duration, width, height] = probe(resource->fileURL);
        // The duration is a measured fraction and gets a millisecond of tolerance, while sizes,
        // digest and length in bytes have to match exactly.
        EXPECT_NEAR(duration, wallpaper->duration(), 1e-3) << id;
        EXPECT_EQ(width, wallpaper->width()) << id;
        EXPECT_EQ(height, wallpaper->height()) << id;
        // The second source for the width: the build must have made the clip in the size the
        // description asks for.
        EXPECT_EQ(width, description().wallpaper(id)->width) << id;
        EXPECT_EQ(fd::Sha256::hashFile(resource->fileURL).hexString(), wallpaper->checksum()) << id;
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(resource->fileURL)), wallpaper->fileSize()) << id;
        // Holds for the ultrawide clip too, so its extra width must not move it to another tier.
        EXPECT_EQ(wallpaper->resolutionTier(), "HD") << id;
    }
}

// The default wallpaper the application carries is a catalog wallpaper under the same record
// name: the catalog serves the very movie the application seeds into the library, with the facts
// of the application's own manifest, so a library link to it finds its catalog page.
TEST_F(DefaultCatalogTests, TheDefaultWallpaperIsServedAsTheApplicationCarriesIt) {
    const std::string id = "3B2922AA-19BD-4D54-B43E-B45EE5DFA56E";
    // Read from the built application bundle, so the comparison is with what the application
    // really contains.
    const fs::path carried = fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app/Contents/Resources/petals";
    const auto manifest = fd::parseJson(fd::readFile(carried / (id + "-manifest.json"), 1 << 20));
    auto wallpaper = MarivoltRecord::make(database().record(cloud::RecordID(id)));
    ASSERT_TRUE(wallpaper && wallpaper->asset());
    // From here on the catalog's record is held against the application's manifest field by field.
    // A change to one of the two without the other fails here.
    EXPECT_EQ(wallpaper->title(), manifest.at("title").get<std::string>());
    EXPECT_EQ(wallpaper->checksum(), manifest.at("checksum").get<std::string>());
    EXPECT_EQ(wallpaper->sourceChecksum(), manifest.at("sourceChecksum").get<std::string>());
    EXPECT_EQ(wallpaper->fileSize(), manifest.at("fileSize").get<std::int64_t>());
    EXPECT_NEAR(wallpaper->duration(), manifest.at("duration").get<double>(), 1e-3);
    EXPECT_EQ(wallpaper->width(), manifest.at("width").get<std::int64_t>());
    EXPECT_EQ(wallpaper->height(), manifest.at("height").get<std::int64_t>());
    EXPECT_NEAR(wallpaper->thumbnailTimestamp(), manifest.at("thumbnailTimestamp").get<double>(), 1e-9);
    auto resource = AssetRecord(database().record(wallpaper->asset()->recordID)).resource();
    ASSERT_TRUE(resource);
    // Hashes both files, so equal bytes are shown directly and do not rest on the checksum fields
    // compared above.
    EXPECT_EQ(fd::Sha256::hashFile(resource->fileURL).hexString(),
              fd::Sha256::hashFile(carried / (id + ".mov")).hexString());
    // Its preview and stills are made from it like every clip's.
    ASSERT_TRUE(wallpaper->preview() && wallpaper->thumbnail() && wallpaper->largeThumbnail());
    const auto preview = AssetRecord(database().record(wallpaper->preview()->recordID)).resource();
    ASSERT_TRUE(preview);
    // Element 1 of the probe's result is the width; the preview is a reduced clip 640 pixels wide.
    EXPECT_EQ(std::get<1>(probe(preview->fileURL)), 640);
}

TEST_F(DefaultCatalogTests, TheFeedResolvesUpdatedThenNotModifiedWithTheDescriptionsPlan) {
    // Starts empty and is shared by both loaders made below, which makes it the only thing the
    // second can know the first one by.
    fd::TemporaryDirectory store;
    // With a host configured in the environment the default endpoint is that host, so the local
    // folder is expected only without one.
    if (!DiscoverCatalogV3Endpoint::isHostConfigured()) {
        EXPECT_EQ(DiscoverCatalogV3Endpoint::defaultEndpoint(),
                  DiscoverCatalogV3Endpoint::local(feedFolder()));
    }
    // Gives a new loader on each call, so nothing is carried over in memory between the two
    // resolutions.
    auto make = [&] {
        return DiscoverCatalogV3Loader::make(DiscoverCatalogV3Endpoint::local(feedFolder()),
                                             DiscoverCatalogV3Store(store.path()),
                                             DiscoverCatalogV3Transport::localFetch(feedFolder()), 4);
    };
    // The loader is captured by the lambda, which run keeps until the task is over, so it stays
    // alive while resolve() is suspended.
    auto first = run<DiscoverCatalogV3Loader::Resolution>([loader = make()] { return loader->resolve(); });
    // Stops the test unless the answer came through the fetch, since outcome is used unchecked
    // from here on.
    ASSERT_EQ(first.kind, DiscoverCatalogV3Loader::Resolution::Kind::remote);
    EXPECT_EQ(first.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::updated);
    expectDescriptionsPlan(planOf(first));
    auto second = run<DiscoverCatalogV3Loader::Resolution>([loader = make()] { return loader->resolve(); });
    ASSERT_EQ(second.kind, DiscoverCatalogV3Loader::Resolution::Kind::remote);
    EXPECT_EQ(second.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::notModified);
    // Not modified still has to yield a full catalog, read back from the store and equal to the
    // one fetched first.
    EXPECT_EQ(second.outcome->catalog, first.outcome->catalog);

    // Each feed item names its wallpaper record and media by the seed's record names and digests.
    for (const auto& [id, section] : first.outcome->catalog.sections)
        for (const auto& item : section.items) {
            // Joins the two products of the build: an item in the feed is only of use if its id
            // opens a record in the seed and both name the same media.
            auto record = MarivoltRecord::make(database().record(cloud::RecordID(item.id)));
            ASSERT_TRUE(record) << item.id;
            EXPECT_EQ(record->asset()->recordID.recordName, item.media.video.id);
            EXPECT_EQ(record->checksum(), item.media.video.checksum);
            EXPECT_EQ(record->thumbnail()->recordID.recordName, item.media.thumbnail.id);
        }
}

TEST_F(DefaultCatalogTests, TheLocalFetchAnswersWithTheServersRules) {
    using DiscoverCatalogV3Transport::Result;
    // This fetch reads files but answers in HTTP terms, so that the loader can treat a folder and
    // a server alike.
    auto fetch = DiscoverCatalogV3Transport::localFetch(feedFolder());
    // Sends one request, with If-None-Match only when an etag is given. In the result first is the
    // body and second the response with its status and headers.
    auto get = [&](fd::URL url, std::optional<std::string> etag, std::int64_t limit) {
        platform::net::URLRequest request(std::move(url));
        if (etag)
            request.headers.emplace_back("If-None-Match", *etag);
        return run<Result>([fetch, request, limit] { return fetch(request, limit); });
    };
    const auto endpoint = DiscoverCatalogV3Endpoint::local(feedFolder());
    auto manifest = get(endpoint.manifestURL(), std::nullopt, 65536);
    EXPECT_EQ(manifest.second.statusCode, 200);
    const auto etag = manifest.second.value("ETag");
    ASSERT_TRUE(etag);
    // The etag is the quoted SHA-256 of the body, so it changes exactly when the manifest's bytes
    // do.
    EXPECT_EQ(*etag, "\"" + fd::Sha256::hex(manifest.first) + "\"");
    // The same etag sent back gives 304, while the different one on the next line gets the full
    // answer again.
    EXPECT_EQ(get(endpoint.manifestURL(), *etag, 65536).second.statusCode, 304);
    EXPECT_EQ(get(endpoint.manifestURL(), std::string("\"stale\""), 65536).second.statusCode, 200);
    // A section the folder does not have is an ordinary 404 answer, not an exception; a body over
    // the caller's limit, here 10 bytes, does throw.
    EXPECT_EQ(get(endpoint.sectionURL(std::string(64, '0')), std::nullopt, 600000).second.statusCode, 404);
    EXPECT_THROW(get(endpoint.manifestURL(), std::nullopt, 10), DiscoverCatalogV3Transport::ResponseTooLarge);
    // Nothing outside the folder, however the URL names it.
    for (const auto& outside :
         {fd::URL::fileURL(feedFolder() / ".." / DefaultCatalog::kSeedFolderName / "seed.json"),
          fd::URL::fileURL(feedFolder().parent_path() / "catalog.json"),
          *fd::URL::parse("https://feed.test/discover/v3/catalog.json")})
        EXPECT_EQ(get(outside, std::nullopt, 1 << 20).second.statusCode, 404) << outside.absoluteString();
}

// The command-line front end on an empty data home: the first start seeds the default engine and
// reads the build's feed; the next finds both current.
TEST(DefaultCatalogTool, DiscoverOnAnEmptyDataHomePrintsTheHeroAndShelves) {
    fd::TemporaryDirectory home;
    // Begins with the test's own environment so that the tool finds what it needs to run, then
    // replaces the parts that decide where data is kept.
    auto environment = fd::Process::currentEnvironment();
    // HOME and the three XDG folders all move into the temporary folder, so the tool neither reads
    // nor alters the data of whoever runs the tests.
    environment["HOME"] = home.path().string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    // Either variable, if set on the machine, would point the tool away from the local engine or
    // the build's feed.
    environment.erase("MARIVOLT_CLOUD_SERVER");
    environment.erase("MARIVOLT_DISCOVER_FEED_HOST");
    const fs::path tool = fs::path(MARIVOLT_BINARY_DIR) / "bin/marivolt-catalog";
    auto first = command(tool, {"discover"}, environment);
    ASSERT_TRUE(first.termination.succeeded()) << first.error;
    // Built as one block of text, so the later search also proves the order and that nothing is
    // printed in between. Titles are indented by two spaces below their "Hero: " or "Shelf: "
    // line.
    std::string expected = "Hero: " + description().hero.title + "\n";
    for (const auto& title : titlesOf(description().hero.items))
        expected += "  " + title + "\n";
    for (const auto& shelf : description().shelves) {
        expected += "Shelf: " + shelf.title + "\n";
        for (const auto& title : titlesOf(shelf.items))
            expected += "  " + title + "\n";
    }
    // rfind with position 0 can match only at the very start, which makes this a test for how the
    // output begins.
    EXPECT_EQ(first.output.rfind("Discover feed: updated", 0), 0u) << first.output;
    EXPECT_NE(first.output.find(expected), std::string::npos) << first.output;
    // Shows that the engine's store was created under the redirected data folder, in a file named
    // after the container.
    EXPECT_TRUE(fs::exists(home / "data/Marivolt/CloudEngine" / (description().container + ".sqlite")));

    // Uses the same home again, so the feed stored by the first run is what makes this one report
    // not modified.
    auto second = command(tool, {"discover"}, environment);
    EXPECT_EQ(second.output.rfind("Discover feed: not modified", 0), 0u) << second.output;
    // Titles are looked for one by one, without regard to order. The " (" after each keeps a title
    // from matching where a longer one merely starts with it.
    auto browse = command(tool, {"browse", "--category", "landscape"}, environment);
    for (const auto& title : titlesOf(newestFirst([](const auto& w) { return w.category == "landscape"; })))
        EXPECT_NE(browse.output.find("  " + title + " ("), std::string::npos) << browse.output;
}

// The same seed and feed through marivolt-cloudd over HTTPS on loopback, read by the client
// engine and by the feed's own fetch.
TEST(DefaultCatalogServer, ServesTheSeedAndTheFeedOverHttps) {
    fd::TemporaryDirectory folder;
    // Makes a self-signed certificate for this run. The key is left without a passphrase so that
    // the server can load it unattended, and the host is given as a subjectAltName because that is
    // where TLS clients look for it.
    auto made =
        command("/usr/bin/openssl",
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                 "1", "-subj", "/CN=catalog.test", "-addext", "subjectAltName=DNS:catalog.test", "-keyout",
                 (folder / "key.pem").string(), "-out", (folder / "certificate.pem").string()});
    ASSERT_TRUE(made.termination.succeeded()) << made.error;
    // Serves the same two folders the local tests read, so both ways of access are held against
    // one description.
    cloudtest::ServerProcess server(folder / "server", "_localUser",
                                    {"--seed", seedFolder().string(), "--feed", feedFolder().string(),
                                     "--certificate", (folder / "certificate.pem").string(), "--key",
                                     (folder / "key.pem").string()});
    // The port is known only once the server runs, so the address is put together after it.
    const std::string authority = "catalog.test:" + std::to_string(server.port());
    platform::net::URLSessionConfiguration session = DiscoverCatalogV3Transport::makeSessionConfiguration();
    // A self-signed certificate is in no system store; the session accepts it because it is named
    // here as trusted.
    session.trustedCertificatesFile = folder / "certificate.pem";
    // Maps the name and port to loopback without DNS, so the name in the URL can still match the
    // certificate.
    session.resolveOverrides = {authority + ":127.0.0.1"};

    cloud::ContainerSettings settings;
    settings.serverURL = "https://" + authority;
    settings.serverSession = session;
    settings.tokenFile = folder / "no-token.json";
    // Separate from the server's folder, so what the client reads has to come over the connection.
    settings.folder = folder / "client";
    settings.sleep = [](double) {};
    auto container = cloud::Container::make(description().container, settings);
    auto& database = container->publicCloudDatabase();

    CatalogService service(database);
    // value() throws if the category is unknown, which would fail the test at this point.
    std::unordered_set<MarivoltCategory> sciFi{MarivoltCategory::fromRawValue("sci-fi").value()};
    auto page = run<BrowsePage>(
        [&service, sciFi] { return service.fetchBrowsePage(std::nullopt, 50, std::nullopt, sciFi); });
    EXPECT_EQ(idsOf(page.records), newestFirst([](const auto& w) { return w.category == "sci-fi"; }));
    const auto wallpaper =
        MarivoltRecord::make(database.record(cloud::RecordID(description().hero.items.front())));
    ASSERT_TRUE(wallpaper);
    // Follows the reference to the asset record; the file behind it is then the client's copy of
    // the video.
    auto video = AssetRecord(database.record(wallpaper->asset()->recordID)).resource();
    ASSERT_TRUE(video);
    EXPECT_EQ(fd::Sha256::hashFile(video->fileURL).hexString(), wallpaper->checksum());
    // The server's own user did not publish the seed, so it cannot change it.
    auto changed = database.record(wallpaper->recordID());
    // Alters only the client's copy of the record; the server hears of it with the save below.
    changed->setValue("title", std::string("Mine now"));
    try {
        database.save(*changed);
        // Reached only when the save goes through, which is the failure the test looks for.
        ADD_FAILURE() << "a user changed a seed record on the server";
    } catch (const cloud::Error& error) {
        // The refusal has to be about permission; an error such as a lost connection would not
        // show that the record is protected.
        EXPECT_EQ(error.code(), cloud::Error::Code::permissionFailure);
    }

    fd::TemporaryDirectory store;
    const auto endpoint =
        DiscoverCatalogV3Endpoint{*fd::URL::parse("https://" + authority + "/discover/v3/")};
    // Each loader gets a new URL session with the same trust and name settings as the record
    // client. The two share nothing but the store folder.
    auto make = [&] {
        return DiscoverCatalogV3Loader::make(
            endpoint, DiscoverCatalogV3Store(store.path()),
            DiscoverCatalogV3Transport::directFetch(std::make_shared<platform::net::URLSession>(session)), 4);
    };
    auto first = run<DiscoverCatalogV3Loader::Resolution>([loader = make()] { return loader->resolve(); });
    // Adds the loader's failure, if there is one, to the message, as the kind alone does not tell
    // why the server was not reached.
    ASSERT_EQ(first.kind, DiscoverCatalogV3Loader::Resolution::Kind::remote)
        << (first.failure ? first.failure->description() : "");
    EXPECT_EQ(first.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::updated);
    // The plan built from the feed over HTTPS must equal the description's, just as the one from
    // the local folder does.
    expectDescriptionsPlan(planOf(first));
    auto second = run<DiscoverCatalogV3Loader::Resolution>([loader = make()] { return loader->resolve(); });
    ASSERT_EQ(second.kind, DiscoverCatalogV3Loader::Resolution::Kind::remote);
    EXPECT_EQ(second.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::notModified);

    // A restart with the same seed finds it in the store and writes nothing.
    server.restart();
    // The description's title also shows that the attempted "Mine now" left no trace in the
    // server's store.
    EXPECT_EQ(MarivoltRecord::make(database.record(wallpaper->recordID()))->title(),
              description().wallpaper(description().hero.items.front())->title);
    std::string log;
    std::ifstream in(folder / "server/server.log");
    // Reads the whole log, which has to hold the lines of both runs: the first start reports the
    // seed as loaded, the second as already in the store.
    log.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(log.find("loaded"), std::string::npos) << log;
    EXPECT_NE(log.find("already in the store"), std::string::npos) << log;
}

} // namespace
