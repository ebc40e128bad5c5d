#pragma once

#include "Platform/cloud/Record.hpp"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::cloud {

// The error of a failed cloud request: a code from the service's vocabulary, a description, an
// optional retry-after hint, per-item errors of a partly failed request and, for a conflict,
// the server's current record.
class Error : public std::runtime_error {
public:
    enum class Code {
        internalError = 1,
        partialFailure = 2,
        networkUnavailable = 3,
        networkFailure = 4,
        badContainer = 5,
        serviceUnavailable = 6,
        requestRateLimited = 7,
        missingEntitlement = 8,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        invalidArguments = 12,
        resultsTruncated = 13,
        serverRecordChanged = 14,
        serverRejectedRequest = 15,
        assetFileNotFound = 16,
        assetFileModified = 17,
        incompatibleVersion = 18,
        constraintViolation = 19,
        operationCancelled = 20,
        changeTokenExpired = 21,
        batchRequestFailed = 22,
        zoneBusy = 23,
        badDatabase = 24,
        quotaExceeded = 25,
        zoneNotFound = 26,
        limitExceeded = 27,
        userDeletedZone = 28,
        tooManyParticipants = 29,
        alreadyShared = 30,
        referenceViolation = 31,
        managedAccountRestricted = 32,
        participantMayNeedVerification = 33,
        serverResponseLost = 34,
        assetNotAvailable = 35,
        accountTemporarilyUnavailable = 36,
    };
    static constexpr int kFirstCode = 1;
    static constexpr int kLastCode = 36;
    // The error domain, as descriptions and dumps print it.
    static constexpr const char* kDomain = "CKErrorDomain";

    Error(Code code, std::string description);

    Code code() const { return code_; }
    int codeValue() const { return static_cast<int>(code_); }
    // The localized description (English).
    const std::string& localizedDescription() const { return description_; }

    // Seconds after which the request may be retried, when the service says so.
    const std::optional<double>& retryAfterSeconds() const { return retryAfter_; }
    Error& withRetryAfter(double seconds);

    // Per-item errors of a partialFailure, by record identifier.
    const std::map<RecordID, std::shared_ptr<const Error>>& partialErrors() const { return partialErrors_; }
    Error& withPartialError(const RecordID& id, const Error& error);

    // For serverRecordChanged: the record as the server holds it (and the one the client sent).
    const RecordPtr& serverRecord() const { return serverRecord_; }
    const RecordPtr& clientRecord() const { return clientRecord_; }
    Error& withRecords(RecordPtr server, RecordPtr client);

    // Extra texts of the user information: "NSDebugDescription", "ServerErrorDescription", or the
    // description of an underlying error under "NSUnderlyingError".
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }
    Error& withUserInfo(const std::string& key, std::string value);

    // The name of a code ("unknownItem"), or "unknown(<n>)" for a number outside the list.
    static std::string codeName(Code code);
    // The default description of a code.
    static std::string defaultDescription(Code code);
    static std::optional<Code> codeFromValue(int value);

private:
    Code code_;
    std::string description_;
    std::optional<double> retryAfter_;
    std::map<RecordID, std::shared_ptr<const Error>> partialErrors_;
    RecordPtr serverRecord_;
    RecordPtr clientRecord_;
    std::map<std::string, std::string> userInfo_;
};

using ErrorPtr = std::shared_ptr<const Error>;

// A record or the error with which the service refused that one record.
struct RecordResult {
    RecordPtr record;
    ErrorPtr error;

    bool succeeded() const { return record != nullptr; }
};

} // namespace platform::cloud
