#pragma once

#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Operations.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// The one access point of the program to the application's cloud container and its public
// database: the account status and whether the user's public profile can be written (published
// on the main executor), the availability check with retries and the schema probe, the current
// user's record identifier, and the batched fetch of records by identifier.
//
// State lives on the main executor: call the members there. The asynchronous members move to the
// main executor first and publish there.
class CloudKitManager : public platform::reactive::ObservableObject {
public:
    static constexpr const char* containerIdentifier = "iCloud.com.pelwarn.Marivolt";

    // The shared instance, made on first use (which starts no work) and kept for the process.
    static CloudKitManager& shared();

    // A manager whose retry waits run on `clock` (the shared one uses the default clock).
    explicit CloudKitManager(platform::core::Clock& clock = platform::core::defaultClock());
    CloudKitManager(const CloudKitManager&) = delete;
    CloudKitManager& operator=(const CloudKitManager&) = delete;

    // The process-wide container of containerIdentifier, taken on first use and kept.
    platform::cloud::Container& container();
    // The container's public database.
    platform::cloud::Database& database();

    // True while the last account status read was available.
    bool canWriteUserProfile() const { return canWriteUserProfile_.get(); }
    platform::reactive::AnyPublisher<bool> canWriteUserProfilePublisher() const {
        return canWriteUserProfile_.publisher();
    }
    // The last account status read, or couldNotDetermine after a check that failed.
    platform::cloud::AccountStatus accountStatus() const { return accountStatus_.get(); }
    platform::reactive::AnyPublisher<platform::cloud::AccountStatus> accountStatusPublisher() const {
        return accountStatus_.publisher();
    }
    // The one initial check, once started; it stays set after it has finished.
    const std::optional<platform::core::TaskHandle<void>>& initialCheckTask() const {
        return initialCheckTask_;
    }

    // Starts the initial check (checkAvailability with 3 attempts) unless it was started before.
    void startInitialCheckIfNeeded();
    // Starts the initial check if needed and waits until it has finished. Never fails.
    platform::core::Task<void> waitForInitialCheck();
    // Logs the configuration, reads the account status with up to maxRetries attempts (waits of
    // 0.5 s, 2 s, then 4 s between them; the 4 s wait repeats for any later attempt), publishes
    // it, and probes the schema when the account is available. Never fails.
    platform::core::Task<void> checkAvailability(int maxRetries);
    // One probe query for a wallpaper record; logs its outcome. Never fails.
    platform::core::Task<void> verifySchemaAccess();
    // The current user's record identifier; fails with the platform's own error.
    platform::core::Task<platform::cloud::RecordID> userRecordID();

    // Fetches records by identifier in batches of one fetch operation each (a batch size below 1
    // counts as 1), one batch at a time, each operation handed to `addOperation` to start. Reports
    // the mean of the per-record fractions to onProgress on the main executor and returns the
    // records in requested order (identifiers the service answered nothing for are left out).
    // Throws CloudKitError: the first failing record fails the whole fetch with its mapped error,
    // cancellation while a batch runs gives `cancelled`; cancellation noticed before the fetch
    // or between batches throws platform::core::CancellationError instead.
    static platform::core::Task<std::vector<platform::cloud::RecordPtr>>
    fetch(std::vector<platform::cloud::RecordID> recordIDs, int batchSize, CloudKitRequestPolicy policy,
          std::function<void(double)> onProgress,
          std::function<void(std::shared_ptr<platform::cloud::DatabaseOperation>)> addOperation);

    // Writes a diagnostic report of the error to standard output, one item per line.
    static void logCloudKitError(std::exception_ptr error, std::string_view context,
                                 std::optional<std::string> recordType = std::nullopt);

    // The wait after the attempt (counted from 0) that failed or found the account temporarily
    // unavailable.
    static double retryDelay(int attempt);
    // The text of the account-status log line for a status.
    static const char* statusText(platform::cloud::AccountStatus status);

private:
    void publish(platform::cloud::AccountStatus status);

    platform::core::Clock& clock_;
    std::shared_ptr<platform::cloud::Container> container_;
    platform::reactive::Published<bool> canWriteUserProfile_{*this, false};
    platform::reactive::Published<platform::cloud::AccountStatus> accountStatus_{
        *this, platform::cloud::AccountStatus::couldNotDetermine};
    std::optional<platform::core::TaskHandle<void>> initialCheckTask_;
};

// The default decimal form of a floating-point number: the shortest text that reads back as the
// same value, with ".0" when it would otherwise read as an integer ("0.5", "2.0").
std::string decimalText(double value);

} // namespace marivolt
