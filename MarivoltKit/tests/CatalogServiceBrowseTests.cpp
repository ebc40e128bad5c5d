/*
 * Checks how CatalogService turns browse filters into queries and merges their pages, using a
 * cloud container kept in a temporary folder. The fixture fills it with 300 records under a clock
 * it controls and keeps the stored copies as the reference. page runs one fetch on the main
 * executor, allPages follows the cursors to the end, and expected works out the same listing from
 * the reference copies. RecordingService stands in where a test needs to see the requests or plant
 * a failure. The tests named CatalogServiceHelpers call static functions and need no container.
 */
#include "MarivoltKit/Catalog/CatalogService.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using platform::foundation::Date;

namespace {

// One page request as the service made it.
struct PageCall {
    std::string recordType;
    // The predicate in its text form, so tests can compare the whole condition, order of its parts
    // included, as a string.
    std::string predicate;
    bool hasCursor = false;
};

// Records every page request and passes it on to the real query, except that it can answer the
// first page of a scene type with a planted failure.
class RecordingService : public CatalogService {
public:
    using CatalogService::CatalogService;

    core::Task<QueryPage> fetchMarivoltsPage(std::optional<cloud::QueryCursor> cursor,
                                             cloud::Predicate predicate, int limit,
                                             std::optional<cloud::SortDescriptor> sortDescriptor,
                                             std::string recordType) override {
        // Recorded before the planted failure, so a failed request is listed too, and before the
        // arguments are moved from further down.
        calls.push_back({recordType, predicate.predicateFormat(), cursor.has_value()});
        // Only a request without a cursor fails, so the stream breaks on its first page. The type
        // is looked for with its quotes, as the predicate prints it, so that it matches a whole
        // value and not part of a longer one.
        if (failSceneType && recordType == sceneRecordType && !cursor &&
            predicate.predicateFormat().find("\"" + *failSceneType + "\"") != std::string::npos)
            throw *sceneFailure;
        co_return co_await CatalogService::fetchMarivoltsPage(
            std::move(cursor), std::move(predicate), limit, std::move(sortDescriptor), std::move(recordType));
    }

    std::vector<PageCall> calls;
    std::optional<std::string> failSceneType;
    // Must be set whenever failSceneType is, because the override dereferences it without looking.
    std::optional<cloud::Error> sceneFailure;
};

const std::vector<std::string> kCategories = {"abstract", "anime", "gaming", "music"};
const std::vector<std::string> kTiers = {"HD", "QHD", "4K", "5K+"};
const std::vector<std::string> kWords = {"ocean", "orbit", "forest", "neon", "rain"};

class CatalogServiceBrowseTests : public ::testing::Test {
protected:
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder_.path();
        // The container asks this for the time at each use. Moving now_ is therefore enough to
        // choose the creation date of the next record saved.
        settings.now = [this] { return now_; };
        // Waits requested by the container return at once, so the tests do not spend real time on
        // them.
        settings.sleep = [](double) {};
        container_ = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        // Comes last because it writes through container_ and moves the clock the settings refer
        // to.
        seed();
    }

    cloud::Database& database() { return container_->publicCloudDatabase(); }

