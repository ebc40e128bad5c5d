#pragma once

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Records/CKModel.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/Task.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

namespace cloud = platform::cloud;

// One page of a query (`cursor` absent) or its continuation, with a request time-out of 15 s and
// a resource time-out of 30 s. Fails with the platform's error.
platform::core::Task<cloud::QueryResponse> requestRecordPage(cloud::Database& database, cloud::Query query,
                                                             std::optional<cloud::QueryCursor> cursor,
                                                             cloud::DesiredKeys desiredKeys, int pageSize);

// Paged queries. Each page is requested after the one before has been walked; a record the
// server refused is left out with the line "Error fetching record: <description>" on standard
// output; a failed page request ends the call with the platform's error (cloud::Error).
// Run them from the main executor: callbacks and results arrive there.

// Writes "Error fetching record: <description>" for a record the server refused.
void reportRefusedRecord(const cloud::RecordResult& result);

// Every matching record of the type (always-true predicate when none), to the callback.
platform::core::Task<void> forEachRecord(cloud::Database& database, std::string recordType,
                                         std::optional<cloud::Predicate> predicate,
                                         cloud::DesiredKeys desiredKeys, std::optional<int> resultsLimit,
                                         std::function<void(const cloud::RecordPtr&)> onRecord);

// The same, each record wrapped as T whatever its record type.
template <CKTyped T>
platform::core::Task<void> forEach(cloud::Database& database, std::optional<cloud::Predicate> predicate,
                                   cloud::DesiredKeys desiredKeys, std::optional<int> resultsLimit,
                                   std::function<void(const T&)> onRecord) {
    co_await forEachRecord(database, T::recordType, std::move(predicate), std::move(desiredKeys),
                           resultsLimit,
                           [&onRecord](const cloud::RecordPtr& record) { onRecord(T(record)); });
}

// The first page only.
platform::core::Task<std::vector<cloud::RecordPtr>>
fetchFirstPage(cloud::Database& database, cloud::Query query, std::optional<int> resultsLimit);
// Every page, with a page size from the limit.
platform::core::Task<std::vector<cloud::RecordPtr>>
fetchAllRecords(cloud::Database& database, cloud::Query query, std::optional<int> resultsLimit);
// Every page, the page size left to the server.
platform::core::Task<std::vector<cloud::RecordPtr>> fetchAllRecords(cloud::Database& database,
                                                                    cloud::Query query);

// Every record of T's type, wrapped; records of another type are skipped without a word, refused
// ones with the line above.
template <CKTyped T>
platform::core::Task<std::vector<T>> fetchAll(cloud::Database& database,
                                              std::optional<cloud::Predicate> predicate,
                                              cloud::DesiredKeys desiredKeys) {
    cloud::Query query(T::recordType, predicate.value_or(cloud::Predicate::truePredicate()));
    std::vector<T> out;
    std::optional<cloud::QueryCursor> cursor;
    do {
        auto page = co_await requestRecordPage(database, query, cursor, desiredKeys,
                                               cloud::Database::kMaximumResults);
        for (const auto& [id, result] : page.matchResults) {
            if (!result.succeeded()) {
                reportRefusedRecord(result);
                continue;
            }
            if (result.record->recordType() == T::recordType)
                out.emplace_back(result.record);
        }
        cursor = page.cursor;
    } while (cursor);
    co_return out;
}

// The batched fetch by identifier that fetchRecords hands its work to: identifiers, batch size,
// policy, progress callback and the action that submits each operation.
using RecordBatchFetch = std::function<platform::core::Task<std::vector<cloud::RecordPtr>>(
    std::vector<cloud::RecordID>, int, CloudKitRequestPolicy, std::function<void(double)>,
    std::function<void(std::shared_ptr<cloud::DatabaseOperation>)>)>;

// Records by identifier, in batches of the page size computed from `batchSize`, submitted to this
// database. The default fetch is CloudKitManager::fetch (failures are CloudKitError).
platform::core::Task<std::vector<cloud::RecordPtr>>
fetchRecords(cloud::Database& database, std::vector<cloud::RecordID> recordIDs, std::optional<int> batchSize,
             CloudKitRequestPolicy policy, std::function<void(double)> onProgress,
             RecordBatchFetch fetch = CloudKitManager::fetch);

} // namespace marivolt
