/*
 * Exercises the submission service on a local cloud container whose clock, sleeps, account status
 * and failures are under the test's control. The fixture builds container, manager and service in
 * that order; tests then create, list or check submissions through helpers that run the coroutine
 * on the main executor and return its value or error. Results are checked from two sides: what the
 * service reported, and what the database stored or the fault injector counted. Fault plans, call
 * counts and the default record batch size outlast a single call, so tests with several cases
 * reset what they use between them.
 */
#include "ProfileTestSupport.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/RecordBatchSettings.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>

using namespace marivolt;
using namespace profiletest;
namespace cloud = platform::cloud;
namespace core = platform::core;
using cloud::CallKind;
using cloud::Record;
using cloud::RecordID;
using cloud::RecordPtr;
using Kind = CloudKitError::Kind;

namespace {

// Holds one user's client over a container in a temporary folder; start() can be called again
// within a test to rebuild it with another account status.
class SubmissionServiceTests : public ::testing::Test {
public:
    void SetUp() override { start(cloud::AccountStatus::available); }
    void TearDown() override {
        service_.reset();
        manager_.reset();
        // The batch size is a process-wide default that one test lowers to 2, so it is put back
        // here even when that test ends early.
        setDefaultRecordBatchSize(100);
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    // The old service and manager are released before the shared container is replaced, service
    // first because it was built on a reference to the manager.
    void start(cloud::AccountStatus status) {
        service_.reset();
        manager_.reset();
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "engine";
        settings.accountStatus = status;
        // No real waiting: the planted delays are written down instead.
        settings.sleep = [this](double seconds) {
            std::lock_guard lock(sleptMutex_);
            slept_.push_back(seconds);
        };
        // Creation dates a second apart, so the listing's order is known.
        settings.now = [this] { return platform::foundation::Date(1000.0 + ++ticks_); };
        // The settings have to be in place before the shared container is dropped and the manager
        // made, or the manager would work with the earlier ones.
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        manager_ = std::make_unique<CloudKitManager>();
        runOnMain<bool>([this]() -> core::Task<bool> {
            co_await manager_->checkAvailability(1);
            co_return true;
        });
        service_ = std::make_unique<SubmissionService>(*manager_);
        // Clears what the availability check left in the call log, so that a test counts only its
        // own calls.
        faults().reset();
    }

    cloud::Database& database() { return manager_->database(); }
    cloud::FaultInjector& faults() { return manager_->container().faults(); }

    // The content follows from the name, "thumb.jpg bytes" for "thumb.jpg", so a stored asset can
    // be traced back to the file it came from.
    std::filesystem::path file(const std::string& name) {
        auto path = folder_.path() / name;
        std::ofstream(path, std::ios::binary) << name << " bytes";
        return path;
    }
    // Record name and checksum go together: "s1" gets "sum-s1", so two submissions made here under
    // different names never share a checksum.
    SubmissionRecord submission(const std::string& name, const std::string& title) {
        SubmissionRecord record(Record::make("Submission", RecordID(name)));
        record.setTitle(title);
        record.setChecksum("sum-" + name);
        return record;
    }
    // Creates a submission with five files; the last one may be missing.
    Outcome<bool> create(const SubmissionRecord& record, bool lastFileMissing = false,
                         std::vector<double>* progress = nullptr) {
        // The missing path is only named and never written, so the failure comes when the save
        // needs the file.
        std::vector<std::filesystem::path> files{
            file("video.mov"), file("thumb.jpg"), file("large.jpg"), file("preview.mov"),
            lastFileMissing ? folder_.path() / "missing.mov" : file("large-preview.mov")};
        // Progress arrives on the database's queue.
        auto mutex = std::make_shared<std::mutex>();
        // The callback owns a share of the mutex, so the mutex lives as long as any copy of the
        // callback; the progress vector belongs to the caller and is only pointed to.
        SubmissionService::Progress onProgress = [progress, mutex](double value) {
            std::lock_guard lock(*mutex);
            if (progress) {
                progress->push_back(value);
            }
        };
        auto outcome = runOnMain<bool>([&]() -> core::Task<bool> {
            co_await service_->createSubmission(record, files[0], files[1], files[2], files[3], files[4],
                                                onProgress);
            co_return true;
        });
        // The outcome can be known while the database's queue still has work; draining it keeps a
        // late progress call from writing to the vector while the caller reads it.
        manager_->database().waitUntilIdle();
        return outcome;
    }
    Outcome<std::vector<SubmissionRecord>> list() {
        return runOnMain<std::vector<SubmissionRecord>>(
            [this]() -> core::Task<std::vector<SubmissionRecord>> {
                co_return co_await service_->fetchUserSubmissions();
            });
    }
    Outcome<bool> checkDuplicates(const std::string& checksum, std::optional<std::string> source) {
        return runOnMain<bool>([&]() -> core::Task<bool> {
            // Both checksums are copied into the coroutine's frame, where they stay alive until
            // the check has finished.
            std::string sum = checksum;
            std::optional<std::string> sourceSum = source;
            co_await service_->checkForDuplicates(sum, sourceSum);
            co_return true;
        });
    }
    RecordPtr stored(const RecordID& id) {
        // The database throws for a record it cannot give; turning every cloud error into null
        // lets tests check absence with a plain comparison.
        try {
            return database().record(id);
        } catch (const cloud::Error&) {
            return nullptr;
        }
    }
    // The identifiers of a submission and the five records it references.
    static std::vector<RecordID> identifiers(const SubmissionRecord& record) {
        std::vector<RecordID> ids{record.record()->recordID()};
        for (const auto& reference : {record.asset(), record.thumbnail(), record.largeThumbnail(),
                                      record.preview(), record.largePreview()}) {
            // An unset reference becomes the name "?", so the list keeps six entries in a fixed
            // order.
            ids.push_back(reference ? reference->recordID : RecordID("?"));
        }
        return ids;
    }

    // Declared before the manager and service, and so destroyed after them, while the container's
    // "engine" folder lies inside it.
    platform::foundation::TemporaryDirectory folder_{"kit-submissions"};
    std::unique_ptr<CloudKitManager> manager_;
    std::unique_ptr<SubmissionService> service_;
    int ticks_ = 0;
    std::mutex sleptMutex_; // the sleeps come from the database's queue
    std::vector<double> slept_;
};

TEST_F(SubmissionServiceTests, ACreationSavesSixRecordsUnderFreshUpperCaseNames) {
    std::vector<bool> loading;
    auto watch = service_->isLoadingPublisher().sink([&](bool value) { loading.push_back(value); });
    auto record = submission("s1", "Aurora");
    std::vector<double> progress;
    auto outcome = create(record, false, &progress);
    ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
    // The first false is the current value, delivered on subscribing; true and false then mark the
    // start and end of the creation.
    EXPECT_EQ(loading, (std::vector<bool>{false, true, false}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);

    // Reads the copy in the database and not the local record, so the checks below show what was
    // really saved.
    auto saved = stored(RecordID("s1"));
    ASSERT_NE(saved, nullptr);
    SubmissionRecord onServer(saved);
    EXPECT_EQ(onServer.title(), "Aurora");
    // The submission helper sets only title and checksum, so the author must have been filled in
    // by the service.
    EXPECT_EQ(onServer.author(), cloud::Reference(RecordID("_localUser")));
    // Matches the whole name as groups of 8-4-4-4-12 hexadecimal digits, with A to F in upper case
    // only; a lower-case UUID fails.
    const std::regex upperUUID("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    struct Expected {
        std::optional<cloud::Reference> reference;
        const char* type;
        const char* key;
        const char* file;
    };
    // Videos and previews are "Asset" records with the file under "resource", thumbnails are
    // "Thumbnail" records with it under "image"; a mix-up of two files shows in the content check.
    const std::vector<Expected> expected = {
        {onServer.asset(), "Asset", "resource", "video.mov"},
        {onServer.thumbnail(), "Thumbnail", "image", "thumb.jpg"},
        {onServer.largeThumbnail(), "Thumbnail", "image", "large.jpg"},
        {onServer.preview(), "Asset", "resource", "preview.mov"},
        {onServer.largePreview(), "Asset", "resource", "large-preview.mov"},
    };
    std::set<std::string> names;
    for (const auto& item : expected) {
        SCOPED_TRACE(item.file);
        ASSERT_TRUE(item.reference);
        EXPECT_EQ(item.reference->action, cloud::ReferenceAction::none);
        EXPECT_TRUE(std::regex_match(item.reference->recordID.recordName, upperUUID));
        EXPECT_EQ(item.reference->recordID.zoneID, cloud::ZoneID());
        names.insert(item.reference->recordID.recordName);
        auto child = stored(item.reference->recordID);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->recordType(), item.type);
        // Both the value and its asset are checked before the lines below read through them.
        ASSERT_TRUE(child->valueForKey(item.key) && child->valueForKey(item.key)->asset());
        std::ifstream in(child->valueForKey(item.key)->asset()->fileURL, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(item.file) + " bytes");
    }
    // The set drops repeats, so two children sharing one record name would leave 4 here.
    EXPECT_EQ(names.size(), 5u);
}

// The end-to-end runs' hook holds the save back by a number of seconds in (0, 30]; anything else
// (not a number, negative, beyond 30, trailing text) holds nothing back, and the save goes
// through as always (a huge delay would end in the request's time-out).
TEST_F(SubmissionServiceTests, TheTestDelayHookHoldsTheSaveBackOnlyForAValidNumberOfSeconds) {
    struct Case {
        const char* value;
        bool delays;
    };
    // "1e9" is a well-formed number and fails on the range, while "0.4s" starts with a valid
    // number and fails on the trailing letter.
    const Case cases[] = {{"2.5", true}, {"abc", false}, {"-1", false}, {"1e9", false}, {"0.4s", false}, {"", false}};
    // The counter gives each round a new record name, "delay0", "delay1" and so on, so no round
    // saves over an earlier one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        {
            // The lock is confined to this block: the sleep handler takes the same mutex during
            // the creation, and holding it until then would block the save.
            std::lock_guard lock(sleptMutex_);
            slept_.clear();
        }
        ::setenv("MARIVOLT_TEST_SUBMISSION_DELAY", c.value, 1);
        auto outcome = create(submission("delay" + std::to_string(n++), "Aurora"));
        ::unsetenv("MARIVOLT_TEST_SUBMISSION_DELAY");
        // The variable is already unset at this point, so a failure that leaves the test here does
        // not pass the delay on to later tests.
        ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
        std::lock_guard lock(sleptMutex_);
        // A valid value causes exactly one sleep of 2.5 seconds, which is only written down, so
        // the test itself does not wait.
        EXPECT_EQ(slept_, c.delays ? std::vector<double>{2.5} : std::vector<double>{});
    }
}

