/*
 * Checks how errors from the cloud service, the network layer and elsewhere become CloudKitError,
 * with the retry hints, texts and printed dump that follow from them. It also covers the request
 * policies and the calls bound to them, which pass the platform's own errors on unmapped. Most
 * tests build an error by hand and inspect the result directly. The policy-bound calls need a
 * container in a temporary folder and the main executor, and the dump is read back from captured
 * standard output.
 */
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/URLError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using Code = cloud::Error::Code;
using Kind = CloudKitError::Kind;

namespace {

const std::string MarivoltRecordType = "Marivolt";

// Uses the code's default description, so expected texts can be built from the same source.
std::exception_ptr cloudError(Code code) {
    return std::make_exception_ptr(cloud::Error(code, cloud::Error::defaultDescription(code)));
}

TEST(CloudKitErrorTests, EveryCloudCodeMapsToItsCase) {
    // Codes missing from this map are expected to become operationFailed. A code that gains a case
    // of its own must be added here, or the loop below fails.
    std::map<Code, Kind> special = {
        {Code::networkUnavailable, Kind::networkUnavailable},
        {Code::networkFailure, Kind::networkUnavailable},
        {Code::notAuthenticated, Kind::accountNotAvailable},
        {Code::accountTemporarilyUnavailable, Kind::accountNotAvailable},
        {Code::permissionFailure, Kind::permissionDenied},
        {Code::unknownItem, Kind::recordNotFound},
        {Code::assetFileNotFound, Kind::invalidAsset},
        {Code::assetFileModified, Kind::invalidAsset},
        {Code::operationCancelled, Kind::cancelled},
        {Code::quotaExceeded, Kind::quotaExceeded},
    };
    // Walks the numeric range, so a code added within the limits is tested without a change here.
    for (int value = cloud::Error::kFirstCode; value <= cloud::Error::kLastCode; ++value) {
        auto code = static_cast<Code>(value);
        SCOPED_TRACE(cloud::Error::codeName(code));
        auto mapped = CloudKitError::from(cloudError(code));
        auto found = special.find(code);
        if (found != special.end()) {
            EXPECT_EQ(mapped.kind(), found->second);
            // A kind of its own replaces the cloud error; only operationFailed carries the
            // original along.
            EXPECT_EQ(mapped.cloudError(), nullptr);
        } else {
            ASSERT_EQ(mapped.kind(), Kind::operationFailed);
            ASSERT_NE(mapped.cloudError(), nullptr);
            EXPECT_EQ(mapped.cloudError()->code(), code);
            EXPECT_EQ(std::string(mapped.what()),
                      "CloudKit operation failed: " + cloud::Error::defaultDescription(code));
        }
        EXPECT_EQ(mapped.isCancellation(), code == Code::operationCancelled);
    }
}

TEST(CloudKitErrorTests, OtherErrorsMapByKindAndACloudKitErrorPassesUnchanged) {
    auto timedOut = CloudKitError::from(
        std::make_exception_ptr(platform::net::URLError(platform::net::URLErrorCode::timedOut)));
    EXPECT_EQ(timedOut.kind(), Kind::timedOut);

    // Among network errors a time-out has its own kind. This one has none, so it becomes
    // unknownError and keeps the original for rethrowing.
    platform::net::URLError noHost(platform::net::URLErrorCode::cannotFindHost, "no such host");
    auto unknownHost = CloudKitError::from(std::make_exception_ptr(noHost));
    ASSERT_EQ(unknownHost.kind(), Kind::unknownError);
    EXPECT_EQ(std::string(unknownHost.what()), std::string("Unknown error: ") + noHost.what());
    EXPECT_THROW(std::rethrow_exception(unknownHost.underlyingError()), platform::net::URLError);

    EXPECT_EQ(CloudKitError::from(std::make_exception_ptr(core::CancellationError())).kind(),
              Kind::cancelled);
    auto plain = CloudKitError::from(std::make_exception_ptr(std::runtime_error("disk on fire")));
    EXPECT_EQ(std::string(plain.what()), "Unknown error: disk on fire");
    // A thrown int has no message, so the fallback text follows the prefix and the words appear
    // twice.
    EXPECT_EQ(std::string(CloudKitError::from(std::make_exception_ptr(42)).what()),
              "Unknown error: Unknown error");

    // Unchanged: same case and the very same payload object.
    auto wrapped = CloudKitError::operationFailed(cloud::Error(Code::zoneBusy, "busy"));
    auto again = CloudKitError::from(std::make_exception_ptr(wrapped));
    EXPECT_EQ(again.kind(), Kind::operationFailed);
    // Compares addresses: mapping again must neither wrap the error a second time nor copy its
    // payload.
    EXPECT_EQ(again.cloudError(), wrapped.cloudError());
    EXPECT_EQ(std::string(again.what()), wrapped.what());
    EXPECT_EQ(CloudKitError::from(std::make_exception_ptr(CloudKitError(Kind::duplicateRecord))).kind(),
              Kind::duplicateRecord);
    // This kind needs an underlying error, so the constructor that takes only a kind refuses it.
    EXPECT_THROW(CloudKitError{Kind::unknownError}, std::invalid_argument);
}

TEST(CloudKitErrorTests, RetryHintsAndDescriptions) {
    struct Case {
        Kind kind;
        bool retryable;
        double delay;
        const char* text;
    };
    // operationFailed and unknownError are absent because they need a payload; they are checked
    // after the loop. Errors that are not retryable still give a delay of 1, so callers have to
    // ask isRetryable first.
    const Case cases[] = {
        {Kind::accountNotAvailable, false, 1, "iCloud account is not available"},
        {Kind::networkUnavailable, true, 2, "Network connection is unavailable"},
        {Kind::quotaExceeded, true, 10, "iCloud storage quota exceeded"},
        {Kind::recordNotFound, false, 1, "Record not found"},
        {Kind::permissionDenied, false, 1, "Permission denied"},
        {Kind::invalidAsset, false, 1, "Invalid asset or file"},
        {Kind::duplicateRecord, false, 1, "This marivolt has already been submitted"},
        {Kind::timedOut, true, 1,
         "The request took too long. Check any network or content filter and try again."},
        {Kind::cancelled, false, 1, "The operation was cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.kind));
        CloudKitError error(c.kind);
        EXPECT_EQ(error.isRetryable(), c.retryable);
        EXPECT_DOUBLE_EQ(error.retryDelay(), c.delay);
        EXPECT_EQ(error.localizedDescription(), c.text);
        EXPECT_EQ(error.isCancellation(), c.kind == Kind::cancelled);
    }
    auto unknown = CloudKitError::unknownError(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_FALSE(unknown.isRetryable());
    EXPECT_DOUBLE_EQ(unknown.retryDelay(), 1);

    // Rate limiting is retryable only with the service's retry-after.
    cloud::Error limited(Code::requestRateLimited, "slow down");
    // make_exception_ptr copies the error, so setting the retry time on it later does not change
    // this result.
    auto without = CloudKitError::from(std::make_exception_ptr(limited));
    EXPECT_EQ(without.kind(), Kind::operationFailed);
    EXPECT_FALSE(without.isRetryable());
    EXPECT_DOUBLE_EQ(without.retryDelay(), 1);
    limited.withRetryAfter(7.5);
    auto with = CloudKitError::from(std::make_exception_ptr(limited));
    EXPECT_TRUE(with.isRetryable());
    EXPECT_DOUBLE_EQ(with.retryDelay(), 7.5);
}

TEST(CloudKitErrorTests, PoliciesCarryTheirTimeOutsAndRefuseImpossibleOnes) {
    // The arguments are the request and resource time-outs, in that order.
    EXPECT_EQ(CloudKitRequestPolicy::interactive, CloudKitRequestPolicy(15, 30));
    EXPECT_EQ(CloudKitRequestPolicy::transfer, CloudKitRequestPolicy(30, 600));
    EXPECT_NE(CloudKitRequestPolicy::interactive, CloudKitRequestPolicy::transfer);
    EXPECT_EQ(CloudKitRequestPolicy{}, CloudKitRequestPolicy::interactive);
    auto configuration = CloudKitRequestPolicy::transfer.makeConfiguration();
    EXPECT_EQ(configuration.timeoutIntervalForRequest, 30);
    EXPECT_EQ(configuration.timeoutIntervalForResource, 600);
    CloudKitRequestPolicy equal(5, 5); // equal time-outs are allowed
    EXPECT_EQ(equal.resourceTimeout, 5);

    // This style runs the test binary anew for each death test, which suits a process that may
    // already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Refused are zero, a negative request time-out, one above the resource time-out (31 against
    // 30), and NaN on either side. NaN makes every ordered comparison false, so a check that
    // merely looks for values that are too small would let it pass.
    for (auto [request, resource] :
         {std::pair{0.0, 30.0}, {-1.0, 30.0}, {31.0, 30.0}, {NAN, 30.0}, {15.0, NAN}})
        EXPECT_DEATH(CloudKitRequestPolicy(request, resource), "requestTimeout must be above 0");
}

TEST(CloudKitErrorTests, ThePolicyBoundFetchOfAMissingRecordFailsWithThePlatformError) {
    platform::foundation::TemporaryDirectory folder{"kit-cloudkit-calls"};
    cloud::ContainerSettings settings;
    settings.folder = folder.path();
    settings.sleep = [](double) {};
    auto container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    auto& database = container->publicCloudDatabase();
    // A request longer than the policy's request time-out fails as the platform reports it.
    container->faults().delayNext(1, 20, cloud::CallKind::fetch);

    // (Identifiers and records are made outside the coroutine: g++ 12 mishandles string
    // temporaries in a co_await expression.)
    const cloud::RecordID gone("gone"), here("here");
    const std::vector<cloud::RecordID> ids{here, gone};
    auto toSave = cloud::Record::make(MarivoltRecordType, here);
    auto handle = core::spawnOnMain([&]() -> core::Task<void> {
        // The first pass meets the planted delay and fails as a network error. The delay covers
        // one call, so the second pass reaches the database and finds no such record.
        for (auto expected : {Code::networkFailure, Code::unknownItem}) {
            try {
                co_await record(database, gone, CloudKitRequestPolicy::interactive);
                // Non-fatal by necessity: FAIL and the ASSERT macros contain a plain return, which
                // a coroutine does not allow.
                ADD_FAILURE() << "a missing record should fail";
            } catch (const cloud::Error& error) {
                EXPECT_EQ(error.code(), expected);
            }
        }
        // Only now does "here" exist, so the fetch below has one record to find and one to miss.
        auto saved = co_await save(database, toSave, CloudKitRequestPolicy::interactive);
        EXPECT_EQ(saved->recordID(), here);
        auto results = co_await records(database, ids, std::nullopt, CloudKitRequestPolicy::interactive);
        EXPECT_EQ(results.size(), 2u);
        // A missing record is reported in its own entry and does not make the whole call throw,
        // unlike the single fetch above.
        EXPECT_TRUE(results[here].succeeded());
        auto missing = results[gone].error;
        // The pointer is tested in the same expression, since a fatal check cannot guard the
        // dereference inside a coroutine.
        EXPECT_TRUE(missing && missing->code() == Code::unknownItem);
        auto status = co_await accountStatus(*container, CloudKitRequestPolicy::interactive);
        EXPECT_EQ(status, cloud::AccountStatus::available);
    });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20s));
    // Rethrows an error that escaped the coroutine, which would otherwise go unnoticed.
    handle.result();
}

// A newline at the end of the text does not produce an extra empty line, and empty text gives no
// lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(CloudKitErrorTests, TheDumpListsCodeHintPartialErrorsRetryAfterAndUnderlyingError) {
    cloud::Error partial(Code::partialFailure, "Failed to modify some records");
    partial.withPartialError(cloud::RecordID("alpha"), cloud::Error(Code::serverRecordChanged, "changed"));
    partial.withPartialError(cloud::RecordID("beta"), cloud::Error(Code::quotaExceeded, "full"));
    partial.withRetryAfter(3);
    partial.withUserInfo("NSUnderlyingError", "The network connection was lost.");

