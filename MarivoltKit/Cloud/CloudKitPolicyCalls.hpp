#pragma once

#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/Task.hpp"

#include <map>
#include <optional>
#include <vector>

namespace marivolt {

// The database and container calls bound to a request policy: each runs the platform call with
// the policy's configuration on the database's queue and resumes the awaiting task on its own
// executor with the call's result. Failures are the platform's own errors (platform::cloud::Error),
// not mapped; callers map them with CloudKitError::from when they need to.

// One page of a query in the zone (the default zone when none), with the desired keys (all when
// none) and results limit (Database::kMaximumResults leaves it to the server).
platform::core::Task<platform::cloud::QueryResponse> records(platform::cloud::Database& database,
                                                             platform::cloud::Query query,
                                                             std::optional<platform::cloud::ZoneID> zone,
                                                             platform::cloud::DesiredKeys desiredKeys,
                                                             int resultsLimit, CloudKitRequestPolicy policy);

// The page after a cursor.
platform::core::Task<platform::cloud::QueryResponse> records(platform::cloud::Database& database,
                                                             platform::cloud::QueryCursor cursor,
                                                             platform::cloud::DesiredKeys desiredKeys,
                                                             int resultsLimit, CloudKitRequestPolicy policy);

// One record; a missing record fails with the platform's unknownItem (11).
platform::core::Task<platform::cloud::RecordPtr>
record(platform::cloud::Database& database, platform::cloud::RecordID id, CloudKitRequestPolicy policy);

// One result (record or error) per requested identifier.
platform::core::Task<std::map<platform::cloud::RecordID, platform::cloud::RecordResult>>
records(platform::cloud::Database& database, std::vector<platform::cloud::RecordID> ids,
        platform::cloud::DesiredKeys desiredKeys, CloudKitRequestPolicy policy);

// Saves one record and returns the stored record.
platform::core::Task<platform::cloud::RecordPtr>
save(platform::cloud::Database& database, platform::cloud::RecordPtr record, CloudKitRequestPolicy policy);

platform::core::Task<platform::cloud::AccountStatus> accountStatus(platform::cloud::Container& container,
                                                                   CloudKitRequestPolicy policy);

platform::core::Task<platform::cloud::RecordID> userRecordID(platform::cloud::Container& container,
                                                             CloudKitRequestPolicy policy);

} // namespace marivolt