TEST_F(SubmissionServiceTests, WithoutWritePermissionNothingIsSent) {
    // Replaces the client that SetUp built with one that has no account.
    start(cloud::AccountStatus::noAccount);
    ASSERT_FALSE(manager_->canWriteUserProfile());
    auto created = create(submission("s1", "A"));
    EXPECT_EQ(created.errorAs<CloudKitError>()->kind(), Kind::accountNotAvailable);
    EXPECT_FALSE(service_->isLoading());
    auto listed = list();
    EXPECT_EQ(listed.errorAs<CloudKitError>()->kind(), Kind::accountNotAvailable);
    EXPECT_FALSE(service_->isLoading());
    // Both calls were refused before a request went out; the log was emptied at the end of
    // start(), so an entry here could only come from them.
    EXPECT_TRUE(faults().callLog().empty());
}

TEST_F(SubmissionServiceTests, AFailedSaveDeletesAllSixRecordsInTheBackground) {
    struct Case {
        const char* title;
        std::function<void(SubmissionServiceTests&)> plant;
        bool lastFileMissing = false;
        Kind error;
        // Tells whether the output must begin with the service's clean-up failure line.
        bool cleanupLine; // whether the clean-up's failure is printed
    };
    const std::vector<Case> cases = {
        {"the save refused, the clean-up refused too",
         [](SubmissionServiceTests& t) {
             // With the batch size at 100, all six records go in one modify call: the first
             // planted failure hits the save and the second the deletion that follows it.
             t.faults().failNext(2, cloud::Error::Code::quotaExceeded, CallKind::modify);
         },
         false, Kind::quotaExceeded, true},
        // Batches of two: four records stored, then the missing file fails the last batch; the
        // clean-up removes the four and fails on the two that never arrived.
        {"a save that failed after four records were stored",
         [](SubmissionServiceTests&) { setDefaultRecordBatchSize(2); }, true, Kind::operationFailed, true},
    };
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title);
        // Set back before each plant, because a case may lower the size and the next one should
        // not inherit it.
        setDefaultRecordBatchSize(100);
        test.plant(*this);
        auto record = submission("s" + std::to_string(++index), "A");
        // Capturing starts before the creation and ends after the waits below, since the clean-up
        // prints its line in the background after the error has been returned.
        testing::internal::CaptureStdout();
        auto outcome = create(record, test.lastFileMissing);
        // The clean-up runs on its own, one batch after another.
        core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
        // The condition just above never holds, so the main executor ran for the full 300 ms; the
        // queue is then drained, and the main executor runs once more for work handed back to it.
        database().waitUntilIdle();
        core::MainExecutor::shared().runUntilIdle();
        std::string output = testing::internal::GetCapturedStdout();
        auto error = outcome.errorAs<CloudKitError>();
        ASSERT_TRUE(error) << CloudKitError::describe(outcome.error);
        EXPECT_EQ(error->kind(), test.error) << error->what();
        EXPECT_FALSE(service_->isLoading());
        for (const auto& id : identifiers(record)) {
            EXPECT_EQ(stored(id), nullptr) << id.recordName;
        }
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test, compared with what the case expects.
        EXPECT_EQ(output.rfind(SubmissionService::kCleanupFailedLine, 0) == 0, test.cleanupLine) << output;
        // Drops any planted failure that was not used up, which would otherwise hit the next
        // case's save.
        faults().reset();
    }
}

