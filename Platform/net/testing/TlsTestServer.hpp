#pragma once

// A small HTTPS server on 127.0.0.1 for tests and the host simulation: a self-signed certificate
// made at start (for the names given, by default primary.test and fallback.test), one thread that
// answers each connection in turn. Each answer is chosen: a status, header fields, a body, a
// redirect, a Content-Length that differs from the body (advertised), or a body cut short (the
// connection dropped after some bytes). Answers are given per path, with a default for the rest.
// In the broken mode it answers with bytes that are not TLS at all.

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::net::testing {

class TlsTestServer {
public:
    enum class Mode { tls, notTls };

    struct Answer {
        int status = 200;
        std::string body;
        /// Extra header fields, sent in this order after Content-Length.
        std::vector<std::pair<std::string, std::string>> headers;
        /// The Content-Length sent in place of the body's size.
        std::optional<std::uint64_t> advertisedLength;
        /// Only this many bytes of the body are sent; then the connection is dropped.
        std::optional<std::size_t> truncateAfter;

        static Answer redirect(int status, std::string location);
    };

    explicit TlsTestServer(const std::filesystem::path& folder, Mode mode = Mode::tls,
                           std::vector<std::string> names = {"primary.test", "fallback.test"});
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return port_; }
    /// The certificate (PEM) in `folder`, to be trusted by clients.
    const std::filesystem::path& certificateFile() const { return certificateFile_; }

    /// The answer to paths without one of their own.
    void setAnswer(int status, std::string body);
    void setAnswer(Answer answer);
    /// The answer to one path (the request target up to any "?").
    void setAnswer(const std::string& path, Answer answer);
    /// Asked first for every request's path: an answer, or nothing for the answers set above. It
    /// runs on the server's thread.
    void setAnswerProvider(std::function<std::optional<Answer>(const std::string& path)> provider);
    /// The same with the request's whole head (its request line and header fields) as well.
    void setAnswerProvider(
        std::function<std::optional<Answer>(const std::string& path, const std::string& head)> provider);
    /// After this many bytes of every body the server stops sending and holds the connection open
    /// until the client goes away or the server ends (a transfer that stalls mid-body); nothing
    /// turns it off.
    void setStallAfter(std::optional<std::size_t> bytes);
    /// Every request's head, in arrival order.
    std::vector<std::string> requests() const;

    /// A port on loopback where nothing listens.
    static int closedPort();

private:
    void makeCertificate(const std::filesystem::path& folder, const std::vector<std::string>& names);
    void serve();
    void answer(int client);

    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
    SSL_CTX* context_ = nullptr;
    std::filesystem::path certificateFile_;
    mutable std::mutex mutex_; // guards the fields below
    Answer default_{200, "hello", {{"X-Served-By", "test"}}, std::nullopt, std::nullopt};
    std::map<std::string, Answer> answers_;
    std::function<std::optional<Answer>(const std::string&, const std::string&)> provider_;
    std::vector<std::string> requests_;
    std::optional<std::size_t> stallAfter_;
};

} // namespace platform::net::testing
