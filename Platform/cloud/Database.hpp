#pragma once

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/FaultInjector.hpp"
#include "Platform/cloud/LocalEngine.hpp"
#include "Platform/cloud/OperationConfiguration.hpp"
#include "Platform/cloud/QueryCursor.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::cloud {

class Container;
class DatabaseOperation;

// The answer to one query page: each matched record (or the error that refused that one record)
// in answer order, and a cursor when more records match.
struct QueryResponse {
    std::vector<std::pair<RecordID, RecordResult>> matchResults;
    std::optional<QueryCursor> cursor;
};

// The answer to a modify request: one result per saved record and per deleted identifier.
struct ModifyResponse {
    std::vector<std::pair<RecordID, RecordResult>> saveResults;
    std::vector<std::pair<RecordID, ErrorPtr>> deleteResults;
};

// The public database of a container. The direct calls below answer on the calling thread and
// throw Error; operations added with add() run one after another on the database's own queue and
// call their callbacks there. Every call or operation is one request for fault injection.
class Database {
public:
    // Results limit that leaves the page size to the engine (its default page size).
    static constexpr int kMaximumResults = 0;
    // The largest page a query hands out, whatever its results limit asks.
    static constexpr int kLargestPage = 400;
    // The most records one modify request may carry.
    static constexpr std::size_t kMaximumRecordsPerRequest = 400;

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // One record; throws unknownItem (11) when there is none.
    RecordPtr record(const RecordID& id, const OperationConfiguration& configuration = {});
    // One result per requested identifier, in request order (a missing record is an unknownItem
    // result). Dropped records are left out.
    // `progress` hears of each record's asset downloads as they go (a record server's records).
    std::vector<std::pair<RecordID, RecordResult>> records(const std::vector<RecordID>& ids,
                                                           const DesiredKeys& desiredKeys = std::nullopt,
                                                           const OperationConfiguration& configuration = {},
                                                           const RecordProgress& progress = {});
    // Saves one record unless the server's copy changed; returns the stored record.
    RecordPtr save(const Record& record, const OperationConfiguration& configuration = {});
    // Deletes one record; throws unknownItem when there is none.
    RecordID deleteRecord(const RecordID& id, const OperationConfiguration& configuration = {});
    // One page of a query, in the default zone unless another is given.
    QueryResponse records(const Query& query, const std::optional<ZoneID>& zone = std::nullopt,
                          const DesiredKeys& desiredKeys = std::nullopt, int resultsLimit = kMaximumResults,
                          const OperationConfiguration& configuration = {});
    // The page after a cursor.
    QueryResponse records(const QueryCursor& cursor, const DesiredKeys& desiredKeys = std::nullopt,
                          int resultsLimit = kMaximumResults,
                          const OperationConfiguration& configuration = {});
    // Saves and deletes; a failure of single items is a partialFailure (2) whose partial errors name
    // them (throws), after the other items were written. Throws limitExceeded (27) for more than
    // kMaximumRecordsPerRequest items. With `atomically`, one failure writes nothing and the other
    // items fail with batchRequestFailed (22).
    ModifyResponse modifyRecords(const std::vector<RecordPtr>& recordsToSave,
                                 const std::vector<RecordID>& recordIDsToDelete,
                                 SavePolicy policy = SavePolicy::ifServerRecordUnchanged,
                                 bool atomically = false, const OperationConfiguration& configuration = {});

    // The same request, with the failures of single items in the per-item results instead of a
    // thrown partialFailure (errors of the whole request still throw).
    ModifyResponse modifyRecordResults(const std::vector<RecordPtr>& recordsToSave,
                                       const std::vector<RecordID>& recordIDsToDelete,
                                       SavePolicy policy = SavePolicy::ifServerRecordUnchanged,
                                       bool atomically = false,
                                       const OperationConfiguration& configuration = {},
                                       const RecordProgress& progress = {});
    // The partialFailure that names the failed items of a response, or none.
    static std::optional<Error> partialFailure(const ModifyResponse& response);

    // Queues an operation; it runs after the ones added before it.
    void add(std::shared_ptr<DatabaseOperation> operation);
    // Blocks until every operation added so far has finished (tests, shutdown).
    void waitUntilIdle();

    Container& container() const { return container_; }
    // Where the records live: the local engine, or the client of a record server.
    Engine& engine() { return *engine_; }
    // The local engine, or null when a record server holds the records.
    LocalEngine* localEngine() { return dynamic_cast<LocalEngine*>(engine_.get()); }

private:
    friend class Container;
    Database(Container& container, std::unique_ptr<Engine> engine);

    // Fault injection, time-outs and the account check of one request.
    void beginRequest(CallKind kind, const OperationConfiguration& configuration, bool writes);
    RecordResult planted(const RecordID& id, const RecordResult& result);
    QueryResponse respond(QueryPage page);
    int pageSize(int resultsLimit) const;
    void runQueue();

    Container& container_;
    std::unique_ptr<Engine> engine_;

    std::mutex queueMutex_; // guards queue_, running_ and stopping_
    std::condition_variable queueChanged_;
    std::deque<std::shared_ptr<DatabaseOperation>> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace platform::cloud