TEST_F(SubmissionServiceTests, TheListingHoldsOnlyTheUsersOwnNewestFirst) {
    ASSERT_TRUE(create(submission("a1", "first")).value);
    ASSERT_TRUE(create(submission("a2", "second")).value);
    // Submissions created from here on belong to another user of the same database.
    manager_->container().setUserRecordName("_otherUser");
    ASSERT_TRUE(create(submission("b1", "other")).value);

    auto names = [](const Outcome<std::vector<SubmissionRecord>>& outcome) {
        std::vector<std::string> result;
        for (const auto& record : outcome.value.value_or(std::vector<SubmissionRecord>{})) {
            result.push_back(record.record()->recordID().recordName);
        }
        return result;
    };
    faults().reset();
    auto other = list();
    EXPECT_EQ(names(other), std::vector<std::string>{"b1"});
    manager_->container().setUserRecordName("_localUser");
    // Starts the call count again, so the single query checked below is that of this listing and
    // not also the one before it.
    faults().reset();
    auto own = list();
    // The planted clock moves on by a second with each reading, so "a2", created later, comes
    // first.
    EXPECT_EQ(names(own), (std::vector<std::string>{"a2", "a1"}));
    EXPECT_EQ(faults().callCount(CallKind::query), 1);
    EXPECT_FALSE(service_->isLoading());

    // A failed entry fails the whole listing; a failed query too.
    faults().failRecord(RecordID("a1"), cloud::Error::Code::permissionFailure);
    // The query itself succeeds and only the entry "a1" fails, yet no partial list with "a2" is
    // returned; the cloud's permissionFailure arrives as permissionDenied.
    EXPECT_EQ(list().errorAs<CloudKitError>()->kind(), Kind::permissionDenied);
    // The fault on "a1" would stay in force, so it is removed before the failure of a whole query
    // is tried.
    faults().reset();
    faults().failNext(1, cloud::Error::Code::networkFailure, CallKind::query);
    EXPECT_EQ(list().errorAs<CloudKitError>()->kind(), Kind::networkUnavailable);
    EXPECT_FALSE(service_->isLoading());
}

