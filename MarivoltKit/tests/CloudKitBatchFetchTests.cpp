/*
 * Fetches records in batches from a container in a temporary folder and checks order, progress,
 * error mapping and cancellation, then tests the progress counter, the accumulators and the
 * operation bridge on their own. The fixture's fetch helper spawns the static fetch on the main
 * executor and collects names, error and progress in one outcome. Tests steer a fetch in two ways:
 * by faults planted in the container, and by a wrapper around submission that may alter an
 * operation or cancel the task before passing the operation on. Counters and faults live in the
 * container, so they are reset between parts of a test.
 */
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitFetchProgress.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitOperationBridge.hpp"
#include "MarivoltKit/Cloud/CloudKitRecordAccumulator.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using Code = cloud::Error::Code;
using Kind = CloudKitError::Kind;
using Operation = std::shared_ptr<cloud::DatabaseOperation>;

namespace {

// Works on a container of its own instead of the shared one, so it has no process-wide settings to
// restore.
class CloudKitBatchFetchTests : public ::testing::Test {
protected:
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder_.path();
        settings.sleep = [](double) {};
        container_ = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        std::vector<cloud::RecordPtr> records;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            records.push_back(cloud::Record::make("Marivolt", cloud::RecordID(name)));
            // Filled in the order of the names, so ids_[0] is "a" and ids_[1] is "b" throughout
            // the tests.
            ids_.emplace_back(name);
        }
        database().modifyRecords(records, {});
        // Clears what the saving above may have counted, so the tests count only their own calls.
        faults().reset();
    }
    cloud::Database& database() { return container_->publicCloudDatabase(); }
    cloud::FaultInjector& faults() { return container_->faults(); }
    std::function<void(Operation)> submit() {
        return [this](Operation operation) { database().add(std::move(operation)); };
    }

    // When the fetch throws, names stays empty and error is set; progress keeps whatever was
    // reported up to then.
    struct Outcome {
        std::vector<std::string> names;
        std::exception_ptr error;
        std::vector<double> progress;
    };
    // Runs the fetch on the main executor; `adding` may wrap the submission (default: the database).
    Outcome
    fetch(std::vector<cloud::RecordID> ids, int batchSize,
          std::function<void(Operation, core::TaskHandle<std::vector<cloud::RecordPtr>>&)> adding = {}) {
        // The coroutine and its callbacks write to these locals by reference, so the helper must
        // not return while any of that work is still running.
        Outcome outcome;
        // Declared ahead of the wrapper, which borrows it. It is empty until the spawn below fills
        // it, and that has to happen before the first submission, because some wrappers cancel
        // through it.
        core::TaskHandle<std::vector<cloud::RecordPtr>> handle;
        std::function<void(Operation)> add = submit();
        if (adding)
            add = [&adding, &handle](Operation operation) { adding(std::move(operation), handle); };
        auto body = [&, ids]() -> core::Task<std::vector<cloud::RecordPtr>> {
            co_return co_await CloudKitManager::fetch(
                ids, batchSize, CloudKitRequestPolicy::interactive,
                [&outcome](double value) { outcome.progress.push_back(value); }, add);
        };
        handle = core::spawnOnMain(body);
        auto& main = core::MainExecutor::shared();
        EXPECT_TRUE(main.runUntil([&] { return handle.isDone(); }, 20s));
        // A fetch that failed or was cancelled can end before its operation does. Late callbacks
        // would otherwise reach locals that are gone.
        database().waitUntilIdle();
        main.runUntilIdle(); // progress posted by the operation's last callbacks
        // result() throws what the fetch threw. The error is kept as a pointer so each test can
        // examine its type.
        try {
            for (const auto& record : handle.result())
                outcome.names.push_back(record->recordID().recordName);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }

    // Declared before the container, so the folder is destroyed after it.
    platform::foundation::TemporaryDirectory folder_{"kit-cloudkit-fetch"};
    std::shared_ptr<cloud::Container> container_;
    std::vector<cloud::RecordID> ids_;
};

// Accepts only CloudKitError: another type passes through and fails the calling test. The pointer
// must not be null, as rethrowing a null one is undefined, so callers assert that there is an
// error first.
Kind kindOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudKitError& mapped) {
        return mapped.kind();
    }
}

