#pragma once

// Sessions that send requests over HTTP and HTTPS (libcurl underneath). A transfer runs on a
// thread of its own; data(for:) is a task that resumes when it ends, and cancelling the task stops
// the transfer with URLErrorCode::cancelled. Failures are thrown as URLError.

#include "Platform/core/Task.hpp"
#include "Platform/net/URLError.hpp"
#include "Platform/net/URLRequest.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

struct URLSessionConfiguration {
    /// Seconds without progress before a request fails with timedOut (a request's own
    /// timeoutInterval takes precedence).
    double timeoutIntervalForRequest = 60;
    /// Seconds a whole transfer may take.
    double timeoutIntervalForResource = 7 * 24 * 3600;
    /// Trusted certificates (PEM) in place of the system's; certificates are always verified.
    std::optional<std::filesystem::path> trustedCertificatesFile;
    /// Fixed addresses for host names, as "host:port:address" (no name lookup for them).
    std::vector<std::string> resolveOverrides;
    /// Answers longer than this fail with dataLengthExceedsMaximum.
    std::uint64_t maximumResponseBytes = 512ull * 1024 * 1024;
    HeaderFields additionalHeaders;
    /// Whether transfers of this session keep their connections open and reuse them (one
    /// connection cache per session); false opens a new connection for every transfer.
    bool reusesConnections = true;

    static URLSessionConfiguration defaultConfiguration() { return {}; }
};

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    explicit URLSession(URLSessionConfiguration configuration = {});

    /// The process's session with the default configuration.
    static std::shared_ptr<URLSession> shared();

    const URLSessionConfiguration& configuration() const { return configuration_; }

    /// Sends the request; the answer (any HTTP status) and its body, or a URLError.
    core::Task<std::pair<foundation::Data, URLResponse>> data(URLRequest request);

    /// The same, blocking the calling thread. `cancelled`, when given, stops the transfer once set.
    std::pair<foundation::Data, URLResponse> dataSync(const URLRequest& request,
                                                      const std::atomic<bool>* cancelled = nullptr) const;

private:
    struct ConnectionCache;
    URLSessionConfiguration configuration_;
    std::shared_ptr<ConnectionCache> connections_;
};

} // namespace platform::net
