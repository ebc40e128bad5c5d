/*
 * Forwards query, fetch, save and account requests to the platform's asynchronous calls, adding a
 * configuration built afresh from the caller's policy each time. Nothing is kept between calls.
 * Parameters taken by value live in the coroutine frame, so the moves give away the task's own
 * copies; the database or container is held by reference and must outlive the returned task.
 */
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"

#include "Platform/cloud/AsyncDatabase.hpp"

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

core::Task<cloud::QueryResponse> records(cloud::Database& database, cloud::Query query,
                                         std::optional<cloud::ZoneID> zone, cloud::DesiredKeys desiredKeys,
                                         int resultsLimit, CloudKitRequestPolicy policy) {
    co_return co_await cloud::queryRecords(database, std::move(query), std::move(zone),
                                           std::move(desiredKeys), resultsLimit, policy.makeConfiguration());
}

// Takes neither query nor zone, since the cursor alone says where to go on; the desired keys and
// the limit are passed again for each page.
core::Task<cloud::QueryResponse> records(cloud::Database& database, cloud::QueryCursor cursor,
                                         cloud::DesiredKeys desiredKeys, int resultsLimit,
                                         CloudKitRequestPolicy policy) {
    co_return co_await cloud::queryRecords(database, std::move(cursor), std::move(desiredKeys), resultsLimit,
                                           policy.makeConfiguration());
}

core::Task<cloud::RecordPtr> record(cloud::Database& database, cloud::RecordID id,
                                    CloudKitRequestPolicy policy) {
    co_return co_await cloud::fetchRecord(database, std::move(id), policy.makeConfiguration());
}

core::Task<std::map<cloud::RecordID, cloud::RecordResult>> records(cloud::Database& database,
                                                                   std::vector<cloud::RecordID> ids,
                                                                   cloud::DesiredKeys desiredKeys,
                                                                   CloudKitRequestPolicy policy) {
    // A failure of the whole fetch is thrown here, so the caller gets no map; a failure of one
    // record arrives as a value inside its result.
    auto results = co_await cloud::fetchRecords(database, std::move(ids), std::move(desiredKeys),
                                                policy.makeConfiguration());
    std::map<cloud::RecordID, cloud::RecordResult> out;
    // The non-const binding lets each result be moved out instead of copied. emplace keeps the
    // entry already there if an identifier comes up twice.
    for (auto& [id, result] : results)
        out.emplace(id, std::move(result));
    co_return out;
}

core::Task<cloud::RecordPtr> save(cloud::Database& database, cloud::RecordPtr record,
                                  CloudKitRequestPolicy policy) {
    co_return co_await cloud::saveRecord(database, std::move(record), policy.makeConfiguration());
}

core::Task<cloud::AccountStatus> accountStatus(cloud::Container& container, CloudKitRequestPolicy policy) {
    // The qualified name picks the platform's function, not this one of the same name.
    co_return co_await cloud::accountStatus(container, policy.makeConfiguration());
}

core::Task<cloud::RecordID> userRecordID(cloud::Container& container, CloudKitRequestPolicy policy) {
    co_return co_await cloud::userRecordID(container, policy.makeConfiguration());
}

} // namespace marivolt