TEST_F(CloudKitBatchFetchTests, BatchesKeepRequestedOrderAndEndAtOne) {
    struct Case {
        const char* name;
        std::vector<cloud::RecordID> ids;
        int batchSize;
        std::vector<std::string> names;
        int operations;
    };
    const cloud::RecordID a("a"), b("b"), c("c"), d("d"), e("e");
    // The operation count is the number of identifiers divided by the batch size, rounded up: 5 by
    // 3 makes 2. Sizes of 0 and -4 act as 1, giving one operation per identifier. Repeats are not
    // removed before splitting, so {a, b, a, a} by 2 still makes two operations and returns four
    // names.
    const std::vector<Case> cases = {
        {"two batches", {e, a, c, b, d}, 3, {"e", "a", "c", "b", "d"}, 2},
        {"batch size 0", {c, a, b}, 0, {"c", "a", "b"}, 3},
        {"negative batch size", {b, a}, -4, {"b", "a"}, 2},
        {"repeated identifiers", {a, b, a, a}, 2, {"a", "b", "a", "a"}, 2},
        {"one batch for all", {a, b, c}, 400, {"a", "b", "c"}, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        faults().reset();
        auto outcome = fetch(test.ids, test.batchSize);
        ASSERT_FALSE(outcome.error);
        EXPECT_EQ(outcome.names, test.names);
        EXPECT_EQ(faults().callCount(cloud::CallKind::fetch), test.operations);
        ASSERT_FALSE(outcome.progress.empty());
        EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
        // Compared exactly: the last report has to be 1.0 itself, not a sum that comes close.
        EXPECT_EQ(outcome.progress.back(), 1.0);
        // Progress counts each distinct identifier once.
        std::set<cloud::RecordID> distinct(test.ids.begin(), test.ids.end());
        // For {a, b, a, a} there are two distinct identifiers, so 0.5 and 1.0 pass. A count over
        // all four would allow 0.25, which is half a step here and fails.
        for (double value : outcome.progress) {
            double steps = value * static_cast<double>(distinct.size());
            EXPECT_NEAR(steps, std::round(steps), 1e-9) << value;
        }
    }

    faults().reset();
    // Nothing to fetch still reports completion once, and without submitting an operation.
    auto empty = fetch({}, 10);
    EXPECT_TRUE(empty.names.empty());
    EXPECT_EQ(empty.progress, std::vector<double>{1.0});
    EXPECT_EQ(faults().callCount(cloud::CallKind::fetch), 0);

    // A record the service leaves out is simply absent.
    faults().reset();
    // "b" shares the first batch with "a" and "c" is alone in the second, so the fetch must also
    // carry on past the gap.
    faults().dropRecord(ids_[1]);
    EXPECT_EQ(fetch({ids_[0], ids_[1], ids_[2]}, 2).names, (std::vector<std::string>{"a", "c"}));
}

TEST_F(CloudKitBatchFetchTests, TheFirstRefusedRecordFailsTheFetchWithItsMappedError) {
    struct Case {
        const char* name;
        cloud::RecordID second;
        // Empty for the missing record, which needs no fault because it was never saved.
        std::optional<Code> planted;
        Kind expected;
    };
    const std::vector<Case> cases = {
        {"missing record", cloud::RecordID("nowhere"), std::nullopt, Kind::recordNotFound},
        {"refused record", ids_[1], Code::permissionFailure, Kind::permissionDenied},
        {"a code without a case of its own", ids_[1], Code::zoneBusy, Kind::operationFailed},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        faults().reset();
        if (test.planted)
            faults().failRecord(test.second, *test.planted);
        std::vector<Operation> added;
        // With a batch size of 3 the refused record is in the first batch and ids_[3] would be
        // alone in a second one. The operations are kept so their number and state can be checked
        // afterwards.
        auto outcome = fetch({ids_[0], test.second, ids_[2], ids_[3]}, 3, [&](Operation operation, auto&) {
            added.push_back(operation);
            database().add(operation);
        });
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(kindOf(outcome.error), test.expected);
        ASSERT_EQ(added.size(), 1u); // the second batch never starts
        // The refusal of one record ends the fetch, and the operation that was fetching its
        // neighbours is cancelled along with it.
        EXPECT_TRUE(added[0]->isCancelled());
        // A failed fetch must not report completion.
        for (double value : outcome.progress)
            EXPECT_LT(value, 1.0);
    }

    // A whole operation that fails gives its mapped error.
    faults().reset();
    // Fails the call as a whole instead of one record in it; the error takes a different way into
    // the fetch but is mapped alike.
    faults().failNext(1, Code::networkUnavailable, cloud::CallKind::fetch);
    auto outcome = fetch({ids_[0]}, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(kindOf(outcome.error), Kind::networkUnavailable);
}

TEST_F(CloudKitBatchFetchTests, CancellationDuringABatchIsCancelledAndBetweenBatchesTheTaskError) {
    // While the first batch runs: the operation is cancelled, the fetch throws `cancelled`.
    std::vector<Operation> added;
    // The task is cancelled before the database receives the operation, which is why no fetch call
    // is counted below.
    auto during = fetch(ids_, 2, [&](Operation operation, auto& handle) {
        added.push_back(operation);
        handle.cancel();
        database().add(operation);
    });
    ASSERT_TRUE(during.error);
    EXPECT_EQ(kindOf(during.error), Kind::cancelled);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0]->isCancelled());
    EXPECT_EQ(faults().callCount(cloud::CallKind::fetch), 0);

    // After the first batch completed: the next batch's check throws the task cancellation error.
    faults().reset();
    added.clear();
    auto between = fetch(ids_, 2, [&](Operation operation, auto& handle) {
        added.push_back(operation);
        // Wrappers receive the base type; the result block belongs to the derived one.
        auto fetchOperation = std::dynamic_pointer_cast<cloud::FetchRecordsOperation>(operation);
        // Taken before the block is replaced, since the replacement still has to call it for the
        // fetch to resume.
        auto completion = fetchOperation->fetchRecordsResultBlock;
        // The batch's end and the cancellation happen in one turn of the main executor, where the
        // fetch runs: the fetch resumes only after both, so its next check sees the cancellation.
        fetchOperation->fetchRecordsResultBlock = [completion, handle](const cloud::ErrorPtr& error) {
            // Completion must come first. Cancelling first would hit a batch still in flight and
            // give the result of the case above. The handle is captured by value, so the posted
            // work does not depend on the wrapper's reference.
            core::MainExecutor::shared().post([completion, handle, error] {
                completion(error);
                handle.cancel();
            });
        };
        database().add(operation);
    });
    ASSERT_TRUE(between.error);
    // A plain task cancellation, not a CloudKitError, because no operation was running when it was
    // noticed.
    EXPECT_THROW(std::rethrow_exception(between.error), core::CancellationError);
    EXPECT_EQ(added.size(), 1u);
    EXPECT_EQ(faults().callCount(cloud::CallKind::fetch), 1);
    // Two of five records were fetched, so the last report can be no higher than 0.4.
    ASSERT_FALSE(between.progress.empty());
    EXPECT_LT(between.progress.back(), 1.0);
}

