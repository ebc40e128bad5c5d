/*
 * Reads the cloud account status with retries, publishes it together with the flag derived from
 * it, and probes the schema once the account is available. The initial check is a single stored
 * task that startInitialCheckIfNeeded() creates and waitForInitialCheck() awaits. Both end in
 * checkAvailability(), which resolves the container, loops over the attempts and turns failures
 * into log lines and a status instead of throwing. userRecordID() differs in that it logs a
 * failure and passes it on. The coroutines switch to the main executor before they touch members,
 * and the state relies on that instead of a lock.
 */
#include "MarivoltKit/Cloud/CloudKitManager.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <charconv>
#include <chrono>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
using pelwarn::AppLogger;

namespace {

constexpr const char* kCheckFunction = "checkAvailability(maxRetries:)";
constexpr const char* kProbeFunction = "verifySchemaAccess()";
constexpr const char* kUserFunction = "userRecordID()";

// Sleeps on the clock; a sleep cut short by cancellation ends early without an error, so the
// next attempt follows at once.
core::Task<void> waitBeforeRetry(double seconds, core::Clock& clock) {
    auto duration = std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds));
    try {
        co_await core::sleepFor(duration, clock);
    } catch (const core::CancellationError&) {
    }
}

} // namespace

std::string decimalText(double value) {
    char buffer[64];
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // value, independent of the locale.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return std::to_string(value);
    // to_chars adds no terminating zero, so the string is taken from the range. For 2 the text is
    // "2" and becomes "2.0"; "0.5" already has its point and stays.
    std::string text(buffer, end);
    if (text.find_first_of(".eEn") == std::string::npos) // not 1e+20, inf or nan
        text += ".0";
    return text;
}

CloudKitManager& CloudKitManager::shared() {
    // Allocated and not deleted, so tasks that hold this pointer do not outlive the instance
    // during process exit.
    static CloudKitManager* instance = new CloudKitManager(); // lives until the process ends
    return *instance;
}

// Only a reference to the clock is kept, so the clock must outlive the manager.
CloudKitManager::CloudKitManager(core::Clock& clock) : clock_(clock) {}

cloud::Container& CloudKitManager::container() {
    if (!container_) {
        // The default catalog made with the build, when it sits beside the kit's bundle, seeds
        // the container's store (once per revision; a record server ignores it).
        container_ = cloud::Container::container(
            containerIdentifier, DefaultCatalog::seedFolder().value_or(std::filesystem::path{}));
    }
    return *container_;
}

cloud::Database& CloudKitManager::database() {
    return container().publicCloudDatabase();
}

// Both values are set here so that the flag follows the status. The status goes first, so an
// observer that reacts to it at once can still read the old flag.
void CloudKitManager::publish(cloud::AccountStatus status) {
    accountStatus_.set(status);
    canWriteUserProfile_.set(status == cloud::AccountStatus::available);
}

double CloudKitManager::retryDelay(int attempt) {
    static constexpr double kDelays[] = {0.5, 2, 4};
    // Without this a negative attempt would turn into a huge unsigned index and pick the last
    // delay instead of the first. Attempts 0, 1 and 2 give 0.5, 2 and 4; attempt 7 also gives 4.
    if (attempt < 0)
        attempt = 0;
    return kDelays[std::min<std::size_t>(static_cast<std::size_t>(attempt), std::size(kDelays) - 1)];
}

const char* CloudKitManager::statusText(cloud::AccountStatus status) {
    switch (status) {
    case cloud::AccountStatus::couldNotDetermine:
        return "Could Not Determine - Check network";
    case cloud::AccountStatus::available:
        return "Available ✅";
    case cloud::AccountStatus::restricted:
        return "Restricted - Check parental controls";
    case cloud::AccountStatus::noAccount:
        return "No Account - Sign in to iCloud required";
    case cloud::AccountStatus::temporarilyUnavailable:
        return "Temporarily Unavailable - Try again later";
    }
    return "Unknown status";
}

void CloudKitManager::startInitialCheckIfNeeded() {
    // The handle is not cleared when the task ends, so a finished check also counts as started. A
    // later refresh has to call checkAvailability() directly.
    if (initialCheckTask_)
        return;
    // The task captures a plain this pointer, so the manager must live until the check has ended.
    initialCheckTask_ = core::spawnOnMain([this]() -> core::Task<void> { co_await checkAvailability(3); });
}

core::Task<void> CloudKitManager::waitForInitialCheck() {
    co_await core::resumeOnMain();
    startInitialCheckIfNeeded();
    // A copy of the handle is awaited, so the coroutine does not depend on the member while it is
    // suspended.
    auto handle = *initialCheckTask_;
    co_await handle.value();
}