    // 240 videos and 60 scenes (types "alpha" and "beta", runtime ABIs 1 to 3), with distinct
    // creation dates (some equal pairs), popularity in a few levels and keywords from a small set.
    void seed() {
        std::vector<cloud::RecordPtr> batch;
        auto flush = [&] {
            if (!batch.empty())
                database().modifyRecords(batch, {});
            batch.clear();
        };
        for (int i = 0; i < 300; ++i) {
            // One record in five is a scene: 4, 9, 14 and so on.
            const bool scene = i % 5 == 4;
            char name[32];
            // The number is padded to three digits, so names with the same prefix sort as text in
            // the order of their numbers, as in video-012 before video-100.
            std::snprintf(name, sizeof name, "%s-%03d", scene ? "scene" : "video", i);
            auto record =
                cloud::Record::make(scene ? CatalogService::sceneRecordType : CatalogService::videoRecordType,
                                    cloud::RecordID(name));
            MarivoltRecord wallpaper(record);
            wallpaper.setCategoryIdentifier(kCategories[i % kCategories.size()]);
            // Dividing by 3 first makes the tier change at another pace than the category, so the
            // two are not tied together: records 0 and 4 share a category but have tiers HD and
            // QHD.
            wallpaper.setResolutionTier(kTiers[(i / 3) % kTiers.size()]);
            // 2.4 lies above the 2.2 bound that the ultrawide format asks for and 1.78 lies below
            // it.
            wallpaper.setAspectRatio(i % 7 == 0 ? 2.4 : 1.78);
            wallpaper.setColors({i % 2 ? "red" : "blue", "gray"});
            wallpaper.setMotionLevel(i % 3 ? "calm" : "lively");
            // The two words come from different steps through the list: record 7 gets "forest" and
            // "neon", while record 0 gets "ocean" twice. Records with two different words can
            // match two prefixes at once, which the merge has to notice.
            wallpaper.setKeywords({kWords[i % kWords.size()], kWords[(i / 2) % kWords.size()]});
            // Four levels only, so a popularity sort meets long runs of ties.
            wallpaper.setPopularityScore(i % 4);
            if (scene) {
                // Scenes end in 4 or 9. Those ending in 4 become "alpha" and those ending in 9
                // "beta", 30 of each.
                wallpaper.setType(i % 10 == 4 ? "alpha" : "beta");
                // Record 4 gets ABI 2, record 9 gets 1 and record 14 gets 3, so both scene types
                // occur with all three values.
                wallpaper.setRuntimeABI(1 + i % 3);
            }
            // Every seventh pair shares a date, so the record-name tie-break matters.
            now_ = Date(1000.0 + (i / 2) * 10 + (i % 14 == 1 ? 0 : i % 2));
            batch.push_back(record);
            // Saved one by one, right after the clock has moved. Records 0 and 1 both get 1000,
            // record 2 gets 1010 and record 3 gets 1011. A single batch at the end would be saved
            // under the last value of now_.
            database().modifyRecords({record}, {});
            all_.emplace_back(record);
            batch.clear();
        }
        flush();
        // Read the stored copies back, so creation dates are the server's.
        std::vector<MarivoltRecord> stored;
        for (const auto& record : all_) {
            stored.emplace_back(database().record(record.recordID()));
        }
        all_ = stored;
    }

    // Runs the body on the main executor, driven by this thread for up to 20 seconds. A caller
    // that expects a failure passes `error` and receives the exception there; without it the
    // failure is reported as a test failure. Either way a failed call returns a default T, so its
    // value means nothing until the error has been checked.
    template <class T> T run(std::function<core::Task<T>()> body, std::exception_ptr* error = nullptr) {
        auto handle = core::spawnOnMain([body]() -> core::Task<T> { co_return co_await body(); });
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
        try {
            return handle.result();
        } catch (...) {
            if (error)
                *error = std::current_exception();
            else
                ADD_FAILURE() << CloudKitError::describe(std::current_exception());
        }
        return T{};
    }

    // A member left out means no such filter, and empty runtimes leave scenes out. Tests fill this
    // by position, so changing the order of the members would change what their braces mean.
    struct Filters {
        std::optional<std::vector<std::string>> prefixes{};
        std::optional<std::unordered_set<MarivoltCategory>> categories{};
        std::optional<std::unordered_set<MarivoltResolution>> resolutions{};
        std::optional<std::unordered_set<MarivoltFormat>> formats{};
        std::optional<cloud::SortDescriptor> sort{};
        CatalogService::SceneRuntimes runtimes{};
    };

    BrowsePage page(CatalogService& service, const Filters& f, std::optional<MarivoltPaginationCursor> cursor,
                    int limit, std::exception_ptr* error = nullptr) {
        // The lambda refers to this function's arguments. That holds because run returns only
        // after waiting for the task.
        return run<BrowsePage>(
            [&]() -> core::Task<BrowsePage> {
                co_return co_await service.fetchBrowsePage(cursor, limit, f.prefixes, f.categories,
                                                           f.resolutions, f.formats, std::nullopt,
                                                           std::nullopt, f.sort, f.runtimes);
            },
            error);
    }

