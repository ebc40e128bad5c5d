/*
 * Turns any thrown error into a CloudKitError and gives it a localized text, a retry verdict and a
 * delay. from() rethrows the stored exception to learn its type, then picks a payload-free case or
 * one of the two factories that keep the original error. The text is fixed while the object is
 * built: payload-free cases look theirs up by kind, and the factories insert the text of the error
 * they carry. isRetryable() and retryDelay() work from the kind and, for operationFailed alone,
 * from the stored cloud error.
 */
#include "MarivoltKit/Cloud/CloudKitError.hpp"

#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/net/URLError.hpp"

#include <stdexcept>

namespace marivolt {

namespace cloud = platform::cloud;
using Kind = CloudKitError::Kind;

namespace {

// The English texts (the string table's keys) of the cases without payload.
const char* plainText(Kind kind) {
    switch (kind) {
    case Kind::accountNotAvailable:
        return "iCloud account is not available";
    case Kind::networkUnavailable:
        return "Network connection is unavailable";
    case Kind::quotaExceeded:
        return "iCloud storage quota exceeded";
    case Kind::recordNotFound:
        return "Record not found";
    case Kind::permissionDenied:
        return "Permission denied";
    case Kind::invalidAsset:
        return "Invalid asset or file";
    case Kind::duplicateRecord:
        return "This marivolt has already been submitted";
    case Kind::timedOut:
        return "The request took too long. Check any network or content filter and try again.";
    case Kind::cancelled:
        return "The operation was cancelled";
    // The payload cases have no fixed text; the null they yield makes plainDescription() throw.
    case Kind::operationFailed:
    case Kind::unknownError:
        break;
    }
    return nullptr;
}

// Looks up an interpolated key ("... %@") and puts the argument in place of its "%@".
std::string interpolated(const char* key, const std::string& argument) {
    std::string format = KitResources::localized(key);
    // Only the first "%@" of the looked-up text is replaced, so a "%@" inside the argument stays
    // as it is. A translation without the placeholder is returned unchanged and the argument does
    // not appear.
    auto at = format.find("%@");
    if (at != std::string::npos)
        format.replace(at, 2, argument);
    return format;
}

// Codes that are not listed give no kind, and from() then keeps the whole platform error as
// operationFailed. That matters for retries, because a listed code loses its payload and with it
// the service's own retry time.
std::optional<Kind> kindForCode(cloud::Error::Code code) {
    using Code = cloud::Error::Code;
    switch (code) {
    case Code::networkUnavailable:
    case Code::networkFailure:
        return Kind::networkUnavailable;
    case Code::notAuthenticated:
    case Code::accountTemporarilyUnavailable:
        return Kind::accountNotAvailable;
    case Code::permissionFailure:
        return Kind::permissionDenied;
    case Code::unknownItem:
        return Kind::recordNotFound;
    case Code::assetFileNotFound:
    case Code::assetFileModified:
        return Kind::invalidAsset;
    case Code::operationCancelled:
        return Kind::cancelled;
    case Code::quotaExceeded:
        return Kind::quotaExceeded;
    default:
        return std::nullopt;
    }
}

std::string plainDescription(Kind kind) {
    const char* text = plainText(kind);
    // Runs while the public constructor's arguments are evaluated, so a payload kind throws before
    // any object exists.
    if (!text)
        throw std::invalid_argument(std::string("CloudKitError: the case ") + toString(kind) +
                                    " needs its payload");
    return KitResources::localized(text);
}

} // namespace

const char* toString(Kind kind) {
    switch (kind) {
    case Kind::operationFailed:
        return "operationFailed";
    case Kind::unknownError:
        return "unknownError";
    case Kind::accountNotAvailable:
        return "accountNotAvailable";
    case Kind::networkUnavailable:
        return "networkUnavailable";
    case Kind::quotaExceeded:
        return "quotaExceeded";
    case Kind::recordNotFound:
        return "recordNotFound";
    case Kind::permissionDenied:
        return "permissionDenied";
    case Kind::invalidAsset:
        return "invalidAsset";
    case Kind::duplicateRecord:
        return "duplicateRecord";
    case Kind::timedOut:
        return "timedOut";
    case Kind::cancelled:
        return "cancelled";
    }
    return "unknown";
}

CloudKitError::CloudKitError(Kind kind, std::string description)
    : pelwarn::LocalizedError(description), kind_(kind) {}

CloudKitError::CloudKitError(Kind kind) : CloudKitError(kind, plainDescription(kind)) {}

CloudKitError CloudKitError::operationFailed(cloud::Error error) {
    CloudKitError out(Kind::operationFailed,
                      interpolated("CloudKit operation failed: %@", error.localizedDescription()));
    // The move comes after the text has been read from the error; moving earlier would leave
    // nothing reliable to describe.
    out.cloudError_ = std::make_shared<const cloud::Error>(std::move(error));
    return out;
}

CloudKitError CloudKitError::unknownError(std::exception_ptr error) {
    // A null pointer is accepted: describe() answers "Unknown error" for it, and underlying_ stays
    // null.
    CloudKitError out(Kind::unknownError, interpolated("Unknown error: %@", describe(error)));
    out.underlying_ = std::move(error);
    return out;
}

std::string CloudKitError::describe(const std::exception& error) {
    // The localized types are tried before what(). A CloudKitError is itself a LocalizedError, so
    // it is answered here with the text it was built with.
    if (auto* localized = dynamic_cast<const pelwarn::LocalizedError*>(&error))
        return localized->localizedDescription();
    if (auto* cloudError = dynamic_cast<const cloud::Error*>(&error))
        return cloudError->localizedDescription();
    if (auto* platformError = dynamic_cast<const platform::net::Error*>(&error))
        return platformError->localizedDescription();
    return error.what();
}

std::string CloudKitError::describe(std::exception_ptr error) {
    if (!error)
        return "Unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describe(caught);
    } catch (...) {
        return "Unknown error";
    }
}

