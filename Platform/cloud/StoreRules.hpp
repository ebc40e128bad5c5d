#pragma once

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/Record.hpp"

#include <string>

namespace platform::cloud::storeRules {

// The rules every store applies alike, whatever holds its rows.

// Whether a value (or every element of a list) is a finite number, or no number at all.
bool isFinite(const FieldValue& value);
// Throws invalidArguments for a query argument that is not a finite number.
void requireFinite(const Predicate::Node& node);
// Whether a query may sort by the key.
bool validSortKey(const std::string& key);

// The record to store for a save of `record` over `existing` (null when there is none) by
// `user` at `now`: the changed keys merged (or every field, for allKeys), creation date and
// creator kept, modifier the writer, the change tag counted on. Throws Error: invalidArguments
// (no type or name, a non-finite number, another type), permissionFailure (another user's
// record with `creatorOnlyWrites`, another user's profile name, or a "Submission" whose
// "author" is not a reference to its creator), serverRecordChanged (with
// the stored record) and unknownItem (a fetched record that is gone).
RecordPtr nextRecord(const Record& record, const Record* existing, SavePolicy policy, const RecordID& user,
                     Date now, bool creatorOnlyWrites);
// Throws permissionFailure when `user` may not delete `existing`.
void checkDeletion(const Record& existing, const RecordID& user, bool creatorOnlyWrites);

} // namespace platform::cloud::storeRules
