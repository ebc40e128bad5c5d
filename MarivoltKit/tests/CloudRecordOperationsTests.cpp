/*
 * Drives the paged queries, identifier fetches, whole-type inventories and batched saves of the
 * cloud layer from end to end, and checks their results, order, progress reports and errors. The
 * fixture gives each test a fresh container on its own temporary folder. The container's fault
 * injector both plants failures and counts the calls that reach the database, so a test resets it
 * between setup and the part it measures. Coroutines run on the main executor: through runOnMain
 * when a result is wanted, or spawned by hand when the error itself is examined. The inventory and
 * progress rules are also checked without any container, on hand-built pages and batches.
 */
#include "MarivoltKit/Cloud/BatchedRecordModification.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CompleteCloudKitQuery.hpp"
#include "MarivoltKit/Cloud/PagedRecordQueries.hpp"
#include "MarivoltKit/Cloud/RecordBatchSettings.hpp"
#include "MarivoltKit/Records/CuratedListRecord.hpp"
#include "MarivoltKit/Records/ThumbnailRecord.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace marivolt;
using namespace std::chrono_literals;
namespace core = platform::core;

namespace {

using cloud::CallKind;
using Code = cloud::Error::Code;

// Runs a task on the main executor to its end and returns its result (or throws its error).
template <class F> auto runOnMain(F body) {
    // The result is read after the executor has also gone idle, so work the task left queued has
    // run before the caller looks at the locals its lambdas captured. The wait uses EXPECT because
    // ASSERT returns without a value and cannot be used in a function that returns one.
    auto handle = core::spawnOnMain(std::move(body));
    EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    core::MainExecutor::shared().runUntilIdle();
    return handle.result();
}

// Each test gets a new instance, so records and faults do not carry over. The batch sizes are
// shared by the whole process and do carry over, which is why TearDown puts them back.
class CloudRecordOperationsTests : public ::testing::Test {
protected:
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder.path();
        // Waits that go through this hook return at once, so they add no real time to a test.
        settings.sleep = [](double) {};
        container = cloud::Container::make("iCloud.com.pelwarn.Marivolt", settings);
    }
    // Later tests count calls on the basis of a default of 100 and a maximum of 400. A test that
    // changes either value would otherwise alter the page and batch counts of those that follow.
    void TearDown() override {
        setMaximumRecordBatchSize(400);
        setDefaultRecordBatchSize(100);
    }
    cloud::Database& database() { return container->publicCloudDatabase(); }
    cloud::FaultInjector& faults() { return container->faults(); }

    // Saves `count` curated lists named "collection-<index>" in order.
    std::vector<cloud::RecordID> seedLists(int count) {
        std::vector<cloud::RecordPtr> records;
        for (int index = 0; index < count; ++index) {
            auto list = CKModel::make<CuratedListRecord>("collection-" + std::to_string(index));
            // The identifier is the bare index while the record name carries a prefix: record 3 is
            // named "collection-3" and has identifier "3". Tests compare names through names() and
            // identifiers through the typed model.
            list.setIdentifier(std::to_string(index));
            records.push_back(list.record());
        }
        std::vector<cloud::RecordID> ids;
        // Saves go in slices of at most 400, the last one cut to what is left: 250 records make
        // one call, 900 would make 400, 400 and 100.
        for (std::size_t start = 0; start < records.size(); start += 400) {
            std::vector<cloud::RecordPtr> batch(
                records.begin() + static_cast<std::ptrdiff_t>(start),
                records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), start + 400)));
            database().modifyRecords(batch, {});
        }
        // The ids follow creation order, so ids[n] is the record "collection-n"; tests rely on
        // this when they plant a fault on one index.
        for (const auto& record : records)
            ids.push_back(record->recordID());
        // Clears the calls counted while seeding, so a test's counts start at zero. Faults must
        // therefore be planted after seeding.
        faults().reset();
        return ids;
    }
    static std::vector<std::string> names(const std::vector<cloud::RecordPtr>& records) {
        std::vector<std::string> out;
        for (const auto& record : records)
            out.push_back(record->recordID().recordName);
        return out;
    }
    static std::vector<std::string> names(const std::vector<cloud::RecordID>& ids) {
        std::vector<std::string> out;
        for (const auto& id : ids)
            out.push_back(id.recordName);
        return out;
    }

    // Declared before the container because members are destroyed in reverse order: the fixture
    // lets go of the container before the folder object goes away.
    platform::foundation::TemporaryDirectory folder{"kit-cloud"};
    std::shared_ptr<cloud::Container> container;
};