TEST_F(CloudKitBatchFetchTests, OutOfRangeReportsFromTheOperationNeverLeaveZeroToOne) {
    // The operation reports NaN, -1 and 1.5 for each record before its real progress.
    auto outcome = fetch({ids_[0], ids_[1], ids_[2], ids_[3]}, 2, [&](Operation operation, auto&) {
        auto fetchOperation = std::dynamic_pointer_cast<cloud::FetchRecordsOperation>(operation);
        auto real = fetchOperation->perRecordProgressBlock;
        // Has to be replaced before the operation is added, after which its blocks may already be
        // called.
        fetchOperation->perRecordProgressBlock = [real](const cloud::RecordID& id, double fraction) {
            // These come before the true fraction on purpose: once 1.5 has counted as a whole
            // record, the true value can add nothing and must not lower the total.
            for (double odd : {double(NAN), -1.0, 1.5})
                real(id, odd);
            real(id, fraction);
        };
        database().add(operation);
    });
    ASSERT_FALSE(outcome.error);
    ASSERT_FALSE(outcome.progress.empty());
    for (double value : outcome.progress) {
        // Both comparisons are false for NaN, so a NaN that slipped through would fail here too.
        EXPECT_TRUE(value >= 0 && value <= 1) << value;
        // 1.5 counts as a whole record: every report is a multiple of a quarter.
        EXPECT_DOUBLE_EQ(value * 4, std::round(value * 4));
    }
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_EQ(outcome.progress.back(), 1.0);
}

TEST(CloudKitFetchProgressTests, FractionsOnlyGrowWithinZeroAndOne) {
    const cloud::RecordID a("a"), b("b");
    std::vector<double> reported;
    // "a" is listed twice but counts once, so each of the two identifiers weighs one half.
    CloudKitFetchProgress progress({a, b, a}, [&](double value) { reported.push_back(value); });
    struct Step {
        cloud::RecordID id;
        double fraction;
        std::vector<double> reported; // all reports so far
    };
    // The total is the sum of the stored fractions divided by 2: a at 0.5 gives 0.25, then b
    // clamped to 1 gives (0.5 + 1) / 2 = 0.75, and a at 1 completes it. The steps depend on each
    // other, so their order matters.
    const std::vector<Step> steps = {
        {a, 0.5, {0.25}},
        {a, 0.25, {0.25}},                 // lower than stored: nothing
        {a, -1, {0.25}},                   // clamped to 0: lower, nothing
        {a, NAN, {0.25}},                  // not finite: ignored
        {b, INFINITY, {0.25}},             // not finite: ignored
        {cloud::RecordID("x"), 1, {0.25}}, // not requested
        {b, 1.5, {0.25, 0.75}},            // clamped to 1
        {b, 1.0, {0.25, 0.75}},            // unchanged
        {a, 1.0, {0.25, 0.75, 1.0}},
    };
    for (const auto& step : steps) {
        progress.update(step.id, step.fraction);
        EXPECT_EQ(reported, step.reported) << step.id.recordName << " " << step.fraction;
    }
    // Writes to the same vector as before. The size stays at 3, which shows that neither finishing
    // nor a later update reports anything.
    CloudKitFetchProgress finished({a}, [&](double value) { reported.push_back(value); });
    finished.setFinished();
    finished.update(a, 1.0);
    EXPECT_EQ(reported.size(), 3u);
}

