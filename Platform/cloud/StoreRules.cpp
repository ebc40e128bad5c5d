/*
 * Decides whether a save, a deletion or a query argument is acceptable, and builds the record that
 * a store then writes. A save goes through `nextRecord`, which first judges the incoming record
 * alone, then judges it against the stored one, and only then merges fields and stamps the system
 * fields. A refusal is a thrown `Error`, and nothing here does input or output or keeps state
 * between calls. Neither the incoming nor the stored record is altered: the result is a separate
 * record, so a caller can drop it when a later step fails.
 */
#include "Platform/cloud/StoreRules.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::cloud::storeRules {

namespace {
constexpr const char* kProfilePrefix = "profile-";
constexpr const char* kSubmissionType = "Submission";
} // namespace

// Real numbers and dates are the two kinds that can carry a NaN or an infinity, a date because it
// wraps a double. Lists are searched by recursion, and an empty list passes. Text, bytes,
// integers, assets and references fall through to true.
bool isFinite(const FieldValue& value) {
    if (const auto* number = value.real())
        return std::isfinite(*number);
    if (const auto* date = value.date())
        return std::isfinite(date->timeIntervalSinceReferenceDate());
    if (const auto* list = value.list())
        return std::all_of(list->begin(), list->end(), [](const FieldValue& v) { return isFinite(v); });
    return true;
}

// A non-finite real has no place in the protocol's JSON; every engine refuses it alike.
void requireFinite(const Predicate::Node& node) {
    // A comparison with nil and a compound node carry no value, so the test for one comes first.
    if (node.value && !isFinite(*node.value))
        throw Error(Error::Code::invalidArguments, "A query argument is not a finite number");
    // The walk recurses once per level of the tree and stops at the first bad value through the
    // throw.
    for (const auto& child : node.children)
        requireFinite(*child);
}

// The three system names are listed because they live outside a record's fields; everything else
// must have the form of a field key. The test is of form alone: a key that no record holds still
// passes.
bool validSortKey(const std::string& key) {
    return key == "creationDate" || key == "modificationDate" || key == "recordName" ||
           Record::isValidFieldKey(key);
}