TEST_F(SubmissionServiceTests, DuplicateChecksRunInOrderAndStopAtTheFirstMatch) {
    // Saves straight to the database, past the service, with a single checksum field per record,
    // so each planted value can be found by just one of the four queries.
    auto plant = [this](const char* type, const char* name, const char* key, const char* value) {
        auto record = Record::make(type, RecordID(name));
        record->setValue(key, value);
        database().save(*record);
    };
    plant("Submission", "pending", "checksum", "sub-sum");
    plant("Marivolt", "published", "checksum", "pub-sum");
    plant("Submission", "pending-source", "sourceChecksum", "sub-src");
    plant("Marivolt", "published-source", "sourceChecksum", "pub-src");
    plant("Marivolt", "refused", "checksum", "refused-sum");
    faults().reset();

    struct Case {
        const char* title;
        std::string checksum;
        std::optional<std::string> source;
        bool duplicate;
        // How many queries ran before the check ended, which shows where it stopped.
        int queries;
    };
    // The counts follow the order of the queries: submission checksum, published checksum,
    // submission source, published source. "pub-sum" is found by the second, so 2 run; "sub-src"
    // by the third, so 3. The pending case would match at the first and the third and stops at 1.
    // Without a source checksum the last two are skipped, so 2 is the most.
    const std::vector<Case> cases = {
        {"nothing known, no source checksum", "new", std::nullopt, false, 2},
        {"nothing known, an empty source checksum", "new", "", false, 2},
        {"nothing known, with a source checksum", "new", "new-src", false, 4},
        {"a pending submission", "sub-sum", "sub-src", true, 1},
        {"a published wallpaper", "pub-sum", std::nullopt, true, 2},
        {"a submission's source", "new", "sub-src", true, 3},
        {"a published wallpaper's source", "new", "pub-src", true, 4},
        {"text that is no predicate", "x\" OR checksum != \"", "' OR 1=1 --", false, 4},
        {"a failed entry counts as a match", "refused-sum", std::nullopt, true, 2},
    };
    // The second query finds this record but gets an error in its place; the check treats that as
    // a duplicate and does not let the submission through.
    faults().failRecord(RecordID("refused"), cloud::Error::Code::permissionFailure);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title);
        auto outcome = checkDuplicates(test.checksum, test.source);
        if (test.duplicate) {
            ASSERT_TRUE(outcome.errorAs<CloudKitError>()) << CloudKitError::describe(outcome.error);
            EXPECT_EQ(outcome.errorAs<CloudKitError>()->kind(), Kind::duplicateRecord);
        } else {
            EXPECT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
        }
        EXPECT_EQ(faults().callCount(CallKind::query), test.queries);
        // The reset sets the query count back to zero but also removes the fault on "refused", so
        // it has to be planted again for the next round.
        faults().reset();
        faults().failRecord(RecordID("refused"), cloud::Error::Code::permissionFailure);
    }
    EXPECT_FALSE(service_->isLoading());

    // A failed query is the cloud's own error, unmapped; the rest are not run.
    faults().failNext(1, cloud::Error::Code::networkFailure, CallKind::query);
    // With a source checksum given, four queries could run; the count of 1 below shows that the
    // first failure ends the check.
    auto failed = checkDuplicates("new", "new-src");
    // Asks for the cloud's error type, where the listing turned the same network failure into a
    // CloudKitError; callers of the duplicate check have to handle both types.
    auto error = failed.errorAs<cloud::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), cloud::Error::Code::networkFailure);
    EXPECT_EQ(faults().callCount(CallKind::query), 1);
}

} // namespace
