/*
 * Answers a browse data source's catalog calls from plain fields, so that a test decides what
 * comes back and when. A test fills the held catalog, starts a load through the fixture, waits
 * until the call is recorded and releases it; the answer then runs back through the source into
 * its items. With holding switched off, the same load runs to its end in one go. Loads are tasks
 * on the shared main executor, which the helpers run until it is idle, so no sleeping is needed.
 * The fixture also installs process-wide analytics state and resets it after each test.
 */
#pragma once

// What the browse data source's tests share: wallpaper records made in memory, a catalog whose
// calls wait at gates until the test answers them, the analytics facade with a recording client,
// and preferences in a temporary suite.

#include "Marivolt/BrowseScreen/BrowseDataSource.hpp"
#include "Marivolt/BrowseScreen/LastSubmittedSearchText.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"

#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace marivolt::test {

using namespace std::chrono_literals;

// The tests fill this by position, as in {"T", "anime", {}, {}}, so the order of the fields must
// stay. An empty pair of braces leaves an optional unset.
struct WallpaperFields {
    std::optional<std::string> title;
    std::optional<std::string> category;
    std::vector<std::string> tags;
    std::vector<std::string> keywords;
    std::int64_t popularity = 0;
};

// The record exists in memory alone until a test saves it. Fields not covered here, such as the
// aspect ratio, are set by the caller afterwards.
inline MarivoltRecord wallpaper(const std::string& name, const WallpaperFields& fields = {}) {
    MarivoltRecord record(
        platform::cloud::Record::make(MarivoltRecord::recordType, platform::cloud::RecordID(name)));
    record.setTitle(fields.title);
    record.setCategoryIdentifier(fields.category);
    record.setTags(fields.tags);
    record.setKeywords(fields.keywords);
    record.setPopularityScore(fields.popularity);
    return record;
}

// Keeps order and duplicates, so tests can compare the result with an ordered list.
inline std::vector<std::string> namesOf(const std::vector<MarivoltRecord>& records) {
    std::vector<std::string> names;
    for (const auto& record : records)
        names.push_back(record.recordID().recordName);
    return names;
}

// A cursor the held catalog understands: the offset of the next page.
inline MarivoltPaginationCursor cursorAt(std::size_t offset) {
    platform::cloud::QueryCursor::State state;
    // The offset travels as decimal text: 60 becomes "60", which offsetOf() parses back.
    state.sealed = std::to_string(offset);
    return MarivoltPaginationCursor(
        platform::cloud::QueryCursor(std::make_shared<const platform::cloud::QueryCursor::State>(state)));
}
// No cursor gives no offset, which fetchPage() takes as the first page. std::stoul throws on text
// that is not a number, so this suits cursors made by cursorAt().
inline std::optional<std::size_t> offsetOf(const std::optional<MarivoltPaginationCursor>& cursor) {
    if (!cursor)
        return std::nullopt;
    return std::stoul(cursor->query()->state().sealed);
}

// Every call is recorded and, while `hold` is on, waits until the test releases it; its answer is
// made when it is released, so the test can change the answers in between.
class HeldCatalog : public BrowseCatalogServices {
public:
    // One entry serves the four kinds: a page fills the request, a trending call the two periods,
    // a record call the identifiers, and a shuffle call none of these.
    struct Call {
        std::string kind; // "page", "trending", "shuffle", "records"
        BrowsePageRequest request;
        std::optional<std::string> currentPeriod, comparisonPeriod;
        std::vector<platform::cloud::RecordID> ids;
        // Holds a value only while the call waits: wait() puts it in and release() takes it out.
        std::optional<platform::core::Continuation<void>> gate;
        bool answered = false;
    };

    // The catalog's pages: `pageSize` records of `catalog` per page from the cursor's offset.
    std::vector<MarivoltRecord> catalog;
    // Equal to the sixty items a load shows; tests set it to 10 or 70 to make pages and loads
    // drift apart.
    std::size_t catalogPageSize = 60;
    std::vector<std::string> trending, candidates;
    std::map<std::string, MarivoltRecord> byName;
    // Set to fail the next released call of any kind with this error.
    std::exception_ptr failNext;
    bool hold = true;
    // In the order the calls were made, counted over the sources of a test together. Answered
    // calls stay, so an index keeps its meaning until the test clears the list.
    std::deque<std::shared_ptr<Call>> calls;

    platform::core::Task<BrowsePage> fetchPage(BrowsePageRequest request,
                                               CatalogService::SceneRuntimes) override {
        auto call = record("page");
        call->request = request;
        co_await wait(call);
        // Worked out after the gate, from the catalog as it is on release. With 110 records and
        // pages of 60, no cursor gives records 0 to 59 and a cursor at 60; that cursor gives 60 to
        // 109 and none, as 120 is past the end. Sort order, keywords and filters of the request
        // are not applied; tests read them from the call.
        const std::size_t from = offsetOf(request.cursor).value_or(0);
        BrowsePage page;
        for (std::size_t i = from; i < std::min(catalog.size(), from + catalogPageSize); ++i)
            page.records.push_back(catalog[i]);
        if (from + catalogPageSize < catalog.size())
            page.cursor = cursorAt(from + catalogPageSize);
        co_return page;
    }
    platform::core::Task<std::vector<std::string>>
    trendingIDs(std::optional<std::string> current, std::optional<std::string> comparison) override {
        auto call = record("trending");
        call->currentPeriod = current;
        call->comparisonPeriod = comparison;
        co_await wait(call);
        co_return trending;
    }
    platform::core::Task<std::vector<std::string>> shuffleCandidateIDs() override {
        auto call = record("shuffle");
        co_await wait(call);
        co_return candidates;
    }
    // Neither recorded nor held, and free of any clock: four weeks ago is "week-4".
    std::string periodIdentifier(int weeksAgo) override { return "week-" + std::to_string(weeksAgo); }
    platform::core::Task<RecordResults> fetchRecords(std::vector<platform::cloud::RecordID> ids) override {
        auto call = record("records");
        call->ids = ids;
        co_await wait(call);
        RecordResults results;
        // Three outcomes per name: a record if byName has it, even when it is also listed as
        // missing; an unknownItem error if neither has it; and no entry at all if it is in missing
        // only.
        for (const auto& id : ids) {
            auto found = byName.find(id.recordName);
            if (found != byName.end())
                results[id] = platform::cloud::RecordResult{found->second.record(), nullptr};
            else if (!missing.contains(id.recordName))
                results[id] = platform::cloud::RecordResult{
                    nullptr, std::make_shared<platform::cloud::Error>(
                                 platform::cloud::Error::Code::unknownItem, "Record not found")};
        }
        co_return results;
    }
    // Names answered with no result at all (not even an error).
    std::set<std::string> missing;

