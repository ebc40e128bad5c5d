#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/cloud/Error.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The error every cloud failure is mapped into. `what()` and localizedDescription() give the
// localized text of the case; the two payload cases carry the platform error or any error.
class CloudKitError : public pelwarn::LocalizedError {
public:
    enum class Kind {
        operationFailed, // payload: the platform cloud error
        unknownError,    // payload: any error
        accountNotAvailable,
        networkUnavailable,
        quotaExceeded,
        recordNotFound,
        permissionDenied,
        invalidAsset,
        duplicateRecord,
        timedOut,
        cancelled,
    };

    // A case without payload; std::invalid_argument for the two payload cases.
    explicit CloudKitError(Kind kind);
    static CloudKitError operationFailed(platform::cloud::Error error);
    static CloudKitError unknownError(std::exception_ptr error);

    // Maps any error: a CloudKitError unchanged; the task-cancellation error to cancelled; a URL
    // error timed out to timedOut (any other URL error to unknownError); a platform cloud error by
    // its code; anything else to unknownError.
    static CloudKitError from(std::exception_ptr error);

    Kind kind() const { return kind_; }
    // The platform error of operationFailed, else null.
    const std::shared_ptr<const platform::cloud::Error>& cloudError() const { return cloudError_; }
    // The error of unknownError, else null.
    const std::exception_ptr& underlyingError() const { return underlying_; }

    bool isRetryable() const;
    double retryDelay() const;
    bool isCancellation() const { return kind_ == Kind::cancelled; }

    // The text of any error: a platform error's localized description, else what(); "Unknown
    // error" for a thrown value that is no std::exception.
    static std::string describe(std::exception_ptr error);
    static std::string describe(const std::exception& error);

private:
    CloudKitError(Kind kind, std::string description);

    Kind kind_;
    std::shared_ptr<const platform::cloud::Error> cloudError_;
    std::exception_ptr underlying_;
};

// "operationFailed", "timedOut", ...: the case's name, for messages and tests.
const char* toString(CloudKitError::Kind kind);

} // namespace marivolt
