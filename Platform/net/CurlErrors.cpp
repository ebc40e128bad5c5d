#include "Platform/net/CurlErrors.hpp"

#include <curl/curl.h>

#include <cerrno>

namespace platform::net {

URLErrorCode urlErrorCodeForCurl(int curlCode, long osErrno) {
    // One table: every result code a transfer can end with, by what went wrong.
    switch (static_cast<CURLcode>(curlCode)) {
    // Name resolution.
    case CURLE_COULDNT_RESOLVE_HOST:
        return URLErrorCode::cannotFindHost;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLErrorCode::dnsLookupFailed;
    // Connecting: refused, or no route (no network) told apart by the system's error number.
    case CURLE_COULDNT_CONNECT:
        switch (osErrno) {
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTUNREACH:
            return URLErrorCode::notConnectedToInternet;
        default:
            return URLErrorCode::cannotConnectToHost;
        }
    case CURLE_OPERATION_TIMEDOUT:
        return URLErrorCode::timedOut;
    case CURLE_ABORTED_BY_CALLBACK:
        return URLErrorCode::cancelled;
    // The connection broke after it was made.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return URLErrorCode::networkConnectionLost;
    // TLS handshake failures (not about the certificate).
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return URLErrorCode::secureConnectionFailed;
    // Certificates: never the handshake code.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return URLErrorCode::serverCertificateUntrusted;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return URLErrorCode::serverCertificateHasUnknownRoot;
    case CURLE_SSL_CERTPROBLEM:
        return URLErrorCode::clientCertificateRejected;
    // The request itself.
    case CURLE_URL_MALFORMAT:
        return URLErrorCode::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLErrorCode::unsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLErrorCode::httpTooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
        return URLErrorCode::dataLengthExceedsMaximum;
    case CURLE_LOGIN_DENIED:
        return URLErrorCode::userAuthenticationRequired;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
        return URLErrorCode::badServerResponse;
    default:
        return URLErrorCode::unknown;
    }
}

} // namespace platform::net
