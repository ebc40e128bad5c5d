#pragma once

#include "MarivoltKit/Records/SubmissionRecord.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::cloud {
class Database;
}

namespace marivolt {

class CloudKitManager;

// Publishes a user's wallpaper as a submission for review (the submission record the caller
// built, plus five new records holding its files), lists the signed-in user's own submissions,
// and tells whether a checksum is already published or submitted. Its only state is a busy flag.
//
// Main executor only; the asynchronous members come back there. Errors are CloudKitError, except
// the duplicate check's failed queries, which are the cloud's own errors.
class SubmissionService : public platform::reactive::ObservableObject {
public:
    using Progress = std::function<void(double)>;

    static constexpr const char* kCleanupFailedLine = "Failed to clean up published records: ";

    // Over the shared cloud manager.
    SubmissionService();
    explicit SubmissionService(CloudKitManager& manager);
    SubmissionService(const SubmissionService&) = delete;
    SubmissionService& operator=(const SubmissionService&) = delete;

    CloudKitManager& manager() const { return manager_; }
    // The public database of the manager.
    platform::cloud::Database& database() const;

    // True while a creation or a listing runs; false again at each of their exits.
    bool isLoading() const { return isLoading_.get(); }
    platform::reactive::AnyPublisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }
    void setIsLoading(bool value) { isLoading_ = value; }

    // Saves the submission with an asset record of each file (named by fresh upper-case UUIDs),
    // reporting the save's progress. When the save fails, a task nobody awaits deletes all six
    // records again (printing one line when that fails too), and the mapped error is thrown.
    platform::core::Task<void> createSubmission(SubmissionRecord submission, std::filesystem::path assetURL,
                                                std::filesystem::path thumbnailURL,
                                                std::filesystem::path largeThumbnailURL,
                                                std::filesystem::path previewURL,
                                                std::filesystem::path largePreviewURL, Progress onProgress);
    // The signed-in user's submissions, newest first (one result batch).
    platform::core::Task<std::vector<SubmissionRecord>> fetchUserSubmissions();
    // Throws CloudKitError(duplicateRecord) when a submission or a published wallpaper has the
    // checksum, or (when given and not empty) the source checksum; the first match ends the check.
    platform::core::Task<void> checkForDuplicates(std::string checksum,
                                                  std::optional<std::string> sourceChecksum);

private:
    platform::core::Task<platform::cloud::RecordID> userRecordID();

    CloudKitManager& manager_;
    platform::reactive::Published<bool> isLoading_{*this, false};
};

} // namespace marivolt