CloudKitError CloudKitError::from(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined, so null is sorted out first.
    if (!error)
        return unknownError(error);
    try {
        std::rethrow_exception(error);
    } catch (const CloudKitError& same) {
        // Returned with its kind and payload, so mapping an error a second time changes nothing.
        return same;
    } catch (const platform::core::CancellationError&) {
        return CloudKitError(Kind::cancelled);
    } catch (const platform::net::Error& urlError) {
        // The domain is compared as well as the code, since a number is a timeout only within its
        // own domain.
        if (urlError.domain() == platform::net::NSURLErrorDomain &&
            urlError.code() == static_cast<int>(platform::net::URLErrorCode::timedOut))
            return CloudKitError(Kind::timedOut);
        return unknownError(error);
    } catch (const cloud::Error& cloudError) {
        if (auto kind = kindForCode(cloudError.code()))
            return CloudKitError(*kind);
        return operationFailed(cloudError);
    } catch (...) {
        return unknownError(error);
    }
}

// operationFailed is retryable only when the service named a retry time; a kind that falls to the
// default is not.
bool CloudKitError::isRetryable() const {
    switch (kind_) {
    case Kind::operationFailed:
        return cloudError_ && cloudError_->retryAfterSeconds().has_value();
    case Kind::networkUnavailable:
    case Kind::quotaExceeded:
    case Kind::timedOut:
        return true;
    default:
        return false;
    }
}

// Gives a number for kinds that are not retryable too, so ask isRetryable() first. An
// operationFailed whose error asks for 30 seconds gives 30; without such a time it gives 1, as
// timedOut does through the default.
double CloudKitError::retryDelay() const {
    switch (kind_) {
    case Kind::operationFailed:
        if (cloudError_ && cloudError_->retryAfterSeconds())
            return *cloudError_->retryAfterSeconds();
        return 1;
    case Kind::networkUnavailable:
        return 2;
    case Kind::quotaExceeded:
        return 10;
    default:
        return 1;
    }
}

} // namespace marivolt
