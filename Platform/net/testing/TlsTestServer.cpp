/*
 * Runs a one-thread HTTPS server on loopback whose answers a test scripts. Construction makes the
 * key, certificate and TLS context, binds the listener and reads back its port, and then starts
 * the thread. That thread takes one connection at a time, reads one request head, picks an answer
 * and writes it, whole, cut short or stalled. The answers, the provider, the stall setting and the
 * recorded requests are shared with the calling threads under one mutex. An atomic flag ends the
 * thread before the destructor frees what it uses.
 */
#include "Platform/net/testing/TlsTestServer.hpp"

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

#include <cstdio>
#include <stdexcept>

namespace platform::net::testing {

// The body stays empty and no length is advertised, so this goes out with Content-Length: 0 and
// the Location field.
TlsTestServer::Answer TlsTestServer::Answer::redirect(int status, std::string location) {
    Answer answer;
    answer.status = status;
    answer.headers.emplace_back("Location", std::move(location));
    return answer;
}

TlsTestServer::TlsTestServer(const std::filesystem::path& folder, Mode mode, std::vector<std::string> names)
    : mode_(mode) {
    makeCertificate(folder, names);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one and servers running side by side do not
    // collide; getsockname below reads back the choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last because serve() reads the listener, context and mode without a lock; they must
    // be set before the thread exists and stay unchanged until it is joined.
    thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
    // The join comes before the frees because the thread uses the listener and context until
    // serve() returns. An idle thread sees the flag within 20 ms, a stalled answer within about
    // 100 ms.
    stop_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

// Copied once per request, so a change applies to requests not yet picked up. A body no longer
// than this is sent whole and does not stall.
void TlsTestServer::setStallAfter(std::optional<std::size_t> bytes) {
    std::lock_guard lock(mutex_);
    stallAfter_ = bytes;
}

void TlsTestServer::setAnswer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    // Only status and body change; the default's header fields and length options stay. The
    // overload taking an Answer replaces them all.
    default_.status = status;
    default_.body = std::move(body);
}

void TlsTestServer::setAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    default_ = std::move(answer);
}

void TlsTestServer::setAnswer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

void TlsTestServer::setAnswerProvider(
    std::function<std::optional<Answer>(const std::string& path)> provider) {
    std::lock_guard lock(mutex_);
    // Adapts the one-argument form to the single stored signature, so whichever overload was
    // called last wins. The function given must not be empty, as the wrapper calls it regardless.
    provider_ = [provider = std::move(provider)](const std::string& path, const std::string&) {
        return provider(path);
    };
}

void TlsTestServer::setAnswerProvider(
    std::function<std::optional<Answer>(const std::string& path, const std::string& head)> provider) {
    std::lock_guard lock(mutex_);
    provider_ = std::move(provider);
}

std::vector<std::string> TlsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Binds without ever listening, so a connection to the port is refused. The number is not reserved
// once the socket is closed, so use it promptly.
int TlsTestServer::closedPort() {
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

void TlsTestServer::makeCertificate(const std::filesystem::path& folder,
                                    const std::vector<std::string>& names) {
    key_ = EVP_EC_gen("P-256");
    certificate_ = X509_new();
    // Versions count from zero: 2 means X.509 v3, which the extensions below need.
    X509_set_version(certificate_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
    // Starting an hour back tolerates a client clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate_), 24 * 3600);
    X509_set_pubkey(certificate_, key_);
    X509_NAME* name = X509_get_subject_name(certificate_);
    const std::string common = names.empty() ? std::string("localhost") : names.front();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate_, name);
    std::string alternatives;
    for (const auto& dns : names) {
        // Two names give "DNS:primary.test,DNS:fallback.test". With no names the list stays empty
        // and no alternative name extension is added.
        alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + dns;
    }
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, certificate_, certificate_, nullptr, nullptr, 0);
    std::vector<std::pair<int, std::string>> extensions{{NID_basic_constraints, "critical,CA:TRUE"}};
    if (!alternatives.empty()) {
        extensions.emplace_back(NID_subject_alt_name, alternatives);
    }
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        X509_add_ext(certificate_, extension, -1);
        // X509_add_ext stores a copy, so this one is still ours to free.
        X509_EXTENSION_free(extension);
    }
    // Signing comes after every field and extension is in place, because the signature covers them
    // all.
    X509_sign(certificate_, key_, EVP_sha256());
    certificateFile_ = folder / "server-cert.pem";
    // Overwrites a certificate already in the folder, so servers alive together each need a folder
    // of their own; the folder must exist.
    FILE* file = std::fopen(certificateFile_.c_str(), "w");
    if (!file) {
        throw std::runtime_error("cannot write " + certificateFile_.string());
    }
    PEM_write_X509(file, certificate_);
    std::fclose(file);

    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, certificate_);
    SSL_CTX_use_PrivateKey(context_, key_);
}