TEST_F(CloudRecordOperationsTests, PageSizesFollowTheSharedSettingsWhichRefuseValuesBelowOne) {
    struct Case {
        std::optional<int> limit;
        int pageSize;
    };
    // No limit gives the default of 100, 50 passes through, 1000 is cut to the maximum of 400, and
    // 0 stays 0 instead of being raised or refused.
    for (const auto& [limit, pageSize] : {Case{std::nullopt, 100}, Case{50, 50}, Case{1000, 400}, Case{0, 0}})
        EXPECT_EQ(recordPageSize(limit), pageSize);
    // The maximum is read at the time of the call, so lowering it takes effect at once: 300 now
    // gives 200.
    setMaximumRecordBatchSize(200);
    EXPECT_EQ(recordPageSize(300), 200);

    for (int bad : {0, -1}) {
        EXPECT_THROW(setDefaultRecordBatchSize(bad), std::invalid_argument);
        EXPECT_THROW(setMaximumRecordBatchSize(bad), std::invalid_argument);
    }
    // The refused calls must leave the settings as they were: the default still 100, the maximum
    // still the 200 set above.
    EXPECT_EQ(defaultRecordBatchSize(), 100);
    EXPECT_EQ(maximumRecordBatchSize(), 200);

    // Writers and readers on several threads never see a value that was not set.
    std::vector<std::thread> threads;
    // Atomic because several threads may write it at once; a plain bool would be a data race.
    std::atomic<bool> sawBad{false};
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([thread, &sawBad] {
            // Each thread sets a value before it reads, so the initial 100 can no longer appear.
            // Odd threads write 10 and even ones 20, and a reader may see another thread's value,
            // so both are accepted.
            for (int round = 0; round < 2000; ++round) {
                setDefaultRecordBatchSize(thread % 2 ? 10 : 20);
                int value = defaultRecordBatchSize();
                if (value != 10 && value != 20)
                    sawBad = true;
            }
        });
    // The threads hold a reference to sawBad and a joinable std::thread ends the process when
    // destroyed, so all are joined before the flag is checked.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(sawBad);
}

