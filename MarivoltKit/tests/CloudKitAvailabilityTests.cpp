/*
 * Runs the manager's iCloud account check against a container kept in a temporary folder, with
 * failures planted through its fault injector and a hand-driven clock in place of real waiting.
 * The fixture replaces process-wide state (log sink, log threshold, default container settings,
 * shared container) and puts it back afterwards, so its set-up and tear-down must stay paired. A
 * test plants a status or a fault, spawns a coroutine on the main executor, pumps that executor
 * while moving the clock, and then compares log lines, published values and call counters. The
 * covered ground is the retry rules, the sharing of one initial check, and the user record lookup.
 */
#include "MarivoltKit/Cloud/CloudKitManager.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using platform::foundation::LogType;
using platform::foundation::MemoryLogSink;
using platform::foundation::SystemLog;
using Status = cloud::AccountStatus;
using Code = cloud::Error::Code;

namespace {

// A logged line: its level as the logger marks it, and the message without tags and location.
struct Line {
    // Holds "info" when the message carries no marker symbol before its text.
    std::string level;
    std::string text;
    // Lets EXPECT_EQ compare whole vectors of lines, order included.
    bool operator==(const Line&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Line for
// a failed comparison to print readable text.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << line.level << ": " << line.text;
}

// Expected first in each row of the table below, even in the row that allows no attempts.
const std::string kConfiguration = "CloudKit Configuration: ExpectedContainer=iCloud.com.pelwarn.Marivolt, "
                                   "ResolvedContainer=iCloud.com.pelwarn.Marivolt, Database=Public";

// The manager is declared last and so destroyed first, ahead of the clock it was built with and of
// the folder that holds the container's data.
class CloudKitAvailabilityTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The old threshold has to be read before the next line overwrites it. Debug level is
        // needed because some expected lines are logged as debug.
        previousThreshold_ = SystemLog::threshold();
        SystemLog::setThreshold(LogType::debug);
        // setSink hands back the sink it replaces, which TearDown needs to restore logging for
        // other tests.
        previousSink_ = SystemLog::setSink(sink_);
        cloud::ContainerSettings settings;
        settings.folder = folder_.path();
        // Delays the container asks for cost no real time.
        settings.sleep = [](double) {};
        // The manager is given only a clock, not a container, so the settings must be in place and
        // the old shared container dropped before it is built.
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        manager_ = std::make_unique<CloudKitManager>(clock_);
    }
    void TearDown() override {
        // Undoes SetUp from the inside out: the manager goes before the shared container and the
        // settings are replaced, and logging is restored last.
        manager_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
        SystemLog::setSink(previousSink_);
        SystemLog::setThreshold(previousThreshold_);
    }

    // Looked up anew on each call, because the table test replaces the manager between rows; a
    // stored reference would go stale.
    cloud::FaultInjector& faults() { return manager_->container().faults(); }

    // Runs the task to its end on the main executor, advancing the clock past each wait it sets;
    // returns the waits in seconds.
    std::vector<double> runAdvancing(const core::TaskHandle<void>& handle) {
        std::vector<double> waits;
        auto& main = core::MainExecutor::shared();
        while (!handle.isDone()) {
            // Returns as soon as the task has ended or has set a timer, whichever comes first. The
            // 10 seconds are a real-time limit for a task that does neither.
            bool progressed =
                main.runUntil([&] { return handle.isDone() || clock_.pendingTimerCount() > 0; }, 10s);
            // Leaves the loop rather than spinning forever. ADD_FAILURE is used because the ASSERT
            // macros cannot return from a function that yields a value.
            if (!progressed) {
                ADD_FAILURE() << "the check neither ended nor waited";
                break;
            }
            // The deadline below may be read only while a timer is pending, so a finished task
            // must leave here.
            if (handle.isDone())
                break;
            // The manual clock stands still while the task runs, so the difference is exactly the
            // delay that was asked for, for example 0.5 and then 2.0, and can be compared without
            // a tolerance.
            auto wait = clock_.nextDeadline() - clock_.now();
            waits.push_back(std::chrono::duration<double>(wait).count());
            clock_.advance(wait);
        }
        // Lets work still queued after the task's end run before the caller looks at the results.
        main.runUntilIdle();
        return waits;
    }