core::Task<void> CloudKitManager::checkAvailability(int maxRetries) {
    co_await core::resumeOnMain();
    auto& resolvedContainer = container();
    const std::string& identifier = resolvedContainer.containerIdentifier();
    std::string resolved = identifier.empty() ? std::string("unknown") : identifier;
    AppLogger::debug(std::string("CloudKit Configuration: ExpectedContainer=") + containerIdentifier +
                         ", ResolvedContainer=" + resolved + ", Database=Public",
                     PELWARN_FILE_ID, kCheckFunction, __LINE__);
    // A mismatch is only logged; the check continues with the container that was resolved.
    if (!identifier.empty() && identifier != containerIdentifier)
        AppLogger::warning("CloudKit resolved unexpected default container: " + resolved, PELWARN_FILE_ID,
                           kCheckFunction, __LINE__);
    // With 0 or less the configuration is logged, but no status is read or published.
    if (maxRetries <= 0)
        co_return;

    const std::string attempts = std::to_string(maxRetries);
    // The loop has no end condition of its own and leaves through the co_return statements. With
    // maxRetries 3 and transient results it reads three times and waits 0.5 and 2 seconds; the 4
    // second wait needs at least 4 attempts.
    for (int attempt = 0;; ++attempt) {
        // An empty status after the try block marks a failed read. The outcome is carried out of
        // the handler because co_await is not allowed inside a catch block, and the retry wait
        // needs it.
        std::optional<cloud::AccountStatus> status;
        std::string failure;
        try {
            // The namespace is spelled out because the member accountStatus() would otherwise hide
            // the free function.
            status = co_await marivolt::accountStatus(resolvedContainer, CloudKitRequestPolicy::interactive);
        } catch (...) {
            failure = CloudKitError::describe(std::current_exception());
        }
        // The awaited call answers on this task's executor, the main one.
        const bool retriesLeft = attempt + 1 < maxRetries;
        const std::string progress = " (attempt " + std::to_string(attempt + 1) + "/" + attempts + ")";
        if (status) {
            // Published on every successful read, so observers also see a transient status while
            // retries go on.
            publish(*status);
            AppLogger::info(std::string("CloudKit Account Status: ") + statusText(*status), PELWARN_FILE_ID,
                            kCheckFunction, __LINE__);
            if (*status == cloud::AccountStatus::available) {
                // Awaited rather than spawned, so whoever waits for the check also waits for the
                // probe.
                co_await verifySchemaAccess();
                co_return;
            }
            // Only these two statuses are read again; restricted and noAccount end the check at
            // once.
            bool transient = *status == cloud::AccountStatus::couldNotDetermine ||
                             *status == cloud::AccountStatus::temporarilyUnavailable;
            if (!transient || !retriesLeft)
                co_return;
            double delay = retryDelay(attempt);
            AppLogger::warning("CloudKit temporarily unavailable, retrying in " + decimalText(delay) +
                                   "s..." + progress,
                               PELWARN_FILE_ID, kCheckFunction, __LINE__);
            co_await waitBeforeRetry(delay, clock_);
            continue;
        }
        if (!retriesLeft) {
            AppLogger::error("CloudKit Account Status Check Failed after " + attempts +
                                 " attempts: " + failure,
                             PELWARN_FILE_ID, kCheckFunction, __LINE__);
            // A failed read changes the published status only after the last attempt. Until then
            // observers keep the previous value.
            publish(cloud::AccountStatus::couldNotDetermine);
            co_return;
        }
        double delay = retryDelay(attempt);
        AppLogger::warning("CloudKit check failed: " + failure + ", retrying in " + decimalText(delay) +
                               "s..." + progress,
                           PELWARN_FILE_ID, kCheckFunction, __LINE__);
        co_await waitBeforeRetry(delay, clock_);
    }
}

core::Task<void> CloudKitManager::verifySchemaAccess() {
    co_await core::resumeOnMain();
    // The predicate matches every record of the type. The records returned are dropped, as only
    // success or failure counts.
    cloud::Query query(MarivoltRecord::recordType, cloud::Predicate::truePredicate());
    std::string failure;
    // Kept apart from the text, since an error's description may be empty.
    bool failed = false;
    try {
        co_await records(database(), std::move(query), std::nullopt, std::nullopt, 1,
                         CloudKitRequestPolicy::interactive);
    } catch (...) {
        failed = true;
        failure = CloudKitError::describe(std::current_exception());
    }
    if (failed)
        AppLogger::warning("CloudKit Schema Access Issue: " + failure, PELWARN_FILE_ID, kProbeFunction,
                           __LINE__);
    else
        AppLogger::debug("CloudKit schema access verified", PELWARN_FILE_ID, kProbeFunction, __LINE__);
}

core::Task<cloud::RecordID> CloudKitManager::userRecordID() {
    co_await core::resumeOnMain();
    try {
        // Qualified for the same reason as the account status call: the unqualified name would
        // find this member.
        auto id = co_await marivolt::userRecordID(container(), CloudKitRequestPolicy::interactive);
        AppLogger::debug("CloudKit user identity resolved", PELWARN_FILE_ID, kUserFunction, __LINE__);
        co_return id;
    } catch (...) {
        AppLogger::error("Failed to get user record ID: " + CloudKitError::describe(std::current_exception()),
                         PELWARN_FILE_ID, kUserFunction, __LINE__);
        // Rethrows the same exception with its type intact, so a caller can still map it with
        // CloudKitError::from().
        throw;
    }
}

} // namespace marivolt
