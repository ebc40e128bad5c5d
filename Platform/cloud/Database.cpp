/*
 * Carries calls on a container's public database to an Engine, and runs queued operations one at a
 * time, in the order added, on a worker thread. Each fetch, query or modify call first passes
 * beginRequest, which may throw before the engine is reached. Fetched and queried records then go
 * through the container's fault injector, while modify results are only checked for their count
 * and paired with the request. The queue, running_ and stopping_ are shared between callers and
 * the worker under queueMutex_, and queueChanged_ announces changes to them.
 */
#include "Platform/cloud/Database.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Operations.hpp"

#include <algorithm>

namespace platform::cloud {

Database::Database(Container& container, std::unique_ptr<Engine> engine)
    : container_(container), engine_(std::move(engine)) {
    // Started in the body, once every member is constructed, because runQueue uses the mutex,
    // condition variable and queue at once.
    worker_ = std::thread([this] { runQueue(); });
}

Database::~Database() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        // Only waiting operations are cancelled here; one already running has left the queue, and
        // the join below waits for it. Cancelled operations are still passed to run, since the
        // worker returns only when the queue is empty.
        for (auto& operation : queue_)
            operation->cancel();
    }
    queueChanged_.notify_all();
    // Container declares database_ after its settings, faults and mutex, so it is destroyed before
    // them and an operation finishing here can still use them.
    worker_.join();
}

void Database::beginRequest(CallKind kind, const OperationConfiguration& configuration, bool writes) {
    container_.beginCall(kind, configuration);
    // Checked after beginCall, so a planted error is thrown ahead of notAuthenticated. Any status
    // but available blocks writes, including temporarilyUnavailable; reads need no account.
    if (writes && container_.currentAccountStatus() != AccountStatus::available)
        throw Error(Error::Code::notAuthenticated, "An iCloud account is needed to write records");
}

int Database::pageSize(int resultsLimit) const {
    // A limit at or below kMaximumResults selects the container's default, and kLargestPage caps
    // both cases. With the default setting of 100, such a limit gives 100 or kLargestPage,
    // whichever is smaller.
    return std::min(kLargestPage, resultsLimit <= kMaximumResults ? container_.settings().defaultResultsLimit
                                                                  : resultsLimit);
}

// A fetched record as the fault injector lets it through: dropped (empty result), failed, or
// as the engine answered (a missing record is unknownItem).
RecordResult Database::planted(const RecordID& id, const RecordResult& result) {
    Error::Code code{};
    // Asked before the engine's result is looked at, so a planted fault also replaces an error or
    // a missing record.
    switch (container_.faults().recordFault(id, &code)) {
    case FaultInjector::RecordFault::drop:
        return {};
    case FaultInjector::RecordFault::fail:
        return {nullptr, std::make_shared<const Error>(code, Error::defaultDescription(code))};
    case FaultInjector::RecordFault::none:
        break;
    }
    if (result.record || result.error)
        return result;
    return {nullptr,
            std::make_shared<const Error>(Error::Code::unknownItem, "Record not found: " + id.description())};
}

RecordPtr Database::record(const RecordID& id, const OperationConfiguration& configuration) {
    beginRequest(CallKind::fetch, configuration, false);
    auto result = planted(id, engine_->fetch({id}, std::nullopt, configuration, {}).at(0));
    if (result.error)
        throw *result.error;
    // Reached only for a planted drop: planted has already turned a record the engine lacks into
    // an unknownItem error.
    if (!result.record)
        throw Error(Error::Code::unknownItem, "Record not found: " + id.description());
    return result.record;
}