    // Lets call `index` go on and runs the main executor until it settles.
    void release(std::size_t index) {
        // A failed ASSERT leaves release() but not the calling test, which then goes on with the
        // call unanswered.
        ASSERT_LT(index, calls.size());
        ASSERT_TRUE(calls[index]->gate) << "call " << index << " is not waiting";
        // The gate is emptied before it is resumed, so releasing the same call twice trips the
        // assertion above instead of resuming a continuation a second time.
        auto gate = *std::exchange(calls[index]->gate, std::nullopt);
        gate.resume();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // Runs the main executor until `count` calls were made.
    bool awaitCalls(std::size_t count) {
        // Calls already made count too, so this returns at once when there are enough; false means
        // that 5 seconds passed without them.
        return platform::core::MainExecutor::shared().runUntil([&] { return calls.size() >= count; }, 5s);
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& call : calls)
            out.push_back(call->kind);
        return out;
    }

private:
    std::shared_ptr<Call> record(std::string kind) {
        auto call = std::make_shared<Call>();
        call->kind = std::move(kind);
        calls.push_back(call);
        return call;
    }
    platform::core::Task<void> wait(std::shared_ptr<Call> call) {
        // Read when the call arrives: switching `hold` off later does not free a call that already
        // waits.
        if (hold) {
            // Capturing the parameter by reference works because it lives in this coroutine's
            // frame, which lasts while the call is suspended.
            auto body = [&call](platform::core::Continuation<void> continuation) {
                call->gate = continuation;
            };
            co_await platform::core::withContinuation<void>(body);
        }
        // Checked behind the gate and cleared by the exchange, so exactly one call fails: the
        // first to get here, held or not.
        if (failNext)
            std::rethrow_exception(std::exchange(failNext, nullptr));
    }
};

// Keeps tracked events for named() to search and ignores identity calls; a mutex guards the list
// in both track() and named().
class RecordingAnalytics final : public platform::analytics::AnalyticsClient {
public:
    void track(platform::analytics::TrackedEvent event) override {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }

    std::vector<platform::foundation::Json> named(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<platform::foundation::Json> found;
        for (const auto& event : events) {
            // Copies in tracking order; an event without properties yields a default Json, so the
            // count still equals the number of events.
            if (event.eventType == name)
                found.push_back(event.eventProperties.value_or(platform::foundation::Json()));
        }
        return found;
    }

    std::mutex mutex;
    std::vector<platform::analytics::TrackedEvent> events;
};

class BrowseDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before setup() so that the recording client is the one in use. The lambda
        // holds `this`, which TearDown() accounts for by resetting the facade while the fixture
        // still exists.
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return analytics; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        MarivoltAnalyticsSetup::setIsEnabled(true);
        // Drops whatever the set-up itself tracked, so a test starts from an empty list.
        analytics->events.clear();
        // This text is shared by the whole process and would otherwise carry over from the test
        // before.
        lastSubmittedSearchText().reset();
    }
    void TearDown() override {
        // Queued tasks finish first, while the catalog, the preferences and the analytics client
        // they may use are still there.
        platform::core::MainExecutor::shared().runUntilIdle();
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
    }

    std::shared_ptr<BrowseDataSource> make(std::optional<std::string> query = std::nullopt,
                                           BrowseSortOption sort = BrowseSortOption::mostRecent,
                                           std::optional<std::vector<std::string>> keywords = std::nullopt) {
        return BrowseDataSource::make(std::move(query), std::move(keywords), {}, {}, {}, {}, {}, sort,
                                      {catalog, &preferences});
    }
    // Starts a load of the next page as the grid does, in a task of its own.
    platform::core::TaskHandle<void> loadMore(const std::shared_ptr<BrowseDataSource>& source) {
        // The task holds its own reference to the source. With `hold` on, the run below ends at
        // the first gate and the handle is not done yet; with it off, the load has finished on
        // return.
        auto handle = platform::core::spawnOnMain(
            [source]() -> platform::core::Task<void> { co_await source->loadMore(); });
        platform::core::MainExecutor::shared().runUntilIdle();
        return handle;
    }
    void retry(const std::shared_ptr<BrowseDataSource>& source) {
        auto handle = platform::core::spawnOnMain(
            [source]() -> platform::core::Task<void> { co_await source->retry(); });
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    platform::foundation::TemporaryDirectory folder;
    // Initialised from the folder, so it must be declared after it; it is then also destroyed
    // before the folder.
    AppPreferences preferences{
        platform::foundation::UserDefaults("browse-tests", folder.path() / "defaults.plist")};
    std::shared_ptr<HeldCatalog> catalog = std::make_shared<HeldCatalog>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
};

} // namespace marivolt::test
