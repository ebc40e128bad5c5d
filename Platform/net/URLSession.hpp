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
#include <functional>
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
    /// Connections for a host and port made to another host and port, as
    /// "host:port:connect-host:connect-port". The URL, the Host header field and the name the
    /// server's certificate must carry stay the URL's own; only the connection goes elsewhere.
    std::vector<std::string> connectOverrides;
    /// Certificates (PEM) trusted besides the roots (the system's, or trustedCertificatesFile).
    std::optional<std::filesystem::path> additionalTrustedCertificatesFile;
    /// Whether redirects are followed (at most 16). When false, a redirect response is the
    /// response: its status, header fields and body.
    bool followsRedirects = true;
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
    /// The system's network settings (NetworkSettings) are read here and apply to every transfer.
    explicit URLSession(URLSessionConfiguration configuration = {});

    /// The process's session with the default configuration.
    static std::shared_ptr<URLSession> shared();

    const URLSessionConfiguration& configuration() const { return configuration_; }

    /// Sends the request; the answer (any HTTP status) and its body, or a URLError.
    core::Task<std::pair<foundation::Data, URLResponse>> data(URLRequest request);

    /// The same, blocking the calling thread. `cancelled`, when given, stops the transfer once set.
    std::pair<foundation::Data, URLResponse> dataSync(const URLRequest& request,
                                                      const std::atomic<bool>* cancelled = nullptr) const;

    /// Bytes moved so far and the whole (0 while unknown), reported as a transfer goes.
    using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
    /// Writes the answer's body (any status) into `file`, created here exclusively (0600; an
    /// existing file fails with cannotCreateFile and is left alone). More than `maximumBytes`
    /// fails with dataLengthExceedsMaximum. On any failure the file is removed.
    URLResponse downloadSync(const URLRequest& request, const std::filesystem::path& file,
                             std::uint64_t maximumBytes, const std::atomic<bool>* cancelled = nullptr,
                             Progress progress = {}) const;
    /// A download that outlives a cut connection: the bytes received so far stay in `partialFile`
    /// (resume data), and the next download with the same partial file asks only for the rest.
    struct ResumableDownload {
        /// Created (exclusively, 0600) once the whole body is there; never before.
        std::filesystem::path file;
        /// The bytes received so far; kept when the connection breaks, times out or is cancelled.
        std::filesystem::path partialFile;
        /// The resource's entity tag, sent as "If-Range" beside "Range": a server whose resource
        /// changed answers 200 with all of it. Without one a partial file is never resumed.
        std::optional<std::string> entityTag;
        /// The whole body's length, when known: an answer announcing another length is refused.
        std::optional<std::uint64_t> expectedLength;
        std::uint64_t maximumBytes = UINT64_MAX;
        /// When set, receives the SHA-256 (64 hex digits) of the finished file, computed as the
        /// bytes arrive (a resumed file's earlier bytes are read back once), so a caller checking
        /// the content needs no second pass over the file.
        std::string* sha256 = nullptr;
    };
    /// Downloads into `download.file`, resuming `download.partialFile` with "Range" and "If-Range".
    /// An answer of 200 starts again from 0; 206 must continue at the partial length. Failures:
    /// a broken connection networkConnectionLost, a time-out timedOut, cancellation cancelled (the
    /// partial file is kept for all three); a body whose length differs from "Content-Length" or
    /// from `expectedLength` cannotDecodeContentData, a write refused by the disk (full, or over
    /// the file size limit) cannotWriteToFile, more than `maximumBytes` dataLengthExceedsMaximum
    /// (the partial file is removed for these). An answer other than 2xx is returned with nothing
    /// created and the partial file untouched. While one transfer writes a partial file (it is
    /// locked), a second one for it downloads into a private file beside it instead.
    URLResponse resumableDownloadSync(const URLRequest& request, const ResumableDownload& download,
                                      const std::atomic<bool>* cancelled = nullptr,
                                      Progress progress = {}) const;
    /// Sends `file` as the request's body, read as it goes (not held in memory).
    std::pair<foundation::Data, URLResponse> uploadSync(const URLRequest& request,
                                                        const std::filesystem::path& file,
                                                        const std::atomic<bool>* cancelled = nullptr,
                                                        Progress progress = {}) const;

    /// Handlers of a streaming read. `Head` gets the answer's head (status and header fields) once,
    /// before the first byte of the body (for an empty body, when the transfer ends); `Chunk` gets
    /// each piece of the body as it arrives. Either may stop the transfer by throwing: the
    /// connection is dropped at once and the call fails with that exception. They run on the
    /// transfer's thread, one at a time.
    using StreamHead = std::function<void(const URLResponse& head)>;
    using StreamChunk = std::function<void(const char* bytes, std::size_t count)>;

    /// Sends the request and hands its answer over as it arrives; nothing of the body is kept
    /// here. Returns the whole response when the body has ended. `cancelled`, when given, stops
    /// the transfer once set (URLErrorCode::cancelled).
    URLResponse streamSync(const URLRequest& request, const StreamHead& head, const StreamChunk& chunk,
                           const std::atomic<bool>* cancelled = nullptr) const;

    /// The same as a task: the transfer runs on a thread of its own, and cancelling the task stops
    /// it with URLErrorCode::cancelled. The handlers must stay valid until the task ends.
    core::Task<URLResponse> stream(URLRequest request, StreamHead head, StreamChunk chunk);

private:
    struct ConnectionCache;
    struct HandlePool;
    // One transfer of the state the public calls set up (a Transfer of the source file).
    void perform(const URLRequest& request, void* transfer) const;
    URLSessionConfiguration configuration_;
    std::shared_ptr<ConnectionCache> connections_;
    // After connections_, so that its handles let go of the connection cache before it goes.
    std::shared_ptr<HandlePool> handles_;
    // The connect overrides of the configuration and of the system's network settings.
    std::vector<std::string> connectOverrides_;
    // The roots plus the extra trusted certificates (PEM), when there are extra ones.
    std::string trustBundle_;
};

} // namespace platform::net
