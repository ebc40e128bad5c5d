/*
 * Publishes a user's submission to the cloud database, lists the user's own submissions and looks
 * for existing records with the same checksum. A submission is saved together with five file
 * records that it refers to; if that save fails, a detached task deletes whatever may have
 * arrived. Publishing and listing share the isLoading_ flag, which is raised on entry and lowered
 * on success and on the failures they handle. The duplicate check leaves the flag alone and is not
 * run by the publishing path, so a caller that wants it must await it first. Work resumes on the
 * main executor after each cloud call.
 */
#include "MarivoltKit/Profile/SubmissionService.hpp"

#include "MarivoltKit/Cloud/BatchedRecordModification.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Records/AssetRecord.hpp"
#include "MarivoltKit/Records/ThumbnailRecord.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UUID.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

namespace {

constexpr int kUserInitiated = 25;

// The ID is made locally, so a record can be referred to before it has been saved.
cloud::RecordID newRecordID() {
    return cloud::RecordID(platform::foundation::UUID().uuidString());
}

// Wraps one file as an asset under the given key. Nothing is uploaded until the record is part of
// a save.
cloud::RecordPtr fileRecord(const char* type, const char* key, const std::filesystem::path& file) {
    auto record = cloud::Record::make(type, newRecordID());
    record->setValue(key, cloud::Asset(file));
    return record;
}

// With the action none, deleting the target does not delete the record that refers to it.
cloud::Reference referenceTo(const cloud::RecordID& id) {
    return cloud::Reference(id, cloud::ReferenceAction::none);
}

// Test hook, for end-to-end runs only: MARIVOLT_TEST_SUBMISSION_DELAY (seconds, at most 30) holds
// the submission's save back that long on the database's queue, so that a screenshot can catch
// the publishing status that a local engine otherwise replaces within its fade-in. Unset, empty
// or not a number in (0, 30]: no delay, the save runs as always.
double testSubmissionDelaySeconds() {
    const char* text = std::getenv("MARIVOLT_TEST_SUBMISSION_DELAY");
    if (!text || !*text)
        return 0;
    double seconds = 0;
    const char* end = text + std::strlen(text);
    // The whole text has to be a number: "2.5" gives 2.5, while "2s" stops before the end and
    // gives 0. "31" is above the limit and also gives 0. Writing the test as !(seconds > 0) turns
    // away NaN too, which a test for seconds <= 0 would let through.
    const auto [last, error] = std::from_chars(text, end, seconds);
    if (error != std::errc() || last != end || !(seconds > 0) || seconds > 30)
        return 0;
    return seconds;
}

} // namespace

SubmissionService::SubmissionService() : SubmissionService(CloudKitManager::shared()) {}

SubmissionService::SubmissionService(CloudKitManager& manager) : manager_(manager) {}

cloud::Database& SubmissionService::database() const {
    return manager_.database();
}