    // Every page to the end; the records in the order they came.
    std::vector<MarivoltRecord> allPages(CatalogService& service, const Filters& f, int limit) {
        std::vector<MarivoltRecord> out;
        std::optional<MarivoltPaginationCursor> cursor;
        // An upper bound on the pages, so a cursor that never runs out ends in a failure and not
        // in an endless loop.
        for (int guard = 0; guard < 200; ++guard) {
            auto next = page(service, f, cursor, limit);
            EXPECT_FALSE(service.isLoading());
            // A page may be shorter than the limit without being the last one; only a missing
            // cursor ends the listing.
            EXPECT_LE(static_cast<int>(next.records.size()), limit);
            out.insert(out.end(), next.records.begin(), next.records.end());
            if (!next.cursor)
                return out;
            cursor = std::move(next.cursor);
        }
        ADD_FAILURE() << "paging did not end";
        return out;
    }

    // The plain listing: every seeded record the predicate accepts, in the service's order.
    std::vector<std::string> expected(const std::function<bool(const MarivoltRecord&)>& accepts,
                                      const std::optional<cloud::SortDescriptor>& sort) {
        std::vector<MarivoltRecord> kept;
        for (const auto& record : all_)
            if (accepts(record))
                kept.push_back(record);
        // Uses the service's own sort, so a difference from the paged result points at the
        // querying or merging. The comparison itself is tested in
        // RecordOrderBreaksTiesByDateThenName.
        CatalogService::sortRecords(kept, sort);
        return names(kept);
    }

    static std::vector<std::string> names(const std::vector<MarivoltRecord>& records) {
        std::vector<std::string> out;
        for (const auto& record : records)
            out.push_back(record.recordID().recordName);
        return out;
    }

