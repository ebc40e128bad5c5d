#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform::cloud::server::http {

// One client connection as the HTTP library reads and writes it: a socket (with a TLS session
// or without), buffered across the requests of the connection, so pipelined requests are read
// one after another from what already came. Reading a request is bounded by a deadline for the
// whole request (its headers and its body) rather than per read, so a client that sends a byte
// now and then is dropped when its time is up. Writes wait at most the write time-out each.
// The socket is non-blocking; it is the caller's to close.
class ConnectionStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // `ssl`: a TLS session accepted on `socket` (this stream frees it), or null for plain HTTP.
    ConnectionStream(int socket, SSL* ssl, std::chrono::milliseconds writeTimeout);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // Accepts a TLS session on `socket`, the handshake bounded by `timeout`; null when it fails.
    static SSL* acceptTls(int socket, SSL_CTX* context, std::chrono::milliseconds timeout);

    // Waits up to `wait` for the next request's first byte (buffered, or arriving); false when
    // none comes, the client closed, or `stopping` says the server stops.
    bool waitForRequest(Clock::duration wait, const std::function<bool()>& stopping);
    // Reads of the request fail once `deadline` has passed.
    void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    Clock::time_point deadline() const { return deadline_; }
    // Gives the request's body time of its own, at `bytesPerSecond` for its declared length.
    void allowBody(std::uint64_t bytes, double bytesPerSecond);

    // The connection whose request this thread is serving, or null.
    static ConnectionStream* current();
    static void setCurrent(ConnectionStream* stream);

    // The answer is the connection's last: its body was not read (a refusal), or the server
    // turns it away.
    void closeAfterAnswer() { closeAfterAnswer_ = true; }
    bool closesAfterAnswer() const { return closeAfterAnswer_; }
    // Ends a connection whose client may still be sending a body nobody reads: the sending side
    // is shut, then what comes in is read and dropped until the client closes or `linger` has
    // passed. Closing at once would answer the unread bytes with a reset, which can discard the
    // answer before the client reads it.
    void lingeringShutdown(Clock::duration linger);
    // Ends the TLS session (close_notify) when there is one.
    void shutdownTls();

    // An answer begins: on a plain socket its first write (the HTTP library writes an answer's
    // status line and headers in one) is held back and goes out in one send with the write after
    // it (the body), so a small answer is one segment the client reads at once rather than two.
    // Held bytes go out before anything is read and at the latest when `flush` is called, which
    // the caller does once the answer is written. Switch: MARIVOLT_CLOUDD_SEPARATE_HEAD_WRITES=1.
    void beginAnswer();
    // Sends what is held back; false when the connection fails or the write times out.
    bool flush();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

private:
    // Waits until the socket is ready for `events` or `until` passes.
    bool waitFor(short events, Clock::time_point until) const;
    // Receives once into the buffer, waiting until `until`: the byte count, 0 at the end of the
    // stream, -1 for a failure or a time-out.
    ssize_t fill(Clock::time_point until);
    // Sends the held bytes and then as much of `data` as goes with them in one send: the count
    // of `data`'s bytes sent, or -1 for a failure or a time-out.
    ssize_t sendHeldWith(const char* data, std::size_t size);

    int socket_;
    SSL* ssl_;
    std::chrono::milliseconds writeTimeout_;
    Clock::time_point deadline_ = Clock::time_point::max();
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool closeAfterAnswer_ = false;
    bool holdNextWrite_ = false;
    // Bytes written but not sent yet (is_readable is const, and flushes them).
    mutable std::string held_;
};

} // namespace platform::cloud::server::http