std::vector<std::pair<RecordID, RecordResult>> Database::records(const std::vector<RecordID>& ids,
                                                                 const DesiredKeys& desiredKeys,
                                                                 const OperationConfiguration& configuration,
                                                                 const RecordProgress& progress) {
    beginRequest(CallKind::fetch, configuration, false);
    // The engine receives progress directly, before faults are applied below, so its reports do
    // not reflect a planted drop or failure.
    auto fetched = engine_->fetch(ids, desiredKeys, configuration, progress);
    std::vector<std::pair<RecordID, RecordResult>> results;
    results.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Results are matched to identifiers by position. If three are asked for and two results
        // come back, the third counts as empty and becomes unknownItem.
        auto result = planted(ids[i], i < fetched.size() ? fetched[i] : RecordResult{});
        // A dropped record leaves no entry, so the answer can be shorter than ids; callers must
        // match by identifier, not by index.
        if (result.record || result.error)
            results.emplace_back(ids[i], std::move(result));
    }
    return results;
}

RecordPtr Database::save(const Record& record, const OperationConfiguration& configuration) {
    beginRequest(CallKind::modify, configuration, true);
    ModifyRequest request;
    request.saves = {record.copy()};
    auto result = engine_->modify(request, container_.currentUserRecordID(), configuration, {});
    // Checked before front() is used, which is undefined on an empty vector.
    if (result.saves.size() != 1)
        throw Error(Error::Code::internalError, "The server answered a save without its result");
    if (result.saves.front().error)
        throw *result.saves.front().error;
    return result.saves.front().record;
}

RecordID Database::deleteRecord(const RecordID& id, const OperationConfiguration& configuration) {
    beginRequest(CallKind::modify, configuration, true);
    ModifyRequest request;
    request.deletions = {id};
    auto result = engine_->modify(request, container_.currentUserRecordID(), configuration, {});
    if (result.deletions.size() != 1)
        throw Error(Error::Code::internalError, "The server answered a deletion without its result");
    // An empty entry means the deletion succeeded; otherwise it points to the error.
    if (result.deletions.front())
        throw *result.deletions.front();
    return id;
}

QueryResponse Database::respond(QueryPage page) {
    QueryResponse response;
    // The cursor is kept even if faults drop records, so a short or empty page can still have a
    // successor.
    response.cursor = std::move(page.cursor);
    response.matchResults.reserve(page.records.size());
    // The records move into the answer; the fault injector is asked per record only when it holds
    // a record's fault (a test's), not once per record of every page.
    if (!container_.faults().plansRecordFaults()) {
        for (auto& record : page.records) {
            // Copied out first: arguments are evaluated in no fixed order, so reading the
            // identifier in the same call could find the record already moved from.
            RecordID id = record->recordID();
            response.matchResults.emplace_back(std::move(id), RecordResult{std::move(record), nullptr});
        }
        return response;
    }
    for (auto& record : page.records) {
        Error::Code code{};
        switch (container_.faults().recordFault(record->recordID(), &code)) {
        case FaultInjector::RecordFault::drop:
            break;
        case FaultInjector::RecordFault::fail:
            response.matchResults.emplace_back(
                record->recordID(),
                RecordResult{nullptr, std::make_shared<const Error>(code, Error::defaultDescription(code))});
            break;
        case FaultInjector::RecordFault::none:
            response.matchResults.emplace_back(record->recordID(), RecordResult{record, nullptr});
            break;
        }
    }
    return response;
}

QueryResponse Database::records(const Query& query, const std::optional<ZoneID>& zone,
                                const DesiredKeys& desiredKeys, int resultsLimit,
                                const OperationConfiguration& configuration) {
    beginRequest(CallKind::query, configuration, false);
    return respond(engine_->query(query, zone.value_or(ZoneID::defaultZone()), desiredKeys,
                                  pageSize(resultsLimit), configuration));
}

QueryResponse Database::records(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int resultsLimit,
                                const OperationConfiguration& configuration) {
    beginRequest(CallKind::query, configuration, false);
    return respond(engine_->query(cursor, desiredKeys, pageSize(resultsLimit), configuration));
}

