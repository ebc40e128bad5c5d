#pragma once

// The platform's error values of URL loading: an error with a domain and an integer code, and
// URLError, the error of the URL-loading domain with its named codes.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::net {

/// The domain of URL-loading errors.
inline constexpr std::string_view NSURLErrorDomain = "NSURLErrorDomain";

/// An error of any domain with an integer code (the bridged form of every platform error).
class Error : public std::runtime_error {
public:
    Error(std::string domain, int code, const std::string& description)
        : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    std::string localizedDescription() const { return what(); }

private:
    std::string domain_;
    int code_;
};

/// The codes of URL-loading errors, with the platform's values.
enum class URLErrorCode : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    resourceUnavailable = -1008,
    notConnectedToInternet = -1009,
    redirectToNonExistentLocation = -1010,
    badServerResponse = -1011,
    userCancelledAuthentication = -1012,
    userAuthenticationRequired = -1013,
    zeroByteResource = -1014,
    cannotDecodeRawData = -1015,
    cannotDecodeContentData = -1016,
    cannotParseResponse = -1017,
    fileDoesNotExist = -1100,
    fileIsDirectory = -1101,
    noPermissionsToReadFile = -1102,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateHasBadDate = -1201,
    serverCertificateUntrusted = -1202,
    serverCertificateHasUnknownRoot = -1203,
    serverCertificateNotYetValid = -1204,
    clientCertificateRejected = -1205,
    clientCertificateRequired = -1206,
    cannotLoadFromNetwork = -2000,
    cannotCreateFile = -3000,
    cannotOpenFile = -3001,
    cannotCloseFile = -3002,
    cannotWriteToFile = -3003,
    cannotRemoveFile = -3004,
    cannotMoveFile = -3005,
    downloadDecodingFailedMidStream = -3006,
    downloadDecodingFailedToComplete = -3007,
};

std::string_view toString(URLErrorCode code);

/// An error of the URL-loading domain.
class URLError : public Error {
public:
    explicit URLError(URLErrorCode code, const std::string& detail = {});
    URLErrorCode urlCode() const { return static_cast<URLErrorCode>(code()); }
};

} // namespace platform::net
