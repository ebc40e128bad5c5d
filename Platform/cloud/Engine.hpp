#pragma once

#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/OperationConfiguration.hpp"
#include "Platform/cloud/QueryCursor.hpp"
#include "Platform/cloud/Record.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::cloud {

// How a save treats a record the server already holds.
enum class SavePolicy {
    // Only when the record's change tag matches the server's; else serverRecordChanged.
    ifServerRecordUnchanged = 0,
    // Writes the changed keys whatever the server holds.
    changedKeys = 1,
    // Replaces every field whatever the server holds.
    allKeys = 2,
};

// Which fields a fetch or query hands back: absent for all, an empty list for none (identifiers,
// types and system fields only), or the listed keys.
using DesiredKeys = std::optional<std::vector<std::string>>;

// One page of query results, in answer order, and the cursor when more records match.
struct QueryPage {
    std::vector<RecordPtr> records;
    std::optional<QueryCursor> cursor;
};

// One modify request: saves and deletions written as one store transaction.
struct ModifyRequest {
    std::vector<RecordPtr> saves;
    std::vector<RecordID> deletions;
    SavePolicy policy = SavePolicy::ifServerRecordUnchanged;
    // One failure writes nothing; the other items fail with batchRequestFailed.
    bool atomically = false;
};

// One result per saved record and per deleted identifier, in request order (a null error is a
// deletion that succeeded).
struct ModifyResult {
    std::vector<RecordResult> saves;
    std::vector<ErrorPtr> deletions;
};

// Progress of one record's transfer, from 0 to 1 (the bytes of its assets).
using RecordProgress = std::function<void(const RecordID&, double)>;

// The account as the engine sees it (the record server answers for its signed-in user).
struct EngineAccount {
    int status = 1; // an AccountStatus value
    std::string userRecordName;
};

// Where a database's records live: the local SQLite engine or a record server. The database keeps
// fault injection, time-outs and the account check; an engine answers the requests. Every call
// throws Error for a failure of the whole request.
class Engine {
public:
    virtual ~Engine() = default;

    // One result per identifier, in order; a missing record is a result with neither record nor
    // error. `progress` hears of each record's downloads as they go (when there are any).
    virtual std::vector<RecordResult> fetch(const std::vector<RecordID>& ids, const DesiredKeys& desiredKeys,
                                            const OperationConfiguration& configuration,
                                            const RecordProgress& progress) = 0;
    // Writes for `user` (a record server writes for its own signed-in user). `progress` hears of
    // each saved record's assets as their bytes are stored or uploaded (when there are any).
    virtual ModifyResult modify(const ModifyRequest& request, const RecordID& user,
                                const OperationConfiguration& configuration,
                                const RecordProgress& progress) = 0;
    virtual QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                            const OperationConfiguration& configuration) = 0;
    virtual QueryPage query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit,
                            const OperationConfiguration& configuration) = 0;
    // The account the engine answers for, or none when the container's own settings decide.
    virtual std::optional<EngineAccount> account(const OperationConfiguration& configuration) = 0;
};

} // namespace platform::cloud
