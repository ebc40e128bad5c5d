/*
 * Turns blocking database and container calls into tasks that can be awaited. Each function packs
 * its arguments into a lambda and hands it to `detail::onQueue`, which wraps it in a
 * `BlockOperation`, adds that to the database's queue and suspends the awaiting task. The
 * operation then resumes the task through its continuation, with a result or an exception.
 * Arguments are captured by value, but the database or container by reference, so these must
 * outlive the task.
 */
#pragma once

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Operations.hpp"
#include "Platform/core/Task.hpp"

#include <exception>
#include <functional>
#include <memory>

namespace platform::cloud {

// Runs a function on a database's queue, as one operation.
class BlockOperation : public DatabaseOperation {
public:
    explicit BlockOperation(std::function<void(Database&, bool cancelled)> body) : body_(std::move(body)) {}

protected:
    // The body is called in either case and told of the cancellation, so that it can still answer
    // whoever waits on it; skipping it would leave `onQueue`'s task suspended.
    void run(Database& database) override { body_(database, isCancelled()); }

private:
    std::function<void(Database&, bool)> body_;
};

namespace detail {

// Awaits `call(database)` run on the database's queue; its result or error resumes the task. The
// waiting task's cancellation cancels a call that has not started (operationCancelled, 20).
template <class T> core::Task<T> onQueue(Database& database, std::function<T(Database&)> call) {
    auto body = [&database, call = std::move(call)](core::Continuation<T> continuation) {
        auto operation = std::make_shared<BlockOperation>([continuation, call](Database& db, bool cancelled) {
            if (cancelled) {
                continuation.resumeThrowing(
                    Error(Error::Code::operationCancelled, "Operation was cancelled"));
                return;
            }
            // An exception is carried to the awaiting task here instead of leaving through the
            // queue's thread.
            try {
                continuation.resume(call(db));
            } catch (...) {
                continuation.resumeThrowing(std::current_exception());
            }
        });
        // The operation's body holds the continuation, so a strong pointer in the cancel handler
        // could keep the two alive through each other. Once the operation is gone, `lock` gives
        // null and a late cancellation does nothing.
        std::weak_ptr<BlockOperation> weak = operation;
        continuation.onCancel([weak] {
            if (auto running = weak.lock())
                running->cancel();
        });
        // Added last: the cancel handler is in place before the operation can start.
        database.add(operation);
    };
    co_return co_await core::withContinuation<T>(body);
}

} // namespace detail

// The database calls as tasks: the call runs on the database's queue, the awaiting task resumes on
// its own executor with the result, or with the Error thrown.
inline core::Task<RecordPtr> fetchRecord(Database& database, RecordID id,
                                         OperationConfiguration configuration = {}) {
    return detail::onQueue<RecordPtr>(
        database, [id, configuration](Database& db) { return db.record(id, configuration); });
}

inline core::Task<std::vector<std::pair<RecordID, RecordResult>>>
fetchRecords(Database& database, std::vector<RecordID> ids, DesiredKeys desiredKeys = std::nullopt,
             OperationConfiguration configuration = {}) {
    return detail::onQueue<std::vector<std::pair<RecordID, RecordResult>>>(
        database, [ids, desiredKeys, configuration](Database& db) {
            return db.records(ids, desiredKeys, configuration);
        });
}

// The lambda shares the record instead of copying its contents, so `save` sees the record as it is
// when the operation runs. The pointer must not be null, and the record should be left alone until
// the task ends.
inline core::Task<RecordPtr> saveRecord(Database& database, RecordPtr record,
                                        OperationConfiguration configuration = {}) {
    return detail::onQueue<RecordPtr>(
        database, [record, configuration](Database& db) { return db.save(*record, configuration); });
}

inline core::Task<QueryResponse> queryRecords(Database& database, Query query,
                                              std::optional<ZoneID> zone = std::nullopt,
                                              DesiredKeys desiredKeys = std::nullopt,
                                              int resultsLimit = Database::kMaximumResults,
                                              OperationConfiguration configuration = {}) {
    return detail::onQueue<QueryResponse>(
        database, [query, zone, desiredKeys, resultsLimit, configuration](Database& db) {
            return db.records(query, zone, desiredKeys, resultsLimit, configuration);
        });
}

// Takes no query or zone, since the cursor carries both from the page it came with.
inline core::Task<QueryResponse> queryRecords(Database& database, QueryCursor cursor,
                                              DesiredKeys desiredKeys = std::nullopt,
                                              int resultsLimit = Database::kMaximumResults,
                                              OperationConfiguration configuration = {}) {
    return detail::onQueue<QueryResponse>(
        database, [cursor, desiredKeys, resultsLimit, configuration](Database& db) {
            return db.records(cursor, desiredKeys, resultsLimit, configuration);
        });
}

inline core::Task<AccountStatus> accountStatus(Container& container,
                                               OperationConfiguration configuration = {}) {
    // A container call needs a queue to run on, and the public database's is borrowed for it; the
    // `Database&` passed to the lambda goes unused.
    return detail::onQueue<AccountStatus>(
        container.publicCloudDatabase(),
        [&container, configuration](Database&) { return container.accountStatus(configuration); });
}

inline core::Task<RecordID> userRecordID(Container& container, OperationConfiguration configuration = {}) {
    return detail::onQueue<RecordID>(container.publicCloudDatabase(), [&container, configuration](Database&) {
        return container.userRecordID(configuration);
    });
}

} // namespace platform::cloud
