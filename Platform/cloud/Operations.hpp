#pragma once

#include "Platform/cloud/Database.hpp"

#include <atomic>
#include <functional>
#include <optional>

namespace platform::cloud {

// An asynchronous request of a database: configured, added with Database::add(), run on the
// database's queue, and cancellable until it ends (a cancelled operation ends with
// operationCancelled, 20). Callbacks run on the database's queue.
class DatabaseOperation {
public:
    virtual ~DatabaseOperation() = default;

    OperationConfiguration configuration;

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isFinished() const { return finished_; }

protected:
    friend class Database;
    virtual void run(Database& database) = 0;
    // The flag cancel() sets, for transfers that can stop in the middle.
    const std::atomic<bool>* cancellationFlag() const { return &cancelled_; }
    static Error cancelledError() {
        return Error(Error::Code::operationCancelled, "Operation was cancelled");
    }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
};

// One page of a query (from the query or from a cursor): each match through recordMatchedBlock,
// then queryResultBlock with the cursor of the next page or the error.
class QueryOperation : public DatabaseOperation {
public:
    static constexpr int kMaximumResults = Database::kMaximumResults;

    explicit QueryOperation(Query query) : query(std::move(query)) {}
    explicit QueryOperation(QueryCursor cursor) : cursor(std::move(cursor)) {}

    std::optional<Query> query;
    std::optional<QueryCursor> cursor;
    std::optional<ZoneID> zoneID;
    DesiredKeys desiredKeys;
    int resultsLimit = kMaximumResults;

    std::function<void(const RecordID&, const RecordResult&)> recordMatchedBlock;
    std::function<void(const std::optional<QueryCursor>&, const ErrorPtr&)> queryResultBlock;

protected:
    void run(Database& database) override;
};

// Records by identifier: progress and one result per identifier, then the completion (a
// partialFailure naming the failed identifiers, or null).
class FetchRecordsOperation : public DatabaseOperation {
public:
    explicit FetchRecordsOperation(std::vector<RecordID> ids) : recordIDs(std::move(ids)) {}

    std::vector<RecordID> recordIDs;
    DesiredKeys desiredKeys;

    std::function<void(const RecordID&, double)> perRecordProgressBlock;
    std::function<void(const RecordID&, const RecordResult&)> perRecordResultBlock;
    std::function<void(const ErrorPtr&)> fetchRecordsResultBlock;

protected:
    void run(Database& database) override;
};

// Saves and deletes: one result per item, then the completion (a partialFailure naming the
// failed items, another error of the whole request, or null).
class ModifyRecordsOperation : public DatabaseOperation {
public:
    ModifyRecordsOperation(std::vector<RecordPtr> saves, std::vector<RecordID> deletes)
        : recordsToSave(std::move(saves)), recordIDsToDelete(std::move(deletes)) {}

    std::vector<RecordPtr> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
    SavePolicy savePolicy = SavePolicy::ifServerRecordUnchanged;
    bool isAtomic = false;

    // Each saved record's assets as their bytes go (0 to 1), then 1.0 once it is saved.
    std::function<void(const RecordID&, double)> perRecordProgressBlock;
    std::function<void(const RecordID&, const RecordResult&)> perRecordSaveBlock;
    std::function<void(const RecordID&, const ErrorPtr&)> perRecordDeleteBlock;
    std::function<void(const ErrorPtr&)> modifyRecordsResultBlock;

protected:
    void run(Database& database) override;
};

} // namespace platform::cloud