    // GoogleTest allows one capture of standard output at a time, so each has to be read back
    // before the next begins.
    testing::internal::CaptureStdout();
    CloudKitManager::logCloudKitError(std::make_exception_ptr(partial), "saveDrafts",
                                      std::string("Submission"));
    auto lines = splitLines(testing::internal::GetCapturedStdout());
    // Optional parts appear only when the error has them: here a record type, two partial errors,
    // a retry time and an underlying error. The partial failure has no hint of its own and falls
    // back to the "Other error" form.
    std::vector<std::string> expected = {
        "❌ CloudKit Error in saveDrafts:",
        "   Record Type: Submission",
        "   Code: 2 (partialFailure)",
        "   Description: Failed to modify some records",
        "   ⚠️ Other error: partialFailure",
        "   Partial Errors (2):",
        "      - alpha: changed",
        "      - beta: full",
        "   Retry after: 3.0 seconds",
        "   Underlying error: The network connection was lost.",
    };
    EXPECT_EQ(lines, expected);

    // Hints of a few codes, and an error of no cloud type.
    struct Case {
        Code code;
        const char* hint;
    };
    for (auto [code, hint] :
         {Case{Code::requestRateLimited, "   ⚠️ Request rate limited - slow down requests"},
          Case{Code::operationCancelled, "   ℹ️ Operation was cancelled"},
          Case{Code::limitExceeded, "   ⚠️ Other error: limitExceeded"}}) {
        testing::internal::CaptureStdout();
        CloudKitManager::logCloudKitError(cloudError(code), "fetch");
        auto dumped = splitLines(testing::internal::GetCapturedStdout());
        // Without a record type or extras the dump has four lines: heading, code, description and
        // hint. The check must be fatal, as index 3 is read next.
        ASSERT_EQ(dumped.size(), 4u);
        EXPECT_EQ(dumped[3], hint);
    }
    // An error of another type has no code or hint, so only its message and type name are printed.
    platform::net::URLError urlError(platform::net::URLErrorCode::timedOut);
    testing::internal::CaptureStdout();
    CloudKitManager::logCloudKitError(std::make_exception_ptr(urlError), "download");
    lines = splitLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"❌ CloudKit Error in download:",
                                        std::string("   Error: ") + urlError.what(), "   Type: URLError"}));
}

// The text has the fewest digits that identify the value, so 0.1 shows no rounding tail, and whole
// numbers keep ".0". The "2.0s" in the retry log lines has this form.
TEST(CloudKitErrorTests, DecimalTextIsTheShortestFormWithAFraction) {
    EXPECT_EQ(decimalText(0.5), "0.5");
    EXPECT_EQ(decimalText(2), "2.0");
    EXPECT_EQ(decimalText(600), "600.0");
    EXPECT_EQ(decimalText(0.1), "0.1");
}

} // namespace