    // Reduces the captured log to the lines the tests compare, in the order they were logged.
    // Entries with neither phrase are skipped, so unrelated logging does not upset the exact
    // comparisons.
    std::vector<Line> lines() const {
        std::vector<Line> out;
        for (const auto& entry : sink_->entries()) {
            const auto& message = entry.message;
            // The blank after the word keeps names such as CloudKitManager in a location tag from
            // being taken for the start of the message.
            auto at = message.find("CloudKit ");
            if (at == std::string::npos)
                at = message.find("Failed to get user record ID");
            if (at == std::string::npos)
                continue;
            std::string level = "info";
            // The symbol has to stand before the text, since "Available ✅" ends in a symbol of its
            // own. A missing symbol gives npos, the largest value, so the comparison is false.
            if (message.find("🐞") < at)
                level = "debug";
            else if (message.find("⚠️") < at)
                level = "warning";
            else if (message.find("❌") < at)
                level = "error";
            out.push_back({level, message.substr(at)});
        }
        return out;
    }

    platform::foundation::TemporaryDirectory folder_{"kit-cloudkit-check"};
    core::ManualClock clock_;
    // Shared with the logging system while the test reads it. The same sink serves each pass of
    // the table test, which therefore clears it.
    std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    LogType previousThreshold_ = LogType::info;
    std::unique_ptr<CloudKitManager> manager_;
};

