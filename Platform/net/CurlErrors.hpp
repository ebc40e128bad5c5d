#pragma once

#include "Platform/net/URLError.hpp"

namespace platform::net {

/// The URL error code of a failed transfer: libcurl's result code, and for connection failures
/// the operating system's error number (CURLINFO_OS_ERRNO). Certificate failures map to the
/// certificate codes, never to secureConnectionFailed: a bad certificate is not a reason to try
/// another host.
URLErrorCode urlErrorCodeForCurl(int curlCode, long osErrno);

} // namespace platform::net
