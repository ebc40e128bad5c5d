/*
 * Serves HTTPS on loopback from one background thread, so that tests run a client against a real
 * TLS handshake. The constructor makes the certificate and TLS context, binds the listener and
 * starts the thread last; the destructor stops and joins it before freeing anything. The thread
 * takes one connection at a time: handshake, request head, one reply, close. The test's thread and
 * the serving thread share the answer and the recorded requests under a mutex, and an atomic flag
 * ends the loop.
 */
#pragma once

// A small HTTPS server on 127.0.0.1 for tests: a self-signed certificate made at start (names
// primary.test and fallback.test), one thread that answers each connection with a fixed answer,
// or, in the broken mode, with bytes that are not TLS at all.

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform::net::testing {

class TlsTestServer {
public:
    enum class Mode { tls, notTls };

    TlsTestServer(const std::filesystem::path& folder, Mode mode = Mode::tls) : mode_(mode) {
        makeCertificate(folder);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // sin_port stays 0, so the kernel picks a free port and several servers can run side by
        // side.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        // Reads back the port the kernel chose; the address still held 0 until here.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last: the thread reads context_ and listener_ without a lock, so both must be
        // set before it runs.
        thread_ = std::thread([this] { serve(); });
    }

    // The join must come before the close and the frees, because the thread uses the listener and
    // the context until serve() returns. An idle thread sees the flag within about 20 ms; one busy
    // with a connection finishes that first.
    ~TlsTestServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
        X509_free(certificate_);
        EVP_PKEY_free(key_);
    }

    int port() const { return port_; }
    const std::filesystem::path& certificateFile() const { return certificateFile_; }

    // Holds for every path and for each request recorded from now on, until the next call.
    void setAnswer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    // Returns a copy, so the caller can walk through it while the thread appends more.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    /// A port on loopback where nothing listens.
    static int closedPort() {
        // Port 0 lets the kernel pick an unused number. The socket is bound but never listens, and
        // is closed before the number is returned.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

private:
    void makeCertificate(const std::filesystem::path& folder) {
        key_ = EVP_EC_gen("P-256");
        certificate_ = X509_new();
        // The version field counts from zero: 2 means X.509 v3, which extensions need.
        X509_set_version(certificate_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
        // Valid from an hour ago until a day from now, both relative to the current time.
        X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate_), 24 * 3600);
        X509_set_pubkey(certificate_, key_);
        X509_NAME* name = X509_get_subject_name(certificate_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("primary.test"), -1, -1, 0);
        // Issuer equals subject, so a client can verify the certificate only by trusting this very
        // file.
        X509_set_issuer_name(certificate_, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, certificate_, certificate_, nullptr, nullptr, 0);
        // Clients match the host against the alternative names, not the CN, when such names are
        // present. CA:TRUE lets the certificate act as its own trust anchor.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:primary.test,DNS:fallback.test"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            // Adds a copy at the end (-1), so the extension is freed here in each round.
            X509_add_ext(certificate_, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The signature covers everything set above; a field changed after this would make it
        // invalid.
        X509_sign(certificate_, key_, EVP_sha256());
        certificateFile_ = folder / "server-cert.pem";
        FILE* file = std::fopen(certificateFile_.c_str(), "w");
        PEM_write_X509(file, certificate_);
        std::fclose(file);

        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context_, certificate_);
        SSL_CTX_use_PrivateKey(context_, key_);
    }

    void serve() {
        // Clients that give up mid-answer (a refused certificate) close the socket under our writes.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // Blocks the signal for this thread alone. SSL_write has no MSG_NOSIGNAL, so a write to a
        // closed socket would otherwise end the whole test process; now it just fails.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stop_) {
            pollfd poller{listener_, POLLIN, 0};
            // The 20 ms limit bounds how long a stop goes unnoticed. Timeouts and poll errors both
            // lead back to the flag.
            if (::poll(&poller, 1, 20) <= 0) {
                continue;
            }
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            // Without a limit, a client that connects and stays silent would hold the only thread,
            // and with it the destructor's join.
            timeval timeout{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            if (mode_ == Mode::notTls) {
                std::string junk = "this is not a TLS server\r\n\r\n";
                (void)!::send(client, junk.data(), junk.size(), MSG_NOSIGNAL);
                ::close(client);
                continue;
            }
            answer(client);
            ::close(client);
        }
    }

    // Handles one connection. If the handshake fails, for instance because the client refuses the
    // certificate, nothing is recorded in requests_.
    void answer(int client) {
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[4096];
            // Searches the whole text after each read, so a blank line split over two reads is
            // still found. Reading stops at the end of the head: body bytes that came along are
            // kept, later ones are not awaited.
            while (request.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(n));
            }
            int status;
            std::string body;
            {
                // Recorded before the reply goes out, so a test that has its answer also finds its
                // request. The lock is released before the write, so a slow client does not block
                // setAnswer() or requests().
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                status = status_;
                body = body_;
            }
            std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                " Answer\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nX-Served-By: test\r\nConnection: close\r\n\r\n" + body;
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }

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
    int status_ = 200;
    std::string body_ = "hello";
    std::vector<std::string> requests_;
};

} // namespace platform::net::testing