// The checks run from cheap and general to specific: names, references, numbers, the reserved
// profile name, then the comparison with `existing`. A record with several problems therefore
// reports the earliest in this order, so moving a check changes which error code a client sees.
RecordPtr nextRecord(const Record& record, const Record* existing, SavePolicy policy, const RecordID& user,
                     Date now, bool creatorOnlyWrites) {
    if (record.recordType().empty() || record.recordID().recordName.empty())
        throw Error(Error::Code::invalidArguments, "A record needs a record type and a record name");
    // The stored archive holds types and names of at most 255 bytes, its references' names too: a
    // longer one would be written and then never read back.
    constexpr std::size_t kMaximumName = 255;
    // `size()` counts bytes, not characters: 255 bytes pass and 256 are refused, so a name in a
    // multi-byte script reaches the limit with fewer characters.
    if (record.recordType().size() > kMaximumName || record.recordID().recordName.size() > kMaximumName)
        throw Error(Error::Code::invalidArguments, "A record type or record name is longer than 255 bytes");
    for (const auto& [key, value] : record.fields()) {
        // Applied to a field's value and to the elements of a list, so a reference inside a list
        // meets the same limit as one standing alone. Values that are no reference pass untouched.
        auto check = [&](const FieldValue& element) {
            const auto* reference = element.reference();
            if (reference && (reference->recordID.recordName.empty() ||
                              reference->recordID.recordName.size() > kMaximumName))
                throw Error(Error::Code::invalidArguments,
                            "The reference \"" + key + "\" in " + record.recordID().description() +
                                " names no record or one longer than 255 bytes");
        };
        check(value);
        if (const auto* list = value.list())
            for (const auto& element : *list)
                check(element);
    }
    // Runs over all the fields, not just the changed ones, since `allKeys` and a first save store
    // every field.
    for (const auto& [key, value] : record.fields())
        if (!isFinite(value))
            throw Error(Error::Code::invalidArguments, "The value of \"" + key + "\" in " +
                                                           record.recordID().description() +
                                                           " is not a finite number");
    // "profile-<user record name>" is that user's profile: nobody else may create or change a
    // record of that name (of any type, since a name is unique whatever its type), so nobody can
    // take a user's profile name before the user makes the profile.
    const std::string& name = record.recordID().recordName;
    // For the user "u1", "profile-u1" passes, because the text after the eight-byte prefix equals
    // the user's record name, while "profile-u2" is refused. Names without the prefix skip the
    // rule. It stands before the look at `existing`, so it holds for a first save and for a change
    // alike.
    if (name.starts_with(kProfilePrefix) && name.substr(std::strlen(kProfilePrefix)) != user.recordName)
        throw Error(Error::Code::permissionFailure,
                    "Permission denied: " + record.recordID().description() + " is reserved for its user");
    if (existing) {
        const Record& server = *existing;
        // A record's type is fixed by its first save, whatever the policy; the merge below copies
        // the stored record and so would silently keep the old type.
        if (server.recordType() != record.recordType())
            throw Error(Error::Code::invalidArguments, "Record type mismatch: " + record.recordType() +
                                                           " saved over " + server.recordType());
        // The tags are compared as optionals: a record with no tag saved over one tagged "3"
        // conflicts just as one tagged "2" does. The error carries copies of both records, so the
        // client can merge and try again. The other two policies skip this test and overwrite.
        if (policy == SavePolicy::ifServerRecordUnchanged &&
            record.recordChangeTag() != server.recordChangeTag())
            throw Error(Error::Code::serverRecordChanged, "Error saving record " +
                                                              record.recordID().description() +
                                                              " to server: record to insert already exists")
                .withRecords(server.copy(), record.copy());
        // A stored record without a creator belongs to nobody and may be changed by any user.
        if (creatorOnlyWrites && server.creatorUserRecordID() && *server.creatorUserRecordID() != user)
            throw Error(Error::Code::permissionFailure,
                        "Permission denied: " + record.recordID().description() + " belongs to another user");
    } else if (record.recordChangeTag() && policy == SavePolicy::ifServerRecordUnchanged) {
        // A tag shows that the record was once fetched or saved, so finding no row means it has
        // been deleted since. Under the other policies the save goes on and creates the record
        // afresh.
        throw Error(Error::Code::unknownItem, "Record not found: " + record.recordID().description());
    }

    Record::SystemFields system;
    RecordPtr next;
    if (existing && policy != SavePolicy::allKeys) {
        // Starting from the stored copy keeps the fields the writer did not touch. A changed key
        // for which the record has no value means the field was deleted: with a stored {a: 1, b:
        // 2} and the changed keys a (now 5) and b (no value), the result is {a: 5}.
        next = existing->copy();
        for (const auto& key : record.changedKeys()) {
            if (const auto* value = record.valueForKey(key))
                next->storeFetchedValue(key, *value);
            else
                next->removeValue(key);
        }
    } else {
        // A first save, or `allKeys` over a stored record: the result holds just the incoming
        // fields, so a stored field missing from `record` is dropped.
        next = Record::make(record.recordType(), record.recordID());
        for (const auto& [key, value] : record.fields())
            next->storeFetchedValue(key, value);
    }
    // A first save gets the tag "1", and so does a save over a record that has no tag; a save over
    // "7" gets "8".
    std::int64_t tag = 1;
    if (existing) {
        const auto old = existing->systemFields();
        // Creation date and creator come from the stored record or, below, from `now` and `user`.
        // What the incoming record says about them is not read, so a client cannot claim another
        // creator.
        system.creationDate = old.creationDate;
        system.creatorUserRecordID = old.creatorUserRecordID;
        if (old.recordChangeTag) {
            try {
                // `std::stoll` throws when the tag does not start with a number or the number does
                // not fit, and both exceptions derive from `std::exception`.
                tag = std::stoll(*old.recordChangeTag) + 1;
            } catch (const std::exception&) {
                tag = 1; // an unreadable tag restarts the count; the next save still differs from it
            }
        }
    } else {
        system.creationDate = now;
        system.creatorUserRecordID = user;
    }
    system.modificationDate = now;
    system.lastModifiedUserRecordID = user;
    system.recordChangeTag = std::to_string(tag);
    // Set after the fields are merged, so these values replace the system fields that came along
    // with the stored copy.
    next->setSystemFields(system);
    // The result is the stored state, with no edits pending against it.
    next->clearChangedKeys();

    // A user's submissions are listed by their "author": only a reference to the record's own
    // creator may stand there, so nobody places a submission in another user's listing.
    if (next->recordType() == kSubmissionType)
        if (const auto* author = next->valueForKey("author")) {
            // The author is read from `next`, the merged record, so one kept from the stored
            // record is held to the rule as well as one this save brings. A value that is not a
            // reference, such as plain text, is refused too. A submission without an author
            // passes.
            const auto* reference = author->reference();
            if (!reference || reference->recordID != *system.creatorUserRecordID)
                throw Error(Error::Code::permissionFailure, "Permission denied: the author of " +
                                                                record.recordID().description() +
                                                                " must be its creator");
        }
    return next;
}

void checkDeletion(const Record& existing, const RecordID& user, bool creatorOnlyWrites) {
    // A record without a creator may be deleted by any user, as `nextRecord` lets any user change
    // it.
    if (creatorOnlyWrites && existing.creatorUserRecordID() && *existing.creatorUserRecordID() != user)
        throw Error(Error::Code::permissionFailure,
                    "Permission denied: " + existing.recordID().description() + " belongs to another user");
}

} // namespace platform::cloud::storeRules