TEST(CloudKitAccumulatorTests, RecordsInRequestedOrderAndTheFirstQueryError) {
    CloudKitRecordAccumulator records;
    auto a = cloud::Record::make("Marivolt", cloud::RecordID("a"));
    auto b = cloud::Record::make("Marivolt", cloud::RecordID("b"));
    // Added in the reverse of the requested order, so a result in order of arrival would fail.
    records.add(b);
    records.add(a);
    // The unknown identifier is skipped and the repeated one is returned twice, as the same record
    // object.
    auto ordered = records.records(
        {cloud::RecordID("a"), cloud::RecordID("none"), cloud::RecordID("b"), cloud::RecordID("a")});
    EXPECT_EQ(ordered, (std::vector<cloud::RecordPtr>{a, b, a}));

    CloudKitQueryRecordAccumulator query;
    auto first = std::make_shared<const cloud::Error>(Code::permissionFailure, "no");
    query.append({b, nullptr});
    query.append({nullptr, first});
    query.append({nullptr, std::make_shared<const cloud::Error>(Code::zoneBusy, "busy")});
    query.append({a, nullptr});
    // Records are kept in order of arrival, including one that follows an error.
    EXPECT_EQ(query.records(), (std::vector<cloud::RecordPtr>{b, a}));
    // Compares pointers: the first error object itself is kept, and the later one does not replace
    // it.
    EXPECT_EQ(query.firstError(), first);
}

TEST(CloudKitOperationBridgeTests, ACancellationBeforeBeginResumesAtOnceWithoutStartingTheOperation) {
    auto bridge = std::make_shared<CloudKitOperationBridge<int>>();
    // The call that settles the bridge returns true and later ones return false, even though no
    // operation or continuation is attached yet.
    EXPECT_TRUE(bridge->cancel());
    EXPECT_FALSE(bridge->finish(CloudKitOperationBridge<int>::Result::success(7), false));
    auto operation = std::make_shared<cloud::FetchRecordsOperation>(std::vector<cloud::RecordID>{});
    bool started = false;
    auto body = [&](core::Continuation<int> continuation) {
        // The bridge is already settled, so begin resumes the continuation with the stored
        // cancellation and cancels the operation instead of calling the start function.
        bridge->begin(operation, continuation, [&](Operation) { started = true; });
    };
    auto handle =
        core::spawnOnMain([&]() -> core::Task<int> { co_return co_await core::withContinuation<int>(body); });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s));
    EXPECT_FALSE(started);
    EXPECT_TRUE(operation->isCancelled());
    try {
        handle.result();
        FAIL() << "the cancelled bridge should resume with an error";
    } catch (const CloudKitError& error) {
        EXPECT_EQ(error.kind(), Kind::cancelled);
    }

    // A value travels; a second finish changes nothing.
    auto valued = std::make_shared<CloudKitOperationBridge<int>>();
    // The operation from above can be reused although it is cancelled, because the start function
    // here never submits it.
    auto valueBody = [&](core::Continuation<int> continuation) {
        valued->begin(operation, continuation, [&](Operation) {
            // finish is called from inside begin's own start function, on the same thread. A
            // non-recursive lock held by the bridge across that call would hang here.
            EXPECT_TRUE(valued->finish(CloudKitOperationBridge<int>::Result::success(42), false));
            EXPECT_FALSE(valued->finish(CloudKitOperationBridge<int>::Result::success(1), true));
            EXPECT_FALSE(valued->cancel());
        });
    };
    auto value = core::spawnOnMain(
        [&]() -> core::Task<int> { co_return co_await core::withContinuation<int>(valueBody); });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return value.isDone(); }, 10s));
    EXPECT_EQ(value.result(), 42);
}

} // namespace