// Lowers isLoading_ itself on failure, because both callers raise the flag beforehand and let the
// exception pass. On success the flag stays up for the rest of their work.
core::Task<cloud::RecordID> SubmissionService::userRecordID() {
    std::optional<cloud::RecordID> id;
    std::exception_ptr failure;
    try {
        id = co_await manager_.userRecordID();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (failure) {
        isLoading_ = false;
        throw CloudKitError::from(failure);
    }
    co_return *id;
}

// Saves the submission and its five files in one call, reporting through onProgress. It checks the
// account, resolves the author, builds and links the records, then saves. On failure the caller
// gets the mapped error of the save, not that of the cleanup.
core::Task<void>
SubmissionService::createSubmission(SubmissionRecord submission, std::filesystem::path assetURL,
                                    std::filesystem::path thumbnailURL,
                                    std::filesystem::path largeThumbnailURL, std::filesystem::path previewURL,
                                    std::filesystem::path largePreviewURL, Progress onProgress) {
    co_await core::resumeOnMain();
    // The flag is lowered by hand on the ways out below, so a new early return or throw has to
    // lower it as well.
    isLoading_ = true;
    if (!manager_.canWriteUserProfile()) {
        isLoading_ = false;
        throw CloudKitError(CloudKitError::Kind::accountNotAvailable);
    }
    const cloud::RecordID user = co_await userRecordID();

    auto asset = fileRecord(AssetRecord::recordType, "resource", assetURL);
    auto thumbnail = fileRecord(ThumbnailRecord::recordType, "image", thumbnailURL);
    auto largeThumbnail = fileRecord(ThumbnailRecord::recordType, "image", largeThumbnailURL);
    auto preview = fileRecord(AssetRecord::recordType, "resource", previewURL);
    auto largePreview = fileRecord(AssetRecord::recordType, "resource", largePreviewURL);

    // The links can be set before the save because each file record already has its ID. The author
    // is always the resolved user, replacing any author the submission came with.
    submission.setAuthor(referenceTo(user));
    submission.setAsset(referenceTo(asset->recordID()));
    submission.setThumbnail(referenceTo(thumbnail->recordID()));
    submission.setLargeThumbnail(referenceTo(largeThumbnail->recordID()));
    submission.setPreview(referenceTo(preview->recordID()));
    submission.setLargePreview(referenceTo(largePreview->recordID()));

    // This one list drives both the save and the cleanup. A further record type added to a
    // submission belongs in it, or a failed save would leave that record behind.
    const std::vector<cloud::RecordPtr> records{submission.record(), asset,   thumbnail,
                                                largeThumbnail,      preview, largePreview};
    // Awaited calls take named values only: g++ 12 destroys some converted temporaries twice.
    std::optional<std::vector<cloud::RecordPtr>> toSave = records;
    std::optional<int> qualityOfService = kUserInitiated;
    // Set immediately before the save, since it applies to the next modify call only. An earlier
    // place could delay some other modification instead.
    if (const double delay = testSubmissionDelaySeconds(); delay > 0)
        database().container().faults().delayNext(1, delay, cloud::CallKind::modify);
    std::exception_ptr failure;
    try {
        co_await modifyAllRecordsWithProgress(database(), toSave, qualityOfService, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (!failure) {
        isLoading_ = false;
        co_return;
    }

    // Every record this call made goes again, whether it reached the server or not; nobody
    // waits for it.
    std::vector<cloud::RecordID> ids;
    for (const auto& record : records) {
        ids.push_back(record->recordID());
    }
    // The cleanup task captures the database and a copy of the IDs, not the service, so it can go
    // on after the service is destroyed. The database has to outlive the task.
    cloud::Database& target = database();
    core::spawnOnMain([&target, ids]() -> core::Task<void> {
        std::optional<std::vector<cloud::RecordPtr>> nothingToSave;
        std::optional<std::vector<cloud::RecordID>> toDelete = ids;
        std::exception_ptr cleanupFailure;
        try {
            co_await modifyAllRecords(target, nothingToSave, toDelete);
        } catch (...) {
            cleanupFailure = std::current_exception();
        }
        co_await core::resumeOnMain();
        // A failed cleanup is only printed. The caller has been given the save's error by then or
        // will get it regardless, and nothing tries the deletion again.
        if (cleanupFailure) {
            std::cout << kCleanupFailedLine << CloudKitError::describe(cleanupFailure) << std::endl;
        }
    });
    CloudKitError mapped = CloudKitError::from(failure);
    isLoading_ = false;
    throw mapped;
}

// Returns the current user's submissions, newest first. The list is complete or absent: any
// failure throws and no partial list is returned.
core::Task<std::vector<SubmissionRecord>> SubmissionService::fetchUserSubmissions() {
    co_await core::resumeOnMain();
    isLoading_ = true;
    if (!manager_.canWriteUserProfile()) {
        isLoading_ = false;
        throw CloudKitError(CloudKitError::Kind::accountNotAvailable);
    }
    const cloud::RecordID user = co_await userRecordID();

    cloud::Query query(SubmissionRecord::recordType,
                       cloud::Predicate::fromFormat("author == %@", {cloud::FieldValue(referenceTo(user))}),
                       {cloud::SortDescriptor{"creationDate", false}});
    std::optional<cloud::ZoneID> zone = cloud::ZoneID();
    cloud::DesiredKeys allKeys = std::nullopt;
    const CloudKitRequestPolicy policy = CloudKitRequestPolicy::interactive;
    std::optional<cloud::QueryResponse> response;
    std::exception_ptr failure;
    try {
        // A single call with an upper bound on the results; this method asks for no further page.
        response =
            co_await records(database(), query, zone, allKeys, cloud::Database::kMaximumResults, policy);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    std::vector<SubmissionRecord> submissions;
    if (!failure) {
        for (const auto& [id, result] : response->matchResults) {
            // A query can succeed as a whole while single results fail. The first failed one ends
            // the loop: with three results and the second failing, the first is discarded and the
            // call throws. A failed result without an error of its own is given internalError, so
            // there is always something to map.
            if (!result.succeeded()) {
                failure =
                    std::make_exception_ptr(result.error ? *result.error
                                                         : cloud::Error(cloud::Error::Code::internalError,
                                                                        "A query result held nothing."));
                break;
            }
            submissions.emplace_back(result.record);
        }
    }
    if (failure) {
        CloudKitError mapped = CloudKitError::from(failure);
        isLoading_ = false;
        throw mapped;
    }
    isLoading_ = false;
    co_return submissions;
}

// Completes quietly when no record has the checksum and throws duplicateRecord when one does. An
// error from a query itself reaches the caller as it is, without the mapping used by the other
// methods.
core::Task<void> SubmissionService::checkForDuplicates(std::string checksum,
                                                       std::optional<std::string> sourceChecksum) {
    co_await core::resumeOnMain();
    // Checksums are bound arguments of the predicates, never part of their text.
    std::vector<cloud::Query> queries;
    // Each checksum is looked up under two record types, which takes one query per type.
    for (const char* type : {SubmissionRecord::recordType, "Marivolt"}) {
        queries.emplace_back(type,
                             cloud::Predicate::fromFormat("checksum == %@", {cloud::FieldValue(checksum)}));
    }
    // An absent or empty source checksum adds no queries, so the check runs two queries without
    // one and four with one.
    if (sourceChecksum && !sourceChecksum->empty()) {
        for (const char* type : {SubmissionRecord::recordType, "Marivolt"}) {
            queries.emplace_back(type, cloud::Predicate::fromFormat("sourceChecksum == %@",
                                                                    {cloud::FieldValue(*sourceChecksum)}));
        }
    }
    std::optional<cloud::ZoneID> zone = cloud::ZoneID();
    cloud::DesiredKeys allKeys = std::nullopt;
    const CloudKitRequestPolicy policy = CloudKitRequestPolicy::interactive;
    // The queries run one after another and the first match ends the check, so the later ones are
    // then never sent. Only the presence of a result matters; its content is not looked at.
    for (const auto& query : queries) {
        auto response =
            co_await records(database(), query, zone, allKeys, cloud::Database::kMaximumResults, policy);
        co_await core::resumeOnMain();
        if (!response.matchResults.empty()) {
            throw CloudKitError(CloudKitError::Kind::duplicateRecord);
        }
    }
}

} // namespace marivolt
