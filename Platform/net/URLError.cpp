/*
 * Gives URL-loading errors their names and their message text. A URLError adds no fields of its
 * own: the constructor passes the domain, the integer code and the finished message to Error, and
 * urlCode() later casts that integer back to the enum. The transfer code throws these errors, and
 * resumableDownloadSync() reads urlCode() to decide whether a partial file is kept.
 */
#include "Platform/net/URLError.hpp"

namespace platform::net {

// The returned view points at a string literal, so it stays valid for the whole run and the caller
// frees nothing.
std::string_view toString(URLErrorCode code) {
    // Every enumerator has a case and there is no default, so a compiler that checks switches over
    // enums can point out a code added to the enum but not here.
    switch (code) {
    case URLErrorCode::unknown:
        return "unknown";
    case URLErrorCode::cancelled:
        return "cancelled";
    case URLErrorCode::badURL:
        return "badURL";
    case URLErrorCode::timedOut:
        return "timedOut";
    case URLErrorCode::unsupportedURL:
        return "unsupportedURL";
    case URLErrorCode::cannotFindHost:
        return "cannotFindHost";
    case URLErrorCode::cannotConnectToHost:
        return "cannotConnectToHost";
    case URLErrorCode::networkConnectionLost:
        return "networkConnectionLost";
    case URLErrorCode::dnsLookupFailed:
        return "dnsLookupFailed";
    case URLErrorCode::httpTooManyRedirects:
        return "httpTooManyRedirects";
    case URLErrorCode::resourceUnavailable:
        return "resourceUnavailable";
    case URLErrorCode::notConnectedToInternet:
        return "notConnectedToInternet";
    case URLErrorCode::badServerResponse:
        return "badServerResponse";
    case URLErrorCode::userAuthenticationRequired:
        return "userAuthenticationRequired";
    case URLErrorCode::dataLengthExceedsMaximum:
        return "dataLengthExceedsMaximum";
    case URLErrorCode::fileDoesNotExist:
        return "fileDoesNotExist";
    case URLErrorCode::cannotCreateFile:
        return "cannotCreateFile";
    case URLErrorCode::cannotWriteToFile:
        return "cannotWriteToFile";
    case URLErrorCode::secureConnectionFailed:
        return "secureConnectionFailed";
    case URLErrorCode::serverCertificateHasBadDate:
        return "serverCertificateHasBadDate";
    case URLErrorCode::serverCertificateUntrusted:
        return "serverCertificateUntrusted";
    case URLErrorCode::serverCertificateHasUnknownRoot:
        return "serverCertificateHasUnknownRoot";
    case URLErrorCode::serverCertificateNotYetValid:
        return "serverCertificateNotYetValid";
    case URLErrorCode::clientCertificateRejected:
        return "clientCertificateRejected";
    case URLErrorCode::clientCertificateRequired:
        return "clientCertificateRequired";
    case URLErrorCode::redirectToNonExistentLocation:
        return "redirectToNonExistentLocation";
    case URLErrorCode::userCancelledAuthentication:
        return "userCancelledAuthentication";
    case URLErrorCode::zeroByteResource:
        return "zeroByteResource";
    case URLErrorCode::cannotDecodeRawData:
        return "cannotDecodeRawData";
    case URLErrorCode::cannotDecodeContentData:
        return "cannotDecodeContentData";
    case URLErrorCode::cannotParseResponse:
        return "cannotParseResponse";
    case URLErrorCode::fileIsDirectory:
        return "fileIsDirectory";
    case URLErrorCode::noPermissionsToReadFile:
        return "noPermissionsToReadFile";
    case URLErrorCode::cannotOpenFile:
        return "cannotOpenFile";
    case URLErrorCode::cannotCloseFile:
        return "cannotCloseFile";
    case URLErrorCode::cannotRemoveFile:
        return "cannotRemoveFile";
    case URLErrorCode::cannotMoveFile:
        return "cannotMoveFile";
    case URLErrorCode::downloadDecodingFailedMidStream:
        return "downloadDecodingFailedMidStream";
    case URLErrorCode::downloadDecodingFailedToComplete:
        return "downloadDecodingFailedToComplete";
    case URLErrorCode::cannotLoadFromNetwork:
        return "cannotLoadFromNetwork";
    }
    // Reached only by a value that is not an enumerator, such as an integer cast to the enum; it
    // shares its name with code -1.
    return "unknown";
}

// The detail is optional and goes inside the parentheses after the code's name. With timedOut and
// no detail the message ends in "(NSURLErrorDomain error -1001: timedOut)"; with the detail "no
// answer" it ends in "-1001: timedOut, no answer)". The string views are turned into std::string
// first because they do not join to strings with +.
URLError::URLError(URLErrorCode code, const std::string& detail)
    : Error(std::string(NSURLErrorDomain), static_cast<int>(code),
            "The operation couldn't be completed. (" + std::string(NSURLErrorDomain) + " error " +
                std::to_string(static_cast<int>(code)) + ": " + std::string(toString(code)) +
                (detail.empty() ? "" : ", " + detail) + ")") {}

} // namespace platform::net