    // A match has to begin at position 0. Case counts, so callers pass the prefix in lower case as
    // the seeded keywords are: the test that filters by "OR" checks with "or".
    static bool hasKeywordPrefix(const MarivoltRecord& record, const std::string& prefix) {
        for (const auto& keyword : record.keywords())
            if (keyword.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    // Declared before the container, so the fixture releases its hold on the container before the
    // folder is removed.
    platform::foundation::TemporaryDirectory folder_{"kit-catalog-browse"};
    std::shared_ptr<cloud::Container> container_;
    Date now_{1000};
    // The records as stored, with the creation dates the container gave them. Expected listings
    // are built from these.
    std::vector<MarivoltRecord> all_;
};

} // namespace

TEST(CatalogServiceHelpers, KeywordPrefixNormalisation) {
    using List = std::vector<std::string>;
    // Prefixes are trimmed and lower-cased, beyond ASCII too, then blanks and repeats are dropped.
    // Those left keep the order of their first appearance, so " neon" after "Neon" adds nothing
    // and "neon" stays in front of "rain".
    const std::pair<std::optional<List>, List> cases[] = {
        {std::nullopt, {}},
        {List{}, {}},
        {List{"  Ocean\n", "ocean", "OCEAN ", "", " \t "}, {"ocean"}},
        {List{"Neon", "rain", " neon", "Rain\r\n", "Ärger"}, {"neon", "rain", "ärger"}},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(CatalogService::normalizedKeywordPrefixes(input), output);
}

TEST(CatalogServiceHelpers, RecordOrderBreaksTiesByDateThenName) {
    // These records are never saved, which is why they have no creation date.
    auto make = [](const char* name, std::int64_t popularity) {
        MarivoltRecord record(cloud::Record::make("Marivolt", cloud::RecordID(name)));
        record.setPopularityScore(popularity);
        return record;
    };
    // No creation dates: both count as the distant past, so names decide.
    auto a = make("a", 5), b = make("b", 5), c = make("c", 9);
    // The second value says whether the order is ascending.
    const cloud::SortDescriptor popularDown{"popularityScore", false}, popularUp{"popularityScore", true};
    EXPECT_TRUE(CatalogService::recordPrecedes(c, a, popularDown));
    EXPECT_TRUE(CatalogService::recordPrecedes(a, c, popularUp));
    EXPECT_TRUE(CatalogService::recordPrecedes(a, b, popularDown));
    // The direction applies to the sort key only: on equal popularity "a" comes before "b" both
    // ways.
    EXPECT_TRUE(CatalogService::recordPrecedes(a, b, popularUp));
    // A record must not precede itself, as std::sort requires of its comparison.
    EXPECT_FALSE(CatalogService::recordPrecedes(a, a, popularUp));
}

TEST(CatalogServiceHelpers, SchemaNotReadyRecognition) {
    using Code = cloud::Error::Code;
    struct Case {
        cloud::Error error;
        bool expected;
    };
    // An invalidArguments error counts only if its message or one of its user info texts speaks of
    // a missing type or field, in whatever letter case. The same message under
    // serverRejectedRequest does not count, while unknownItem does with a message as plain as
    // "missing".
    const Case cases[] = {
        {cloud::Error(Code::invalidArguments, "Did not find record type: MarivoltScene"), true},
        {cloud::Error(Code::invalidArguments, "bad request")
             .withUserInfo("NSDebugDescription", "Field 'type' is NOT MARKED QUERYABLE"),
         true},
        {cloud::Error(Code::invalidArguments, "bad request")
             .withUserInfo("ServerErrorDescription", "unknown FIELD 'runtimeABI'"),
         true},
        {cloud::Error(Code::invalidArguments, "bad request"), false},
        {cloud::Error(Code::serverRejectedRequest, "Did not find record type"), false},
        {cloud::Error(Code::unknownItem, "missing"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.localizedDescription());
        EXPECT_EQ(CatalogService::isSchemaNotReadyError(std::make_exception_ptr(c.error)), c.expected);
    }
    // An exception that is not a cloud error is answered with false, not thrown on.
    EXPECT_FALSE(CatalogService::isSchemaNotReadyError(std::make_exception_ptr(std::runtime_error("x"))));
}

TEST_F(CatalogServiceBrowseTests, FilterPredicatesAndPathTaken) {
    // Written with beta first, while the expected requests put alpha first. The requests come in a
    // fixed order, so they can be compared one by one.
    const CatalogService::SceneRuntimes runtimes{{"beta", {2, 3}}, {"alpha", {1}}};
    struct Case {
        const char* name;
        Filters filters;
        std::vector<PageCall> calls; // the first page's requests
    };
    // Requests multiply: one video query and one scene type with two prefixes make four, the
    // videos' prefixes first. Choosing both formats covers each aspect ratio, so no condition is
    // sent. A resolution or a single format drops the scene queries even though runtimes are
    // given. The long number is 2.2 printed with 17 digits.
    const Case cases[] = {
        {"no filters: the always-true query", {}, {{"Marivolt", "TRUEPREDICATE", false}}},
        {"a resolution filter stays on videos",
         {std::nullopt, std::nullopt, std::unordered_set<MarivoltResolution>{MarivoltResolution::fourK},
          std::nullopt, std::nullopt, runtimes},
         {{"Marivolt", "resolutionTier IN {\"4K\"}", false}}},
        {"one format filters by aspect ratio and stays on videos",
         {std::nullopt, std::nullopt, std::nullopt,
          std::unordered_set<MarivoltFormat>{MarivoltFormat::ultrawide}, std::nullopt, runtimes},
         {{"Marivolt", "aspectRatio >= 2.2000000000000002", false}}},
        {"both formats filter nothing and merge scenes",
         {std::nullopt,
          std::unordered_set<MarivoltCategory>{MarivoltCategory::music, MarivoltCategory::anime},
          std::nullopt,
          std::unordered_set<MarivoltFormat>{MarivoltFormat::ultrawide, MarivoltFormat::standard},
          std::nullopt, runtimes},
         {{"Marivolt", "categoryIdentifier IN {\"anime\", \"music\"}", false},
          {"MarivoltScene",
           "(categoryIdentifier IN {\"anime\", \"music\"} AND type == \"alpha\" AND runtimeABI IN {1})",
           false},
          {"MarivoltScene",
           "(categoryIdentifier IN {\"anime\", \"music\"} AND type == \"beta\" AND runtimeABI IN {2, 3})",
           false}}},
        {"empty scene runtimes keep videos only",
         {std::vector<std::string>{" Ocean "},
          std::unordered_set<MarivoltCategory>{MarivoltCategory::gaming}},
         {{"Marivolt", "(categoryIdentifier IN {\"gaming\"} AND ANY keywords BEGINSWITH \"ocean\")", false}}},
        {"two prefixes on videos: one query each",
         {std::vector<std::string>{"neon", "Rain"}},
         {{"Marivolt", "ANY keywords BEGINSWITH \"neon\"", false},
          {"Marivolt", "ANY keywords BEGINSWITH \"rain\"", false}}},
        {"two prefixes with scenes: each description once per prefix",
         {std::vector<std::string>{"neon", "rain"},
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          {{"alpha", {1}}}},
         {{"Marivolt", "ANY keywords BEGINSWITH \"neon\"", false},
          {"Marivolt", "ANY keywords BEGINSWITH \"rain\"", false},
          {"MarivoltScene", "(type == \"alpha\" AND runtimeABI IN {1} AND ANY keywords BEGINSWITH \"neon\")",
           false},
          {"MarivoltScene", "(type == \"alpha\" AND runtimeABI IN {1} AND ANY keywords BEGINSWITH \"rain\")",
           false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingService service(database());
        page(service, c.filters, std::nullopt, 10);
        EXPECT_FALSE(service.isLoading());
        // An assertion, so the loop below cannot index past the shorter list when the counts
        // differ.
        ASSERT_EQ(service.calls.size(), c.calls.size());
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(service.calls[i].recordType, c.calls[i].recordType);
            EXPECT_EQ(service.calls[i].predicate, c.calls[i].predicate);
            EXPECT_EQ(service.calls[i].hasCursor, c.calls[i].hasCursor);
        }
    }
}

TEST_F(CatalogServiceBrowseTests, EveryPathPagedToItsEndGivesEachMatchOnceInOrder) {
    const cloud::SortDescriptor popular{"popularityScore", false};
    auto isVideo = [](const MarivoltRecord& r) { return r.record()->recordType() == "Marivolt"; };
    // Repeats the scene condition of the queries in plain code: the type must be listed and the
    // ABI must be in that type's set.
    auto sceneRuns = [](const MarivoltRecord& r, const CatalogService::SceneRuntimes& runtimes) {
        auto found = runtimes.find(r.type());
        return found != runtimes.end() && found->second.contains(r.runtimeABI());
    };
    // Leaves out part of each type. scene-004 is alpha with ABI 2 and stays, scene-014 is alpha
    // with ABI 3 and goes, and scene-009 is beta with ABI 1 and goes as well.
    const CatalogService::SceneRuntimes runtimes{{"alpha", {1, 2}}, {"beta", {3}}};
    struct Case {
        const char* name;
        Filters filters;
        std::function<bool(const MarivoltRecord&)> accepts;
        // True: exactly the listing's order. False: each record once, any order. A popularity
        // sort is checked by its key only: the server breaks its ties in an order of its own.
        bool globallyOrdered;
        int limit;
    };
    // The merge cases hold records that several queries return. video-013 has the keywords "neon"
    // and "orbit", so the queries for "neon" and "o" both find it, yet it may come only once.
    // Small limits such as 7 and 13 put page breaks inside runs of equal popularity.
    const Case cases[] = {
        {"single query, newest first", {}, isVideo, true, 60},
        {"single query, category and prefix, by popularity",
         {std::vector<std::string>{"OR"}, std::unordered_set<MarivoltCategory>{MarivoltCategory::anime},
          std::nullopt, std::nullopt, popular},
         [&](const MarivoltRecord& r) {
             return isVideo(r) && r.categoryIdentifier() == "anime" && hasKeywordPrefix(r, "or");
         },
         true,
         7},
        {"keyword merge",
         {std::vector<std::string>{"neon", "rain", "o"}},
         [&](const MarivoltRecord& r) {
             return isVideo(r) &&
                    (hasKeywordPrefix(r, "neon") || hasKeywordPrefix(r, "rain") || hasKeywordPrefix(r, "o"));
         },
         false,
         25},
        {"stream merge of videos and two scene types",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, runtimes},
         [&](const MarivoltRecord& r) { return isVideo(r) || sceneRuns(r, runtimes); },
         true,
         45},
        {"stream merge with two prefixes, by popularity",
         {std::vector<std::string>{"neon", "forest"}, std::nullopt, std::nullopt, std::nullopt, popular,
          runtimes},
         [&](const MarivoltRecord& r) {
             return (isVideo(r) || sceneRuns(r, runtimes)) &&
                    (hasKeywordPrefix(r, "neon") || hasKeywordPrefix(r, "forest"));
         },
         true,
         13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogService service(database());
        auto got = names(allPages(service, c.filters, c.limit));
        auto want = expected(c.accepts, c.filters.sort);
        // Without this, a filter that matches nothing would let two empty lists pass as equal.
        ASSERT_FALSE(want.empty());
        // With the default date order the names decide ties, so the whole sequence is fixed and
        // can be compared as it stands.
        if (c.globallyOrdered && !c.filters.sort) {
            EXPECT_EQ(got, want);
        } else {
            // A set drops repeats, so a smaller set than list means a record was handed out twice,
            // perhaps on two different pages.
            EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size())
                << "a record came twice";
            if (c.globallyOrdered) {
                std::map<std::string, std::int64_t> popularity;
                for (const auto& record : all_)
                    popularity[record.recordID().recordName] = record.popularityScore();
                // Compares neighbours over the joined pages, so a break in the order between two
                // pages shows up as well.
                for (std::size_t i = 1; i < got.size(); ++i)
                    EXPECT_GE(popularity[got[i - 1]], popularity[got[i]]) << got[i];
            }
            // Sorting destroys the order the records came in, so this has to follow the check of
            // the popularity. What remains is whether both lists hold the same records.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        }
    }
}

TEST_F(CatalogServiceBrowseTests, KeywordCursorFromOtherPrefixesStartsAfresh) {
    RecordingService service(database());
    Filters first{std::vector<std::string>{"neon", "rain"}};
    auto one = page(service, first, std::nullopt, 5);
    ASSERT_TRUE(one.cursor && one.cursor->mergedKeywords());
    // The same cursor handed to a search with other prefixes: every prefix from its first page,
    // and records the old search returned may come again.
    service.calls.clear();
    // The same two words in the other order. Even this counts as another search, since a cursor
    // belongs to its prefixes as a sequence.
    Filters other{std::vector<std::string>{"rain", "neon"}};
    // The limit equals the number of seeded records, so this one page can hold everything that
    // matches, and the records of the first search have to be in it.
    auto two = page(service, other, one.cursor, 300);
    ASSERT_EQ(service.calls.size(), 2u);
    EXPECT_FALSE(service.calls[0].hasCursor);
    EXPECT_FALSE(service.calls[1].hasCursor);
    auto returned = names(two.records);
    for (const auto& name : names(one.records))
        EXPECT_NE(std::find(returned.begin(), returned.end(), name), returned.end()) << name;
    // And a query cursor handed to the keyword merge is ignored in the same way.
    auto single = page(service, Filters{std::vector<std::string>{"neon"}}, std::nullopt, 5);
    // One prefix needs no merge, so the cursor it leaves is of the plain query kind.
    ASSERT_TRUE(single.cursor && single.cursor->query());
    service.calls.clear();
    page(service, first, single.cursor, 5);
    for (const auto& call : service.calls)
        EXPECT_FALSE(call.hasCursor);
}

TEST_F(CatalogServiceBrowseTests, MissingSceneTypeFallsBackToVideosAndLogsOnce) {
    auto sink = std::make_shared<platform::foundation::MemoryLogSink>();
    auto previous = platform::foundation::SystemLog::setSink(sink);
    const CatalogService::SceneRuntimes runtimes{{"alpha", {1, 2, 3}}, {"beta", {1, 2, 3}}};
    // Matches the start of the message only, since the text after the bracket depends on the
    // error.
    auto fallbackLines = [&] {
        int count = 0;
        for (const auto& entry : sink->entries())
            if (entry.subsystem == "com.pelwarn.Marivolt" && entry.category == "Catalog" &&
                entry.type == platform::foundation::LogType::error &&
                entry.message.rfind("Browse shows videos only: MarivoltScene schema not ready (", 0) == 0)
                ++count;
        return count;
    };
    for (int round = 0; round < 2; ++round) {
        RecordingService service(database());
        // Only the alpha query is made to fail; the beta query goes through to the container.
        service.failSceneType = "alpha";
        service.sceneFailure =
            cloud::Error(cloud::Error::Code::invalidArguments, "Did not find record type: MarivoltScene");
        auto got = names(allPages(
            service, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, runtimes}, 80));
        // The failing stream alone is dropped, so beta scenes are still expected in their places
        // among the videos. The runtimes list all three ABIs, so no check of the ABI is needed
        // here.
        auto want = expected(
            [](const MarivoltRecord& r) {
                return r.record()->recordType() == "Marivolt" || r.type() == "beta";
            },
            std::nullopt);
        EXPECT_EQ(got, want);
    }
    // Two services, two fallbacks, one line: the flag is per process (no other test here takes
    // the fallback).
    EXPECT_EQ(fallbackLines(), 1);
    // Put back only after the lines have been counted. The exchange affects the whole process, so
    // later tests would otherwise log into this sink.
    platform::foundation::SystemLog::setSink(previous);
    // Any other failure of a scene stream fails the page.
    RecordingService failing(database());
    failing.failSceneType = "beta";
    // The same error code as above, but with a text that does not speak of a missing type or
    // field. It is therefore no reason to fall back, and reaches the caller as a CloudKitError.
    failing.sceneFailure = cloud::Error(cloud::Error::Code::invalidArguments, "bad request");
    std::exception_ptr error;
    page(failing, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, runtimes},
         std::nullopt, 10, &error);
    ASSERT_TRUE(error);
    // The loading flag has to be cleared on the failure path as well, not only after a page that
    // succeeded.
    EXPECT_FALSE(failing.isLoading());
    try {
        std::rethrow_exception(error);
    } catch (const CloudKitError& failure) {
        EXPECT_EQ(failure.kind(), CloudKitError::Kind::operationFailed);
    }
}

TEST_F(CatalogServiceBrowseTests, FailedRecordFailsItsPageAndNegativeLimitIsACallerError) {
    CatalogService service(database());
    // The newest video is on the first page.
    auto newest = expected([](const MarivoltRecord& r) { return r.record()->recordType() == "Marivolt"; },
                           std::nullopt);
    // The default order is newest first, so the front is video-298, dated 2490; record 299 is a
    // scene.
    container_->faults().failRecord(cloud::RecordID(newest.front()), cloud::Error::Code::permissionFailure);
    std::exception_ptr error;
    // One unreadable record among the 20 fails the whole page; it is not quietly left out.
    page(service, {}, std::nullopt, 20, &error);
    ASSERT_TRUE(error);
    EXPECT_FALSE(service.isLoading());
    try {
        std::rethrow_exception(error);
    } catch (const CloudKitError& failure) {
        EXPECT_EQ(failure.kind(), CloudKitError::Kind::permissionDenied);
    }
    // Clears the planted fault, so the error below can only come from the limit.
    container_->faults().reset();

    std::exception_ptr negative;
    page(service, {}, std::nullopt, -1, &negative);
    ASSERT_TRUE(negative);
    // A wrong argument arrives as std::invalid_argument and is not turned into a CloudKitError,
    // which sets a caller's mistake apart from a failure of the service.
    EXPECT_THROW(std::rethrow_exception(negative), std::invalid_argument);
    EXPECT_FALSE(service.isLoading());
}
