/*
 * Runs paged queries through one loop that requests a page, hands its delivered records to a
 * callback and goes on from the returned cursor. The list-returning functions pass a callback that
 * fills a local vector; they differ only in page size and in whether they stop after the first
 * page. Fetching by identifier takes another path: it is handed to a replaceable fetch function
 * along with a way to submit operations to the database.
 */
#include "MarivoltKit/Cloud/PagedRecordQueries.hpp"

#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/RecordBatchSettings.hpp"

#include <iostream>

namespace marivolt {

namespace core = platform::core;

namespace {

// Walks every page (or only the first), handing each delivered record to `onRecord`.
core::Task<void> walkPages(cloud::Database& database, cloud::Query query, cloud::DesiredKeys desiredKeys,
                           int pageSize, bool allPages,
                           std::function<void(const cloud::RecordPtr&)> onRecord) {
    // Empty for the first round, which makes requestRecordPage start from the query rather than
    // continue.
    std::optional<cloud::QueryCursor> cursor;
    do {
        // Query, cursor and keys are passed as copies, not moved, because the next round needs
        // them again.
        auto page = co_await requestRecordPage(database, query, cursor, desiredKeys, pageSize);
        for (const auto& [id, result] : page.matchResults) {
            if (result.succeeded())
                onRecord(result.record);
            else
                reportRefusedRecord(result);
        }
        // Without allPages the cursor is dropped even if the server offers more, which ends the
        // loop after one round.
        cursor = allPages ? page.cursor : std::nullopt;
    } while (cursor);
}

} // namespace

void reportRefusedRecord(const cloud::RecordResult& result) {
    std::cout << "Error fetching record: " << (result.error ? result.error->what() : "unknown error")
              << std::endl;
}

core::Task<cloud::QueryResponse> requestRecordPage(cloud::Database& database, cloud::Query query,
                                                   std::optional<cloud::QueryCursor> cursor,
                                                   cloud::DesiredKeys desiredKeys, int pageSize) {
    // With a cursor the query is not used; it matters only for the first page.
    if (cursor)
        co_return co_await records(database, *cursor, desiredKeys, pageSize,
                                   CloudKitRequestPolicy::interactive);
    // No zone is named, so the query runs in the default zone.
    co_return co_await records(database, query, std::nullopt, desiredKeys, pageSize,
                               CloudKitRequestPolicy::interactive);
}

core::Task<void> forEachRecord(cloud::Database& database, std::string recordType,
                               std::optional<cloud::Predicate> predicate, cloud::DesiredKeys desiredKeys,
                               std::optional<int> resultsLimit,
                               std::function<void(const cloud::RecordPtr&)> onRecord) {
    cloud::Query query(std::move(recordType), predicate.value_or(cloud::Predicate::truePredicate()));
    // The limit feeds only the page size; it does not cap the total, since all pages are walked.
    // If a later page fails, the callback has already received the records of the earlier ones.
    co_await walkPages(database, std::move(query), std::move(desiredKeys), recordPageSize(resultsLimit), true,
                       std::move(onRecord));
}

core::Task<std::vector<cloud::RecordPtr>> fetchFirstPage(cloud::Database& database, cloud::Query query,
                                                         std::optional<int> resultsLimit) {
    std::vector<cloud::RecordPtr> out;
    // Holds a reference to the local vector, which stays valid because the walk is awaited to its
    // end before this coroutine returns.
    std::function<void(const cloud::RecordPtr&)> collect = [&out](const cloud::RecordPtr& record) {
        out.push_back(record);
    };
    auto walk =
        walkPages(database, std::move(query), std::nullopt, recordPageSize(resultsLimit), false, collect);
    // A failed request throws from here, so the caller gets the error and no partial list.
    co_await std::move(walk);
    co_return out;
}

core::Task<std::vector<cloud::RecordPtr>> fetchAllRecords(cloud::Database& database, cloud::Query query,
                                                          std::optional<int> resultsLimit) {
    std::vector<cloud::RecordPtr> out;
    std::function<void(const cloud::RecordPtr&)> collect = [&out](const cloud::RecordPtr& record) {
        out.push_back(record);
    };
    // The absent desired keys ask for all fields of each record.
    auto walk =
        walkPages(database, std::move(query), std::nullopt, recordPageSize(resultsLimit), true, collect);
    co_await std::move(walk);
    co_return out;
}

core::Task<std::vector<cloud::RecordPtr>> fetchAllRecords(cloud::Database& database, cloud::Query query) {
    std::vector<cloud::RecordPtr> out;
    std::function<void(const cloud::RecordPtr&)> collect = [&out](const cloud::RecordPtr& record) {
        out.push_back(record);
    };
    auto walk =
        walkPages(database, std::move(query), std::nullopt, cloud::Database::kMaximumResults, true, collect);
    co_await std::move(walk);
    co_return out;
}

core::Task<std::vector<cloud::RecordPtr>>
fetchRecords(cloud::Database& database, std::vector<cloud::RecordID> recordIDs, std::optional<int> batchSize,
             CloudKitRequestPolicy policy, std::function<void(double)> onProgress, RecordBatchFetch fetch) {
    // Captures the database by reference, so it must outlive every use the fetch makes of this
    // action.
    auto submit = [&database](std::shared_ptr<cloud::DatabaseOperation> operation) {
        database.add(std::move(operation));
    };
    // Batching, progress and error mapping are left to the fetch function, whose errors pass
    // through unchanged. An empty function would throw std::bad_function_call here.
    co_return co_await fetch(std::move(recordIDs), recordPageSize(batchSize), policy, std::move(onProgress),
                             submit);
}

} // namespace marivolt
