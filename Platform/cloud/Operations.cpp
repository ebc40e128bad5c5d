/*
 * Runs the query, fetch and modify operations against a Database, all along the same path: stop if
 * already cancelled, make one database call, turn a thrown error into an ErrorPtr, then replay the
 * response item by item and report the completion last. Each return goes through the run's local
 * finish, which tolerates an unset result block. Queries and fetches look at the cancel flag again
 * before each item; a modify no longer looks once its request has been made.
 */
#include "Platform/cloud/Operations.hpp"

namespace platform::cloud {

namespace {

ErrorPtr share(const Error& error) {
    return std::make_shared<const Error>(error);
}

// Exceptions that are not an Error keep just their what() text and reach the result block as
// internalError.
ErrorPtr unexpected(const std::exception& error) {
    return std::make_shared<const Error>(Error::Code::internalError, error.what());
}

} // namespace

void QueryOperation::run(Database& database) {
    auto finish = [&](const std::optional<QueryCursor>& next, const ErrorPtr& error) {
        if (queryResultBlock)
            queryResultBlock(next, error);
    };
    if (isCancelled())
        return finish(std::nullopt, share(cancelledError()));
    QueryResponse response;
    try {
        // A cancellation stops the page's transfer in flight (or its wait for a page read ahead).
        OperationConfiguration running = configuration;
        // Set on a copy, so the public configuration never carries a pointer into this operation.
        running.cancelled = cancellationFlag();
        // Both fields are public; when both are set, the cursor wins and the query is ignored.
        if (cursor)
            response = database.records(*cursor, desiredKeys, resultsLimit, running);
        else if (query)
            response = database.records(*query, zoneID, desiredKeys, resultsLimit, running);
        else
            throw Error(Error::Code::invalidArguments, "A query operation needs a query or a cursor");
    } catch (const Error& error) {
        // A cancellation the database reports is replaced by this operation's own error only if
        // this operation was cancelled; otherwise it is passed on as it came.
        if (error.code() == Error::Code::operationCancelled && isCancelled())
            return finish(std::nullopt, share(cancelledError()));
        return finish(std::nullopt, share(error));
    } catch (const std::exception& error) {
        return finish(std::nullopt, unexpected(error));
    }
    for (const auto& [id, result] : response.matchResults) {
        // Checked before each match, so a cancel() made inside recordMatchedBlock holds back the
        // next one. Matches already delivered stand, and the completion then carries no cursor.
        if (isCancelled())
            return finish(std::nullopt, share(cancelledError()));
        if (recordMatchedBlock)
            recordMatchedBlock(id, result);
    }
    finish(response.cursor, nullptr);
}

void FetchRecordsOperation::run(Database& database) {
    auto finish = [&](const ErrorPtr& error) {
        if (fetchRecordsResultBlock)
            fetchRecordsResultBlock(error);
    };
    if (isCancelled())
        return finish(share(cancelledError()));
    std::vector<std::pair<RecordID, RecordResult>> results;
    try {
        // Downloads report as they go; each fetched record's 1.0 follows below. A cancellation
        // stops an asset transfer in flight.
        OperationConfiguration running = configuration;
        running.cancelled = cancellationFlag();
        results = database.records(recordIDs, desiredKeys, running,
                                   [this](const RecordID& id, double fraction) {
                                       // A fraction of 1.0 is dropped here because a finished
                                       // download is not yet a delivered record; the loop below
                                       // sends 1.0 once the record is in hand.
                                       if (perRecordProgressBlock && fraction < 1.0)
                                           perRecordProgressBlock(id, fraction);
                                   });
    } catch (const Error& error) {
        return finish(share(error));
    } catch (const std::exception& error) {
        return finish(unexpected(error));
    }
    Error partial(Error::Code::partialFailure, "Failed to fetch some records");
    bool failed = false;
    for (const auto& [id, result] : results) {
        if (isCancelled())
            return finish(share(cancelledError()));
        if (result.record && perRecordProgressBlock)
            perRecordProgressBlock(id, 1.0);
        // A failed identifier does not end the loop: with three identifiers and one failure, three
        // results are delivered and the completion is a partialFailure with one entry.
        if (result.error) {
            failed = true;
            partial.withPartialError(id, *result.error);
        }
        if (perRecordResultBlock)
            perRecordResultBlock(id, result);
    }
    finish(failed ? share(partial) : nullptr);
}

void ModifyRecordsOperation::run(Database& database) {
    auto finish = [&](const ErrorPtr& error) {
        if (modifyRecordsResultBlock)
            modifyRecordsResultBlock(error);
    };
    if (isCancelled())
        return finish(share(cancelledError()));
    ModifyResponse response;
    try {
        // This operation's cancel flag is not passed on, and nothing polls it afterwards, so a
        // cancel() during the call still leaves the outcome of every save and delete reported.
        response = database.modifyRecordResults(recordsToSave, recordIDsToDelete, savePolicy, isAtomic,
                                                configuration, [this](const RecordID& id, double fraction) {
                                                    if (perRecordProgressBlock && fraction < 1.0)
                                                        perRecordProgressBlock(id, fraction);
                                                });
    } catch (const Error& error) {
        return finish(share(error));
    } catch (const std::exception& error) {
        return finish(unexpected(error));
    }
    auto partial = Database::partialFailure(response);
    ErrorPtr failure = partial ? share(*partial) : nullptr;
    for (const auto& [id, result] : response.saveResults) {
        if (result.record && perRecordProgressBlock)
            perRecordProgressBlock(id, 1.0);
        if (perRecordSaveBlock)
            perRecordSaveBlock(id, result);
    }
    for (const auto& [id, error] : response.deleteResults)
        if (perRecordDeleteBlock)
            perRecordDeleteBlock(id, error);
    finish(failure);
}

} // namespace platform::cloud
