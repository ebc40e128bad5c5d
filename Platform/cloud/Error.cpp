/*
 * Builds the errors that cloud requests throw or hand back per item, and turns numeric codes into
 * names and texts. The lookups share one table indexed by code, so its row order has to follow the
 * enumeration. The with... setters each change the error in place and return it, so details can be
 * chained onto a freshly built error before it is thrown or copied.
 */
#include "Platform/cloud/Error.hpp"

namespace platform::cloud {

namespace {

struct CodeInfo {
    const char* name;
    const char* description;
};

// Row n holds code n + 1: unknownItem is 11 and sits at index 10. Nothing checks this at compile
// time, so a new code needs its row at the matching position and kLastCode raised with it; a row
// out of place gives every code after it a wrong name.
constexpr CodeInfo kCodes[] = {
    {"internalError", "An internal error occurred"},
    {"partialFailure", "Failed to modify some records"},
    {"networkUnavailable", "The network is unavailable"},
    {"networkFailure", "The network request failed"},
    {"badContainer", "The container is not valid"},
    {"serviceUnavailable", "The service is temporarily unavailable"},
    {"requestRateLimited", "Too many requests; try again later"},
    {"missingEntitlement", "The application is missing a required entitlement"},
    {"notAuthenticated", "No account is signed in"},
    {"permissionFailure", "Permission denied"},
    {"unknownItem", "Record not found"},
    {"invalidArguments", "Invalid arguments"},
    {"resultsTruncated", "The results were truncated"},
    {"serverRecordChanged", "The record was changed on the server"},
    {"serverRejectedRequest", "The server rejected the request"},
    {"assetFileNotFound", "The asset file was not found"},
    {"assetFileModified", "The asset file was modified while being saved"},
    {"incompatibleVersion", "The application version is not compatible"},
    {"constraintViolation", "A unique field constraint was violated"},
    {"operationCancelled", "The operation was cancelled"},
    {"changeTokenExpired", "The change token has expired"},
    {"batchRequestFailed", "The batch request failed"},
    {"zoneBusy", "The zone is busy; try again later"},
    {"badDatabase", "The operation cannot be performed on this database"},
    {"quotaExceeded", "The storage quota was exceeded"},
    {"zoneNotFound", "The zone was not found"},
    {"limitExceeded", "The request is too large"},
    {"userDeletedZone", "The user deleted the zone"},
    {"tooManyParticipants", "Too many participants"},
    {"alreadyShared", "The record is already shared"},
    {"referenceViolation", "A referenced record was not found"},
    {"managedAccountRestricted", "The account is restricted"},
    {"participantMayNeedVerification", "The participant may need verification"},
    {"serverResponseLost", "The server response was lost"},
    {"assetNotAvailable", "The asset is not available"},
    {"accountTemporarilyUnavailable", "The account is temporarily unavailable"},
};

} // namespace

// The base class is initialised first and copies the text; only then is the parameter moved into
// description_. what() and localizedDescription() therefore give the same text.
Error::Error(Code code, std::string description)
    : std::runtime_error(description), code_(code), description_(std::move(description)) {}

Error& Error::withRetryAfter(double seconds) {
    retryAfter_ = seconds;
    return *this;
}

// Stores its own copy, so the caller's error may go out of scope. A second error for the same
// identifier replaces the first.
Error& Error::withPartialError(const RecordID& id, const Error& error) {
    partialErrors_[id] = std::make_shared<const Error>(error);
    return *this;
}

Error& Error::withRecords(RecordPtr server, RecordPtr client) {
    serverRecord_ = std::move(server);
    clientRecord_ = std::move(client);
    return *this;
}

Error& Error::withUserInfo(const std::string& key, std::string value) {
    userInfo_[key] = std::move(value);
    return *this;
}

// Checks the range before the cast, so a number from outside, such as 0 or 37, becomes an empty
// optional instead of a Code without a table row.
std::optional<Error::Code> Error::codeFromValue(int value) {
    if (value < kFirstCode || value > kLastCode)
        return std::nullopt;
    return static_cast<Code>(value);
}

std::string Error::codeName(Code code) {
    int value = static_cast<int>(code);
    // A Code can hold a number outside the list through a cast; this check keeps it from indexing
    // past the table, and 40 gives "unknown(40)".
    if (value < kFirstCode || value > kLastCode)
        return "unknown(" + std::to_string(value) + ")";
    return kCodes[value - kFirstCode].name;
}

std::string Error::defaultDescription(Code code) {
    int value = static_cast<int>(code);
    if (value < kFirstCode || value > kLastCode)
        return "Unknown error " + std::to_string(value);
    return kCodes[value - kFirstCode].description;
}

} // namespace platform::cloud