TEST_F(CloudKitAvailabilityTests, TheCheckRetriesPublishesAndProbesAsTheStatusDemands) {
    const std::string failure = cloud::Error::defaultDescription(Code::networkFailure);
    const std::string probeFailure = cloud::Error::defaultDescription(Code::serviceUnavailable);
    const Line config{"debug", kConfiguration};
    const Line unavailable{"info", "CloudKit Account Status: Temporarily Unavailable - Try again later"};
    const Line available{"info", "CloudKit Account Status: Available ✅"};
    const Line verified{"debug", "CloudKit schema access verified"};
    // The delay is passed as text because the log writes "2.0", not "2".
    auto retryLine = [](const char* delay, int attempt, int of) {
        return Line{"warning", std::string("CloudKit temporarily unavailable, retrying in ") + delay +
                                   "s... (attempt " + std::to_string(attempt) + "/" + std::to_string(of) +
                                   ")"};
    };
    // Fixed to three attempts, so it suits only rows whose maxRetries is 3.
    auto failedLine = [&](const char* delay, int attempt) {
        return Line{"warning", "CloudKit check failed: " + failure + ", retrying in " + delay +
                                   "s... (attempt " + std::to_string(attempt) + "/3)"};
    };
    struct Case {
        const char* name;
        int maxRetries;
        Status status;
        // How many of the first status reads fail with a network error before the planted status
        // is seen.
        int failingStatusReads;
        bool probeFails;
        std::vector<Line> expected;
        std::vector<double> waits;
        Status finalStatus;
        bool canWrite;
        // Counts failed reads too: one failure followed by success expects 2.
        int statusReads;
        int probes;
        std::vector<Status> published; // after the current value given on subscribing
    };
    // Waits fall between attempts, none after the last: three attempts give 0.5 and 2.0, six give
    // five waits. A temporary unavailability is published at each attempt, repeats included,
    // whereas failing reads publish once, after the last attempt. The probe runs only for an
    // available account, and its failure costs a warning but not the write permission.
    const std::vector<Case> cases = {
        {"no attempts",
         0,
         Status::available,
         0,
         false,
         {config},
         {},
         Status::couldNotDetermine,
         false,
         0,
         0,
         {}},
        {"no account",
         3,
         Status::noAccount,
         0,
         false,
         {config, {"info", "CloudKit Account Status: No Account - Sign in to iCloud required"}},
         {},
         Status::noAccount,
         false,
         1,
         0,
         {Status::noAccount}},
        {"temporarily unavailable throughout",
         3,
         Status::temporarilyUnavailable,
         0,
         false,
         {config, unavailable, retryLine("0.5", 1, 3), unavailable, retryLine("2.0", 2, 3), unavailable},
         {0.5, 2.0},
         Status::temporarilyUnavailable,
         false,
         3,
         0,
         {Status::temporarilyUnavailable, Status::temporarilyUnavailable, Status::temporarilyUnavailable}},
        {"every read fails",
         3,
         Status::available,
         3,
         false,
         {config,
          failedLine("0.5", 1),
          failedLine("2.0", 2),
          {"error", "CloudKit Account Status Check Failed after 3 attempts: " + failure}},
         {0.5, 2.0},
         Status::couldNotDetermine,
         false,
         3,
         0,
         {Status::couldNotDetermine}},
        {"one failure, then available",
         3,
         Status::available,
         1,
         false,
         {config, failedLine("0.5", 1), available, verified},
         {0.5},
         Status::available,
         true,
         2,
         1,
         {Status::available}},
        {"the probe fails",
         3,
         Status::available,
         0,
         true,
         {config, available, {"warning", "CloudKit Schema Access Issue: " + probeFailure}},
         {},
         Status::available,
         true,
         1,
         1,
         {Status::available}},
        // Beyond the three delays of the table the last one repeats.
        {"six attempts",
         6,
         Status::temporarilyUnavailable,
         0,
         false,
         {config, unavailable, retryLine("0.5", 1, 6), unavailable, retryLine("2.0", 2, 6), unavailable,
          retryLine("4.0", 3, 6), unavailable, retryLine("4.0", 4, 6), unavailable, retryLine("4.0", 5, 6),
          unavailable},
         {0.5, 2.0, 4.0, 4.0, 4.0},
         Status::temporarilyUnavailable,
         false,
         6,
         0,
         std::vector<Status>(6, Status::temporarilyUnavailable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row a new manager. GoogleTest has already run SetUp once and will run
        // TearDown after the last row, so the calls stay paired.
        TearDown();
        SetUp();
        sink_->clear();
        manager_->container().setAccountStatus(c.status);
        if (c.failingStatusReads)
            faults().failNext(c.failingStatusReads, Code::networkFailure, cloud::CallKind::accountStatus);
        // Faults are planted by call kind, so this one hits the schema probe and leaves the status
        // reads alone.
        if (c.probeFails)
            faults().failNext(1, Code::serviceUnavailable, cloud::CallKind::query);
        // Declared before the subscription that writes to it, so it is destroyed after it.
        std::vector<Status> published;
        auto subscription =
            manager_->accountStatusPublisher().sink([&](const Status& s) { published.push_back(s); });
        std::vector<bool> writable;
        auto writableSubscription = manager_->canWriteUserProfilePublisher().sink(
            [&](const bool& value) { writable.push_back(value); });

        auto handle = core::spawnOnMain(
            [this, &c]() -> core::Task<void> { co_await manager_->checkAvailability(c.maxRetries); });
        auto waits = runAdvancing(handle);

        EXPECT_EQ(lines(), c.expected);
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(manager_->accountStatus(), c.finalStatus);
        EXPECT_EQ(manager_->canWriteUserProfile(), c.canWrite);
        EXPECT_EQ(faults().callCount(cloud::CallKind::accountStatus), c.statusReads);
        EXPECT_EQ(faults().callCount(cloud::CallKind::query), c.probes);
        // Must be fatal: begin() + 1 below is undefined for an empty vector.
        ASSERT_FALSE(published.empty());
        EXPECT_EQ(std::vector<Status>(published.begin() + 1, published.end()), c.published);
        // Status and write permission are published together.
        EXPECT_EQ(writable.size(), published.size());
    }
}

TEST_F(CloudKitAvailabilityTests, WaitersShareTheOneInitialCheckAndALaterWaitStartsNothing) {
    // This status forces the check through both waits, which leaves time for the second waiter to
    // join a check already under way.
    manager_->container().setAccountStatus(Status::temporarilyUnavailable);
    int resumed = 0;
    auto waiter = [this, &resumed]() -> core::Task<void> {
        co_await manager_->waitForInitialCheck();
        ++resumed;
    };
    auto first = core::spawnOnMain(waiter);
    auto second = core::spawnOnMain(waiter);
    auto& main = core::MainExecutor::shared();
    // Stops at the first pause of the check, where neither waiter may have resumed.
    ASSERT_TRUE(main.runUntil([&] { return clock_.pendingTimerCount() > 0; }, 10s));
    EXPECT_EQ(resumed, 0);
    ASSERT_TRUE(manager_->initialCheckTask().has_value());
    // Keeps a handle to the running check so its end can be tested later; the line above guards
    // the dereference.
    auto task = *manager_->initialCheckTask();

    // Ends the first wait of 0.5 seconds; the second attempt then sets the 2 second timer advanced
    // past below. The third attempt is the last and sets none.
    clock_.advance(500ms);
    ASSERT_TRUE(main.runUntil([&] { return clock_.pendingTimerCount() > 0; }, 10s));
    clock_.advance(2s);
    ASSERT_TRUE(main.runUntil([&] { return first.isDone() && second.isDone(); }, 10s));
    EXPECT_EQ(resumed, 2);
    EXPECT_TRUE(task.isDone());
    // Three reads for two waiters; a check for each of them would have made six.
    EXPECT_EQ(faults().callCount(cloud::CallKind::accountStatus), 3);

    // The clock is not moved here, so this waiter can finish only if it finds the check already
    // done.
    auto third = core::spawnOnMain(waiter);
    ASSERT_TRUE(main.runUntil([&] { return third.isDone(); }, 10s));
    main.runUntilIdle();
    EXPECT_EQ(resumed, 3);
    EXPECT_EQ(faults().callCount(cloud::CallKind::accountStatus), 3);
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);
    // An explicit start after the finished check must not read the status again either.
    manager_->startInitialCheckIfNeeded();
    main.runUntilIdle();
    EXPECT_EQ(faults().callCount(cloud::CallKind::accountStatus), 3);
}

TEST_F(CloudKitAvailabilityTests, TheUserRecordIdentifierOrThePlatformErrorUnchanged) {
    auto& main = core::MainExecutor::shared();
    manager_->container().setUserRecordName("_someone");
    auto found = core::spawnOnMain(
        [this]() -> core::Task<cloud::RecordID> { co_return co_await manager_->userRecordID(); });
    ASSERT_TRUE(main.runUntil([&] { return found.isDone(); }, 10s));
    EXPECT_EQ(found.result().recordName, "_someone");
    EXPECT_EQ(lines(), (std::vector<Line>{{"debug", "CloudKit user identity resolved"}}));

    // Drops the line of the successful lookup so the next comparison can be exact.
    sink_->clear();
    manager_->container().setAccountStatus(Status::noAccount);
    auto missing = core::spawnOnMain(
        [this]() -> core::Task<cloud::RecordID> { co_return co_await manager_->userRecordID(); });
    ASSERT_TRUE(main.runUntil([&] { return missing.isDone(); }, 10s));
    try {
        // Rethrows the error the task ended with. An error of another type, such as CloudKitError,
        // would miss the handler and fail the test.
        missing.result();
        FAIL() << "no account should fail";
    } catch (const cloud::Error& error) {
        EXPECT_EQ(error.code(), Code::notAuthenticated);
        EXPECT_EQ(lines(), (std::vector<Line>{
                               {"error", "Failed to get user record ID: " + error.localizedDescription()}}));
    }
}

} // namespace