ModifyResponse Database::modifyRecords(const std::vector<RecordPtr>& recordsToSave,
                                       const std::vector<RecordID>& recordIDsToDelete, SavePolicy policy,
                                       bool atomically, const OperationConfiguration& configuration) {
    auto response = modifyRecordResults(recordsToSave, recordIDsToDelete, policy, atomically, configuration);
    // Throwing discards the response, so the caller sees the failed items only;
    // modifyRecordResults keeps the outcome of each item.
    if (auto error = partialFailure(response))
        throw *error;
    return response;
}

std::optional<Error> Database::partialFailure(const ModifyResponse& response) {
    Error partial(Error::Code::partialFailure, "Failed to modify some records");
    bool failed = false;
    for (const auto& [id, result] : response.saveResults)
        if (result.error) {
            failed = true;
            partial.withPartialError(id, *result.error);
        }
    for (const auto& [id, error] : response.deleteResults)
        if (error) {
            failed = true;
            partial.withPartialError(id, *error);
        }
    if (!failed)
        return std::nullopt;
    return partial;
}

ModifyResponse Database::modifyRecordResults(const std::vector<RecordPtr>& recordsToSave,
                                             const std::vector<RecordID>& recordIDsToDelete,
                                             SavePolicy policy, bool atomically,
                                             const OperationConfiguration& configuration,
                                             const RecordProgress& progress) {
    beginRequest(CallKind::modify, configuration, true);
    // Saves and deletions count together, and a request of exactly the maximum passes.
    if (recordsToSave.size() + recordIDsToDelete.size() > kMaximumRecordsPerRequest)
        throw Error(Error::Code::limitExceeded,
                    "A request may carry at most " + std::to_string(kMaximumRecordsPerRequest) + " records");
    ModifyRequest request;
    request.saves = recordsToSave;
    request.deletions = recordIDsToDelete;
    request.policy = policy;
    request.atomically = atomically;
    auto result = engine_->modify(request, container_.currentUserRecordID(), configuration, progress);
    // The loops below index the results by request position, so both counts must match first.
    if (result.saves.size() != recordsToSave.size() || result.deletions.size() != recordIDsToDelete.size())
        throw Error(Error::Code::internalError, "The server answered a modify request with other items");
    ModifyResponse response;
    for (std::size_t i = 0; i < recordsToSave.size(); ++i)
        response.saveResults.emplace_back(recordsToSave[i]->recordID(), std::move(result.saves[i]));
    for (std::size_t i = 0; i < recordIDsToDelete.size(); ++i)
        response.deleteResults.emplace_back(recordIDsToDelete[i], std::move(result.deletions[i]));
    return response;
}

void Database::add(std::shared_ptr<DatabaseOperation> operation) {
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_)
            operation->cancel();
        queue_.push_back(std::move(operation));
    }
    // The worker and waitUntilIdle wait on the same condition variable; waking just one thread
    // could pick an idle waiter and leave the worker asleep.
    queueChanged_.notify_all();
}

void Database::waitUntilIdle() {
    std::unique_lock lock(queueMutex_);
    // Both tests are needed, as a running operation is no longer in the queue. An operation must
    // not call this from its own run: running_ stays true until run returns.
    queueChanged_.wait(lock, [&] { return queue_.empty() && !running_; });
}

void Database::runQueue() {
    while (true) {
        std::shared_ptr<DatabaseOperation> operation;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping alone does not end the loop; what is still queued is worked off first.
            if (queue_.empty())
                return;
            operation = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the pop, so waitUntilIdle cannot see an empty queue
            // before the operation counts as running.
            running_ = true;
        }
        // Run without the lock, so that other threads, or the operation itself, can add more
        // meanwhile.
        operation->run(*this);
        // Set before running_ is cleared, so operations are marked finished by the time
        // waitUntilIdle returns.
        operation->finished_ = true;
        {
            std::lock_guard lock(queueMutex_);
            running_ = false;
        }
        queueChanged_.notify_all();
    }
}

} // namespace platform::cloud