void TlsTestServer::serve() {
    // Clients that give up mid-answer (a refused certificate) close the socket under our writes.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks the signal on this thread only. A write to a closed socket then returns an error that
    // answer() handles, instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
        pollfd poller{listener_, POLLIN, 0};
        if (::poll(&poller, 1, 20) <= 0) {
            continue;
        }
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // One thread serves everybody, so a silent client may hold a single read or write for 5
        // seconds at most.
        timeval timeout{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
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

// Frees only the SSL object; the socket remains serve()'s to close, since SSL_set_fd does not take
// it over.
void TlsTestServer::answer(int client) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        // The head may arrive in pieces, so the whole text is searched each time and a blank line
        // split between two reads is still found.
        while (request.find("\r\n\r\n") == std::string::npos) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        if (request.find("\r\n\r\n") == std::string::npos) {
            // The client went away before sending a whole request (a certificate it refused).
            SSL_free(ssl);
            return;
        }
        // "GET /path?query HTTP/1.1"
        std::string path;
        if (auto space = request.find(' '); space != std::string::npos) {
            // For "GET /a?b=1 HTTP/1.1" the space is at 3 and the "?" at 6, so the path is the 2
            // characters from 4, "/a".
            auto end = request.find_first_of(" ?", space + 1);
            path = request.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
        }
        Answer chosen;
        std::function<std::optional<Answer>(const std::string&, const std::string&)> provider;
        std::optional<std::size_t> stallAfter;
        {
            // Everything needed is copied under the lock and the provider is called after it is
            // released, so a provider may itself call the setters. The request is recorded before
            // it is answered, so a client that has its answer finds it in requests().
            std::lock_guard lock(mutex_);
            stallAfter = stallAfter_;
            requests_.push_back(request);
            auto found = answers_.find(path);
            chosen = found == answers_.end() ? default_ : found->second;
            provider = provider_;
        }
        if (provider) {
            if (auto provided = provider(path, request)) {
                chosen = std::move(*provided);
            }
        }
        std::string head = "HTTP/1.1 " + std::to_string(chosen.status) + " Answer\r\nContent-Length: " +
                           std::to_string(chosen.advertisedLength.value_or(chosen.body.size())) + "\r\n";
        for (const auto& [field, value] : chosen.headers) {
            head += field + ": " + value + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        const std::size_t bodyBytes =
            std::min(chosen.body.size(), chosen.truncateAfter.value_or(chosen.body.size()));
        bool sent = SSL_write(ssl, head.data(), static_cast<int>(head.size())) > 0;
        // With a 150000-byte body and a stall at 100000, the pieces are 65536 and 34464 bytes, and
        // the next round stalls.
        for (std::size_t at = 0; sent && at < bodyBytes;) {
            if (stallAfter && at >= *stallAfter) {
                // Hold the connection until the client drops it (a read then fails) or the end.
                while (!stop_) {
                    pollfd waiting{client, POLLIN, 0};
                    if (::poll(&waiting, 1, 100) > 0) {
                        char probe = 0;
                        if (SSL_read(ssl, &probe, 1) <= 0) {
                            break;
                        }
                    }
                }
                sent = false;
                break;
            }
            std::size_t limit = bodyBytes - at;
            if (stallAfter && *stallAfter > at) {
                limit = std::min(limit, *stallAfter - at);
            }
            const int piece = static_cast<int>(std::min<std::size_t>(limit, 1 << 16));
            const int n = SSL_write(ssl, chosen.body.data() + at, piece);
            sent = n > 0;
            at += sent ? static_cast<std::size_t>(n) : 0;
        }
        // Only an answer sent in full as planned ends with a TLS close notify. A cut or stalled
        // one skips it, so the client sees a dropped connection and not an orderly end.
        if (sent && !chosen.truncateAfter) {
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
}

} // namespace platform::net::testing