TEST_F(CloudRecordOperationsTests, PagedQueriesWalkEveryPageInOrderAndSkipRefusedRecords) {
    auto ids = seedLists(250);
    cloud::Query query(CuratedListRecord::recordType, cloud::Predicate::truePredicate());

    auto all = runOnMain([&]() -> core::Task<std::vector<cloud::RecordPtr>> {
        co_return co_await fetchAllRecords(database(), query, std::nullopt);
    });
    // Compared by record name, position by position, so a missing, repeated or reordered record
    // fails here.
    EXPECT_EQ(names(all), names(ids));
    EXPECT_EQ(faults().callCount(CallKind::query), 3); // 100, 100, 50

    faults().reset();
    auto first = runOnMain([&]() -> core::Task<std::vector<cloud::RecordPtr>> {
        co_return co_await fetchFirstPage(database(), query, 50);
    });
    auto allNames = names(ids);
    EXPECT_EQ(names(first), std::vector<std::string>(allNames.begin(), allNames.begin() + 50));
    // One call shows that the remaining 200 records are not asked for once the first page is in.
    EXPECT_EQ(faults().callCount(CallKind::query), 1);

    // A refused record is left out with a line on standard output; the walk goes on.
    faults().reset();
    faults().failRecord(ids[3], Code::permissionFailure);
    std::vector<std::string> seen;
    // Capture has to start before the task runs, since the line is printed during the walk.
    testing::internal::CaptureStdout();
    runOnMain([&]() -> core::Task<int> {
        co_await forEach<CuratedListRecord>(
            database(), std::nullopt, std::nullopt, 400,
            [&](const CuratedListRecord& list) { seen.push_back(list.identifier()); });
        co_return 0;
    });
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen.size(), 249u);
    // With "3" left out, the identifiers seen run 0, 1, 2, 4, so index 3 now holds "4".
    EXPECT_EQ(seen[3], "4");
    // rfind with start position 0 can match only at the beginning, so this is a "starts with"
    // check. The newline count below then proves that exactly one line was printed.
    EXPECT_EQ(printed.rfind("Error fetching record: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);

    // The typed fetch with the server's page size.
    faults().clearRecordFaults(ids[3]);
    // (String literals stay out of the coroutine: g++ 12 cannot copy them into its frame.)
    auto prefix =
        cloud::Predicate::fromFormat("identifier BEGINSWITH %@", {cloud::FieldValue(std::string("24"))});
    auto typed = runOnMain([&]() -> core::Task<std::vector<CuratedListRecord>> {
        co_return co_await fetchAll<CuratedListRecord>(database(), prefix, std::nullopt);
    });
    ASSERT_EQ(typed.size(), 11u); // 24 and 240..249
    EXPECT_EQ(typed.front().identifier(), "24");

    // The typed fetch leaves a refused record out with the same line.
    faults().failRecord(ids[245], Code::permissionFailure);
    testing::internal::CaptureStdout();
    auto withRefusal = runOnMain([&]() -> core::Task<std::vector<CuratedListRecord>> {
        co_return co_await fetchAll<CuratedListRecord>(database(), prefix, std::nullopt);
    });
    printed = testing::internal::GetCapturedStdout();
    // Record 245 is one of the eleven matches (24 and 240 to 249), so refusing it leaves ten.
    EXPECT_EQ(withRefusal.size(), 10u);
    EXPECT_EQ(printed.rfind("Error fetching record: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

TEST_F(CloudRecordOperationsTests, AFailedPageEndsTheQueryWithThePlatformErrorAfterEarlierCallbacks) {
    // At 100 a page this makes two pages, 100 and then 50.
    seedLists(150);
    int delivered = 0;
    // The first page answers, the second fails.
    faults().delayNext(1, 0, CallKind::query);
    auto handle = core::spawnOnMain([&]() -> core::Task<void> {
        co_await forEachRecord(database(), CuratedListRecord::recordType, std::nullopt, std::nullopt, 100,
                               [&](const cloud::RecordPtr&) {
                                   // The failure is armed from inside the hundredth callback, when
                                   // the first page has been handed over in full, so it hits the
                                   // request for the second page. This depends on the next page
                                   // not being asked for before the callbacks of the current one
                                   // have run.
                                   if (++delivered == 100)
                                       faults().failNext(1, Code::serviceUnavailable, CallKind::query);
                               });
    });
    // ASSERT stops the test here on a timeout, so result() is not called on an unfinished task.
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    try {
        handle.result();
        FAIL() << "the second page should fail";
    } catch (const cloud::Error& error) {
        EXPECT_EQ(error.code(), Code::serviceUnavailable);
    }
    // All of the first page was delivered before the error, and none of the second.
    EXPECT_EQ(delivered, 100);
}

TEST_F(CloudRecordOperationsTests, FetchByIdentifierBatchesKeepsRequestedOrderAndReportsProgress) {
    auto ids = seedLists(7);
    // The batch size handed on is bounded by the maximum.
    int handedBatchSize = 0;
    // Notes the batch size it is handed, then forwards to the real fetch with a size of 3, so that
    // five identifiers are enough to need more than one request.
    RecordBatchFetch spy = [&](std::vector<cloud::RecordID> requested, int batchSize,
                               CloudKitRequestPolicy policy, std::function<void(double)> onProgress,
                               std::function<void(std::shared_ptr<cloud::DatabaseOperation>)> add) {
        handedBatchSize = batchSize;
        return CloudKitManager::fetch(std::move(requested), 3, policy, std::move(onProgress), std::move(add));
    };
    std::vector<double> progress;
    // Deliberately not in saved order, so an answer in storage order would fail the name
    // comparison below.
    std::vector<cloud::RecordID> requested{ids[6], ids[0], ids[3], ids[1], ids[5]};
    auto fetched = runOnMain([&]() -> core::Task<std::vector<cloud::RecordPtr>> {
        co_return co_await fetchRecords(
            database(), requested, 1000, CloudKitRequestPolicy{},
            [&](double value) { progress.push_back(value); }, spy);
    });
    // The requested 1000 is cut to the maximum of 400 before it reaches the fetch function.
    EXPECT_EQ(handedBatchSize, 400);
    EXPECT_EQ(names(fetched), names(requested));
    EXPECT_EQ(faults().callCount(CallKind::fetch), 2); // 3 + 2
    ASSERT_FALSE(progress.empty());
    // is_sorted accepts equal neighbours: progress may repeat a value but must never fall, and it
    // has to end at 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // A dropped record is left out; a refused one fails the fetch with its error.
    faults().dropRecord(ids[3]);
    // No fetch function is passed from here on, so the default one is used. Four of the five
    // requested records come back, with no error for the missing one.
    auto withoutDropped = runOnMain([&]() -> core::Task<std::vector<cloud::RecordPtr>> {
        co_return co_await fetchRecords(database(), requested, std::nullopt, CloudKitRequestPolicy{},
                                        nullptr);
    });
    EXPECT_EQ(withoutDropped.size(), 4u);
    faults().failRecord(ids[1], Code::permissionFailure);
    auto handle = core::spawnOnMain([&]() -> core::Task<std::vector<cloud::RecordPtr>> {
        co_return co_await fetchRecords(database(), requested, std::nullopt, CloudKitRequestPolicy{},
                                        nullptr);
    });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    try {
        handle.result();
        FAIL() << "a refused record should fail the fetch";
    } catch (const CloudKitError& error) {
        // Here the refusal arrives as a CloudKitError with its own kind, unlike the query tests,
        // which catch the platform's cloud::Error.
        EXPECT_EQ(error.kind(), CloudKitError::Kind::permissionDenied);
    }

    // Nothing to fetch: progress 1 and nothing asked.
    faults().reset();
    std::vector<double> emptyProgress;
    auto none = runOnMain([&]() -> core::Task<std::vector<cloud::RecordPtr>> {
        co_return co_await fetchRecords(database(), {}, std::nullopt, CloudKitRequestPolicy{},
                                        [&](double value) { emptyProgress.push_back(value); });
    });
    EXPECT_TRUE(none.empty());
    // Exactly one report, so a caller waiting for 1 is still told that an empty fetch is finished.
    EXPECT_EQ(emptyProgress, std::vector<double>{1.0});
    EXPECT_EQ(faults().callCount(CallKind::fetch), 0);
}

// ---- strict inventory --------------------------------------------------------------------------

using Page = CompleteCloudKitQuery::Page<int>;

// Builds a successful result: a record and a null error. The type can be changed to make a record
// that does not belong in the list.
cloud::RecordResult listRecord(const std::string& name, const char* type = CuratedListRecord::recordType) {
    return cloud::RecordResult{cloud::Record::make(type, cloud::RecordID(name)), nullptr};
}

// Pages of record names; page i's cursor is i + 1 while pages follow.
struct PageSource {
    // Each entry holds the identifier it is listed under beside the result itself, so a case can
    // make the two disagree.
    std::vector<std::vector<std::pair<cloud::RecordID, cloud::RecordResult>>> pages;
    // Makes every page announce another one, however few pages are given.
    bool endless = false;
    int nextCalls = 0;

    // Example with three pages: page 0 gives cursor 1, page 1 gives cursor 2, and page 2 gives
    // none because 2 + 1 is not below 3. An index past the end yields an empty page, so an endless
    // source adds no duplicates and the page limit is what stops it.
    Page page(int index) {
        Page out;
        if (index < static_cast<int>(pages.size()))
            out.results = pages[static_cast<std::size_t>(index)];
        if (endless || index + 1 < static_cast<int>(pages.size()))
            out.cursor = index + 1;
        return out;
    }
    std::vector<CuratedListRecord> collect() {
        // The lambdas hold a pointer to this source, which is sound because runOnMain waits for
        // the task before collect returns.
        return runOnMain([this]() -> core::Task<std::vector<CuratedListRecord>> {
            co_return co_await CompleteCloudKitQuery::collect<CuratedListRecord, int>(
                [this]() -> core::Task<Page> { co_return page(0); },
                [this](int cursor) -> core::Task<Page> {
                    // Counts follow-up pages only; the first page comes through the other function
                    // and is not included.
                    ++nextCalls;
                    co_return page(cursor);
                });
        });
    }
};

std::pair<cloud::RecordID, cloud::RecordResult> entry(const std::string& name) {
    return {cloud::RecordID(name), listRecord(name)};
}

TEST(CompleteCloudKitQuery, AcceptsOnlyCompleteConsistentInventories) {
    struct Case {
        const char* name;
        PageSource source;
        std::optional<int> code; // absent: success
        std::size_t count = 0;
    };
    // The opposite shape of a good result: no record, and an error that says why.
    cloud::RecordResult refused{nullptr, std::make_shared<cloud::Error>(Code::networkFailure, "lost")};
    // 422 stands for a listing that contradicts itself, 413 for too many pages. The -1 is a marker
    // of this table: it means the record's own cloud::Error is expected to come through unchanged.
    // The duplicate sits two pages after its first appearance, so names must be remembered across
    // the whole walk and not just within a page.
    std::vector<Case> cases{
        {"empty", PageSource{{{}}}, std::nullopt, 0},
        {"three pages", PageSource{{{entry("a"), entry("b")}, {entry("c"), entry("d")}, {entry("e")}}},
         std::nullopt, 5},
        {"duplicate on page three", PageSource{{{entry("a"), entry("b")}, {entry("c")}, {entry("a")}}}, 422},
        {"another record type",
         PageSource{{{entry("a"), {cloud::RecordID("x"), listRecord("x", "Thumbnail")}}}}, 422},
        {"listed under another identifier", PageSource{{{{cloud::RecordID("a"), listRecord("b")}}}}, 422},
        {"endless pages", PageSource{{{entry("a")}}, true}, 413},
        {"refused record on page two", PageSource{{{entry("a")}, {{cloud::RecordID("b"), refused}}}}, -1},
    };
    for (auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            auto collected = testCase.source.collect();
            // Reached only when nothing was thrown, so a case that expects an error fails here.
            EXPECT_FALSE(testCase.code);
            EXPECT_EQ(collected.size(), testCase.count);
            // Only the three-page case has five records; its last one shows that page order is
            // kept.
            if (testCase.count == 5) {
                EXPECT_EQ(collected[4].recordID().recordName, "e");
            }
        } catch (const CompleteCloudKitQuery::Error& error) {
            // ASSERT because the next lines dereference the optional.
            ASSERT_TRUE(testCase.code);
            EXPECT_EQ(error.code(), *testCase.code);
            EXPECT_STREQ(error.domain(), "CompleteCloudKitQuery");
            EXPECT_EQ(error.userInfo().size(), 1u);
            EXPECT_EQ(error.userInfo().at("NSLocalizedDescription"),
                      *testCase.code == 413 ? "Catalog inventory exceeded the page limit."
                                            : "Catalog inventory contained an invalid or duplicate record.");
        } catch (const cloud::Error& error) {
            EXPECT_EQ(testCase.code, std::optional<int>(-1));
            EXPECT_EQ(error.code(), Code::networkFailure);
        }
    }
    PageSource endless{{{entry("a")}}, true};
    EXPECT_THROW(endless.collect(), CompleteCloudKitQuery::Error);
    // The limit allows the first page and 1000 more; the error comes when the last of these still
    // carries a cursor.
    EXPECT_EQ(endless.nextCalls, 1000);
    PageSource single{{{}}};
    single.collect();
    // A page without a cursor ends the walk, even when it is empty.
    EXPECT_EQ(single.nextCalls, 0);
}

TEST_F(CloudRecordOperationsTests, CatalogInventoryReadsTheWholeTypeOrFailsWhole) {
    auto ids = seedLists(230);
    auto inventory = runOnMain([&]() -> core::Task<std::vector<CuratedListRecord>> {
        co_return co_await fetchCatalogInventory<CuratedListRecord>(database(), std::nullopt, std::nullopt);
    });
    EXPECT_EQ(inventory.size(), 230u);
    // Shows that the 230 records took several pages without fixing the page size.
    EXPECT_GT(faults().callCount(CallKind::query), 1);

    // The same refusal that forEach and fetchAll skip with a printed line fails the inventory as a
    // whole, so a caller never takes a partial list for the full one.
    faults().failRecord(ids[150], Code::permissionFailure);
    auto handle = core::spawnOnMain([&]() -> core::Task<std::vector<CuratedListRecord>> {
        co_return co_await fetchCatalogInventory<CuratedListRecord>(database(), std::nullopt, std::nullopt);
    });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    try {
        handle.result();
        FAIL();
    } catch (const cloud::Error& error) {
        EXPECT_EQ(error.code(), Code::permissionFailure);
    }
}

// ---- batched modification ----------------------------------------------------------------------

std::vector<cloud::RecordPtr> newThumbnails(int count, const std::string& prefix = "t") {
    std::vector<cloud::RecordPtr> records;
    for (int index = 0; index < count; ++index)
        records.push_back(CKModel::make<ThumbnailRecord>(prefix + std::to_string(index)).record());
    return records;
}

// Batches weigh the same whatever their size: one record completes the first of three and gives
// 1/3. In the second, two of four records at 0.5 make a mean of 1.0 / 4 = 0.25, so the total is (1
// + 0.25) / 3.
TEST(BatchedSaveProgress, RunningBatchCountsItsRecordsMean) {
    BatchedSaveProgress progress(3);
    progress.beginBatch({cloud::RecordID("a")});
    EXPECT_DOUBLE_EQ(progress.completeBatch(), 1.0 / 3);
    progress.beginBatch(
        {cloud::RecordID("b"), cloud::RecordID("c"), cloud::RecordID("d"), cloud::RecordID("e")});
    progress.recordProgress(cloud::RecordID("b"), 0.5);
    EXPECT_DOUBLE_EQ(progress.recordProgress(cloud::RecordID("c"), 0.5), (0.25 + 1) / 3);
}

TEST_F(CloudRecordOperationsTests, BatchedSavesKeepOrderReportProgressAndStopAtTheFirstFailedBatch) {
    auto records = newThumbnails(250);
    std::vector<double> progress;
    runOnMain([&]() -> core::Task<int> {
        co_await modifyAllRecordsWithProgress(database(), records, 25,
                                              [&](double value) { progress.push_back(value); });
        co_return 0;
    });
    // 250 records in three calls means the default batch size of 100 applies (100, 100, 50); the
    // 25 passed above does not set it.
    EXPECT_EQ(faults().callCount(CallKind::modify), 3);
    // The limit of 400 brings all 250 records back in one answer, so their order can be compared
    // directly.
    auto stored =
        database().records(cloud::Query(ThumbnailRecord::recordType, cloud::Predicate::truePredicate()),
                           std::nullopt, std::nullopt, 400);
    ASSERT_EQ(stored.matchResults.size(), 250u);
    for (std::size_t index = 0; index < 250; ++index)
        EXPECT_EQ(stored.matchResults[index].first, records[index]->recordID());
    // Per-record reports, then 1/3, 2/3 and exactly 1 at the batch ends.
    ASSERT_EQ(progress.size(), 253u);
    // Reports 0 to 99 belong to the first batch's records and 100 to its end. The second batch
    // fills 101 to 200 and ends at 201, and the third ends at 252, which gives 253 in all.
    EXPECT_DOUBLE_EQ(progress[100], 1.0 / 3);
    EXPECT_DOUBLE_EQ(progress[201], 2.0 / 3);
    // Compared exactly, not approximately: the final report must be 1 itself and not a rounded sum
    // of thirds.
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // The second of three batches holds a stale copy: that batch fails as a whole (atomic), its
    // error names the record, the third is never sent and nothing is reported after the failure.
    auto again = newThumbnails(300, "u");
    database().save(*cloud::Record::make(ThumbnailRecord::recordType, cloud::RecordID("u150")));
    // Fetching and saving again moves the stored u150 on, while the copy in the list was built
    // locally and knows nothing of either save. Index 150 falls in the second batch, 100 to 199.
    database().save(*database().record(cloud::RecordID("u150")));
    faults().reset();
    progress.clear();
    auto handle = core::spawnOnMain([&]() -> core::Task<void> {
        co_await modifyAllRecordsWithProgress(database(), again, std::nullopt,
                                              [&](double value) { progress.push_back(value); });
    });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    try {
        handle.result();
        FAIL() << "the second batch should fail";
    } catch (const cloud::Error& error) {
        EXPECT_EQ(error.code(), Code::partialFailure);
        EXPECT_TRUE(error.partialErrors().count(cloud::RecordID("u150")));
    }
    EXPECT_EQ(faults().callCount(CallKind::modify), 2);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0 / 3);
    // u99 closes the first batch and is stored. u100 had no conflict of its own but shares a batch
    // with u150, so it is not stored either. u299 belongs to the batch that was never sent.
    EXPECT_NO_THROW(database().record(cloud::RecordID("u99")));
    EXPECT_THROW(database().record(cloud::RecordID("u100")), cloud::Error);
    EXPECT_THROW(database().record(cloud::RecordID("u299")), cloud::Error);
}

TEST_F(CloudRecordOperationsTests, ModifyAllRecordsSavesThenDeletesInBatches) {
    auto existing = newThumbnails(30, "old");
    // Saved directly so that the records exist before they are deleted; the reset below keeps this
    // call out of the count.
    database().modifyRecords(existing, {});
    std::vector<cloud::RecordID> doomed;
    for (const auto& record : existing)
        doomed.push_back(record->recordID());
    faults().reset();
    runOnMain([&]() -> core::Task<int> {
        co_await modifyAllRecords(database(), newThumbnails(150), doomed);
        co_return 0;
    });
    EXPECT_EQ(faults().callCount(CallKind::modify), 3); // 100, 50, then 30 deletions
    EXPECT_THROW(database().record(cloud::RecordID("old0")), cloud::Error);
    // t149 is the last record of the second save batch, so finding it shows that both batches were
    // stored.
    EXPECT_NO_THROW(database().record(cloud::RecordID("t149")));

    // Nothing to do sends nothing; a failed save batch attempts no deletion.
    faults().reset();
    runOnMain([&]() -> core::Task<int> {
        co_await modifyAllRecords(database(), std::nullopt, std::nullopt);
        co_return 0;
    });
    EXPECT_EQ(faults().callCount(CallKind::modify), 0);
    database().save(*CKModel::make<ThumbnailRecord>("keep").record());
    faults().reset();
    // Armed after "keep" is stored and the counts are cleared, so it hits the first save batch.
    faults().failNext(1, Code::serviceUnavailable, CallKind::modify);
    auto neverSaved = newThumbnails(5, "never");
    std::vector<cloud::RecordID> kept{cloud::RecordID("keep")};
    auto handle = core::spawnOnMain(
        [&]() -> core::Task<void> { co_await modifyAllRecords(database(), neverSaved, kept); });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    EXPECT_THROW(handle.result(), cloud::Error);
    // The single call is the failed save. The deletion of "keep" would have been a second one, and
    // the record is still there.
    EXPECT_EQ(faults().callCount(CallKind::modify), 1);
    EXPECT_NO_THROW(database().record(cloud::RecordID("keep")));
}

} // namespace
