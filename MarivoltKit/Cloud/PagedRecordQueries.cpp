#include "MarivoltKit/Cloud/PagedRecordQueries.hpp"

#include "MarivoltKit/Cloud/RecordBatchSettings.hpp"
#include "Platform/cloud/AsyncDatabase.hpp"
#include "Platform/cloud/Operations.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>

namespace marivolt {

namespace core = platform::core;

namespace {

const cloud::OperationConfiguration kPageConfiguration{15, 30};

// Walks every page (or only the first), handing each delivered record to `onRecord`.
core::Task<void> walkPages(cloud::Database& database, cloud::Query query, cloud::DesiredKeys desiredKeys,
                           int pageSize, bool allPages,
                           std::function<void(const cloud::RecordPtr&)> onRecord) {
    std::optional<cloud::QueryCursor> cursor;
    do {
        auto page = co_await requestRecordPage(database, query, cursor, desiredKeys, pageSize);
        for (const auto& [id, result] : page.matchResults) {
            if (result.succeeded())
                onRecord(result.record);
            else
                reportRefusedRecord(result);
        }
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
    if (cursor)
        co_return co_await cloud::queryRecords(database, *cursor, desiredKeys, pageSize, kPageConfiguration);
    co_return co_await cloud::queryRecords(database, query, std::nullopt, desiredKeys, pageSize,
                                           kPageConfiguration);
}

core::Task<void> forEachRecord(cloud::Database& database, std::string recordType,
                               std::optional<cloud::Predicate> predicate, cloud::DesiredKeys desiredKeys,
                               std::optional<int> resultsLimit,
                               std::function<void(const cloud::RecordPtr&)> onRecord) {
    cloud::Query query(std::move(recordType), predicate.value_or(cloud::Predicate::truePredicate()));
    co_await walkPages(database, std::move(query), std::move(desiredKeys), recordPageSize(resultsLimit), true,
                       std::move(onRecord));
}

core::Task<std::vector<cloud::RecordPtr>> fetchFirstPage(cloud::Database& database, cloud::Query query,
                                                         std::optional<int> resultsLimit) {
    std::vector<cloud::RecordPtr> out;
    std::function<void(const cloud::RecordPtr&)> collect = [&out](const cloud::RecordPtr& record) {
        out.push_back(record);
    };
    auto walk =
        walkPages(database, std::move(query), std::nullopt, recordPageSize(resultsLimit), false, collect);
    co_await std::move(walk);
    co_return out;
}

core::Task<std::vector<cloud::RecordPtr>> fetchAllRecords(cloud::Database& database, cloud::Query query,
                                                          std::optional<int> resultsLimit) {
    std::vector<cloud::RecordPtr> out;
    std::function<void(const cloud::RecordPtr&)> collect = [&out](const cloud::RecordPtr& record) {
        out.push_back(record);
    };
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

namespace {

// The fetch's progress: one fraction per distinct identifier, each only growing within 0...1;
// the report is their mean. Touched on the main executor only.
struct FetchProgress {
    std::map<cloud::RecordID, double> fractions;
    std::function<void(double)> onProgress;
    bool finished = false;

    void update(const cloud::RecordID& id, double fraction) {
        if (finished || !std::isfinite(fraction))
            return;
        fraction = std::clamp(fraction, 0.0, 1.0);
        auto found = fractions.find(id);
        if (found == fractions.end() || fraction <= found->second)
            return;
        found->second = fraction;
        double sum = 0;
        for (const auto& [key, value] : fractions)
            sum += value;
        if (onProgress)
            onProgress(sum / static_cast<double>(fractions.size()));
    }
};

// What one batch's operation delivered, from the database's queue.
struct BatchOutcome {
    std::mutex mutex; // guards records
    std::map<cloud::RecordID, cloud::RecordPtr> records;
};

} // namespace

core::Task<std::vector<cloud::RecordPtr>>
fetchRecordsInBatches(std::vector<cloud::RecordID> recordIDs, int batchSize, CloudKitRequestPolicy policy,
                      std::function<void(double)> onProgress,
                      std::function<void(std::shared_ptr<cloud::DatabaseOperation>)> addOperation) {
    if (recordIDs.empty()) {
        if (onProgress)
            core::MainExecutor::shared().post([onProgress] { onProgress(1.0); });
        co_return std::vector<cloud::RecordPtr>{};
    }
    batchSize = std::max(batchSize, 1);
    auto progress = std::make_shared<FetchProgress>();
    progress->onProgress = std::move(onProgress);
    for (const auto& id : recordIDs)
        progress->fractions.emplace(id, 0.0);

    std::map<cloud::RecordID, cloud::RecordPtr> fetched;
    try {
        for (std::size_t start = 0; start < recordIDs.size(); start += static_cast<std::size_t>(batchSize)) {
            std::vector<cloud::RecordID> batch(
                recordIDs.begin() + static_cast<std::ptrdiff_t>(start),
                recordIDs.begin() + static_cast<std::ptrdiff_t>(std::min(
                                        recordIDs.size(), start + static_cast<std::size_t>(batchSize))));
            auto outcome = std::make_shared<BatchOutcome>();
            co_await core::withContinuation<void>([&](core::Continuation<void> continuation) {
                auto operation = std::make_shared<cloud::FetchRecordsOperation>(batch);
                operation->configuration = policy.makeConfiguration();
                operation->perRecordProgressBlock = [progress](const cloud::RecordID& id, double fraction) {
                    core::MainExecutor::shared().post(
                        [progress, id, fraction] { progress->update(id, fraction); });
                };
                operation->perRecordResultBlock = [outcome, continuation](const cloud::RecordID& id,
                                                                          const cloud::RecordResult& result) {
                    if (!result.succeeded()) {
                        // The first failing record fails the whole fetch.
                        continuation.resumeThrowing(
                            result.error ? cloud::Error(*result.error)
                                         : cloud::Error(cloud::Error::Code::unknownItem, "Record not found"));
                        return;
                    }
                    std::lock_guard lock(outcome->mutex);
                    outcome->records[id] = result.record;
                };
                operation->fetchRecordsResultBlock = [continuation](const cloud::ErrorPtr& error) {
                    if (error)
                        continuation.resumeThrowing(cloud::Error(*error));
                    else
                        continuation.resume();
                };
                std::weak_ptr<cloud::FetchRecordsOperation> weak = operation;
                continuation.onCancel([weak] {
                    if (auto running = weak.lock())
                        running->cancel();
                });
                addOperation(operation);
            });
            {
                std::lock_guard lock(outcome->mutex);
                for (auto& [id, record] : outcome->records)
                    fetched[id] = record;
            }
            for (const auto& id : batch)
                progress->update(id, 1.0);
        }
    } catch (...) {
        progress->finished = true;
        throw;
    }
    progress->finished = true;
    std::vector<cloud::RecordPtr> out;
    for (const auto& id : recordIDs)
        if (auto found = fetched.find(id); found != fetched.end())
            out.push_back(found->second);
    co_return out;
}

core::Task<std::vector<cloud::RecordPtr>>
fetchRecords(cloud::Database& database, std::vector<cloud::RecordID> recordIDs, std::optional<int> batchSize,
             CloudKitRequestPolicy policy, std::function<void(double)> onProgress, RecordBatchFetch fetch) {
    auto submit = [&database](std::shared_ptr<cloud::DatabaseOperation> operation) {
        database.add(std::move(operation));
    };
    co_return co_await fetch(std::move(recordIDs), recordPageSize(batchSize), policy, std::move(onProgress),
                             submit);
}

} // namespace marivolt
