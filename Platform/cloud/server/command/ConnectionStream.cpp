/*
 * Carries one client connection, plain or TLS, as a buffered stream over a non-blocking socket:
 * transfers are tried first, and poll waits only when they would block, up to a time limit. Input
 * passes through fill() into the buffer and out through read(). On a plain socket, beginAnswer()
 * lets a small first write be held and sent together with the next one by sendHeldWith(). Whatever
 * waits for the client flushes the held bytes first, so neither side waits for the other.
 */
#include "ConnectionStream.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Platform/foundation/EnvironmentSwitch.hpp"

namespace platform::cloud::server::http {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// The most a held first write may be: an answer's status line and headers.
constexpr std::size_t kHeldBytes = 16 * 1024;
// One per thread, so a handler can find the stream its own thread is serving.
thread_local ConnectionStream* currentStream = nullptr;

int millisecondsUntil(ConnectionStream::Clock::time_point until) {
    // Poll takes -1 as no time limit. A time already past gives 0, which still looks at the socket
    // once, and 2.7 ms left gives 3.
    if (until == ConnectionStream::Clock::time_point::max())
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - ConnectionStream::Clock::now());
    // Rounded up, so a wait never ends a little before its time and spins.
    return left.count() < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30));
}

void setNonBlocking(int socket) {
    int flags = ::fcntl(socket, F_GETFL);
    if (flags >= 0)
        ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

void addressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // The numeric flags keep this from waiting on a name lookup. On failure ip and port stay as
    // the caller set them.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

} // namespace

// Takes ownership of ssl, which the destructor frees; null means a plain connection. The socket is
// not closed here.
ConnectionStream::ConnectionStream(int socket, SSL* ssl, std::chrono::milliseconds writeTimeout)
    : socket_(socket), ssl_(ssl), writeTimeout_(writeTimeout), buffer_(kBufferBytes) {
    setNonBlocking(socket_);
}

ConnectionStream::~ConnectionStream() {
    // Keeps current() on this thread from returning a destroyed stream.
    if (currentStream == this)
        currentStream = nullptr;
    if (ssl_)
        SSL_free(ssl_);
}

SSL* ConnectionStream::acceptTls(int socket, SSL_CTX* context, std::chrono::milliseconds timeout) {
    setNonBlocking(socket);
    SSL* ssl = SSL_new(context);
    if (!ssl)
        return nullptr;
    SSL_set_fd(ssl, socket);
    // Partial writes let SSL_write report progress before the whole block is out. The moving
    // buffer mode lets a retry pass the same bytes from another address.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // One end time covers the whole handshake, so a client sending a little at a time gains
    // nothing by it.
    const auto until = Clock::now() + timeout;
    while (true) {
        int result = SSL_accept(ssl);
        if (result == 1)
            return ssl;
        int error = SSL_get_error(ssl, result);
        short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        pollfd descriptor{socket, events, 0};
        // An error other than wanting to read or write leaves events at 0 and ends the handshake.
        // The SSL object is freed, but the socket stays with the caller.
        if (events == 0 || ::poll(&descriptor, 1, millisecondsUntil(until)) <= 0) {
            SSL_free(ssl);
            return nullptr;
        }
    }
}

ConnectionStream* ConnectionStream::current() {
    return currentStream;
}

void ConnectionStream::setCurrent(ConnectionStream* stream) {
    currentStream = stream;
}

// Extends the deadline by the time the body needs at the given rate: 10000000 bytes at 1000000 per
// second add 10 seconds. With no deadline set there is nothing to extend, and adding to the
// largest time point would overflow.
void ConnectionStream::allowBody(std::uint64_t bytes, double bytesPerSecond) {
    if (deadline_ == Clock::time_point::max() || bytesPerSecond <= 0)
        return;
    deadline_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond));
}

bool ConnectionStream::waitFor(short events, Clock::time_point until) const {
    while (true) {
        pollfd descriptor{socket_, events, 0};
        int ready = ::poll(&descriptor, 1, millisecondsUntil(until));
        // Also true when poll reports an error or hang-up, which the following transfer then
        // brings to light.
        if (ready > 0)
            return true;
        // An interrupted poll is repeated with the remaining time worked out afresh from until.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool ConnectionStream::waitForRequest(Clock::duration wait, const std::function<bool()>& stopping) {
    // The previous answer may still be held, and the client would not send another request before
    // it has it.
    if (!flush())
        return false;
    // Bytes already buffered here or inside the TLS layer do not show up in poll, so a following
    // request that came with the last one would otherwise wait.
    if (begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0))
        return true;
    const auto until = Clock::now() + wait;
    while (!stopping()) {
        // In slices, so a stopping server does not wait out an idle connection's whole time.
        auto slice = std::min(until, Clock::now() + std::chrono::milliseconds(100));
        if (waitFor(POLLIN, slice)) {
            auto received = fill(Clock::now() + std::chrono::milliseconds(100));
            if (received > 0)
                return true;
            if (received == 0)
                return false; // the client closed
            // A TLS record not yet whole: its first byte is here, which starts the request.
            return ssl_ != nullptr;
        }
        if (Clock::now() >= until)
            return false;
    }
    return false;
}

ssize_t ConnectionStream::fill(Clock::time_point until) {
    // Room is counted only behind end_, so an emptied buffer starts again at the front to offer
    // its full size.
    if (begin_ == end_)
        begin_ = end_ = 0;
    char* into = buffer_.data() + end_;
    const std::size_t room = buffer_.size() - end_;
    if (room == 0)
        return -1;
    while (true) {
        if (ssl_) {
            int count = SSL_read(ssl_, into, static_cast<int>(room));
            if (count > 0) {
                end_ += static_cast<std::size_t>(count);
                return count;
            }
            int error = SSL_get_error(ssl_, count);
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            // A TLS read may need to send first, so the wait follows the direction the library
            // asks for.
            short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                           : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                           : 0;
            if (events == 0 || !waitFor(events, until))
                return -1;
        } else {
            auto count = ::recv(socket_, into, room, 0);
            // A count of 0 means the client closed its side, and is returned as such.
            if (count >= 0) {
                end_ += static_cast<std::size_t>(count);
                return count;
            }
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, until))
                return -1;
        }
    }
}

void ConnectionStream::beginAnswer() {
    // Read once, at the first answer, and kept for the life of the process.
    static const bool separate = foundation::environmentSwitch("MARIVOLT_CLOUDD_SEPARATE_HEAD_WRITES");
    // Never with TLS, since sendHeldWith() writes straight to the socket and would bypass the
    // encryption.
    holdNextWrite_ = !ssl_ && !separate;
}

bool ConnectionStream::flush() {
    holdNextWrite_ = false;
    return held_.empty() || sendHeldWith(nullptr, 0) >= 0;
}

// Returns how much of data was sent, leaving out the held bytes. With 300 held and 1000 of data, a
// send of 800 returns 500; a send of 200 drops those from the front and tries again with 100 held.
ssize_t ConnectionStream::sendHeldWith(const char* data, std::size_t size) {
    const auto until = Clock::now() + writeTimeout_;
    while (true) {
        iovec parts[2] = {{held_.data(), held_.size()}, {const_cast<char*>(data), size}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size ? 2 : 1;
        // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that
        // would end the process.
        auto count = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (count >= 0) {
            const auto sent = static_cast<std::size_t>(count);
            if (sent >= held_.size()) {
                const auto ofData = sent - held_.size();
                held_.clear();
                return static_cast<ssize_t>(ofData);
            }
            held_.erase(0, sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLOUT, until)) {
            // Dropped on failure, so a later flush does not try to send the rest of a broken
            // answer.
            held_.clear();
            return -1;
        }
    }
}

bool ConnectionStream::is_readable() const {
    // The client may be waiting for what is held (an interim "100 Continue") before it sends.
    if (!held_.empty() && !const_cast<ConnectionStream*>(this)->flush())
        return false;
    // Buffered and decrypted bytes are checked first, because poll sees only the socket.
    return begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0) || waitFor(POLLIN, deadline_);
}

bool ConnectionStream::is_writable() const {
    return waitFor(POLLOUT, Clock::now() + writeTimeout_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (!held_.empty() && !flush())
        return -1;
    // The deadline is checked before each refill, so a client that keeps trickling bytes still
    // runs out of time. Bytes already buffered are handed out even after it. A close by the client
    // also gives -1.
    if (begin_ == end_ && (Clock::now() >= deadline_ || fill(deadline_) <= 0))
        return -1;
    // A short read is normal: with 100 bytes buffered, a request for 4096 returns 100.
    const std::size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (holdNextWrite_) {
        holdNextWrite_ = false;
        // The write is reported as done although nothing has been sent; a failure shows up at the
        // next write or flush. A larger one goes out at once.
        if (held_.empty() && size <= kHeldBytes) {
            held_.assign(ptr, size);
            return static_cast<ssize_t>(size);
        }
    }
    if (!held_.empty())
        return sendHeldWith(ptr, size);
    const auto until = Clock::now() + writeTimeout_;
    while (true) {
        if (ssl_) {
            // The length is capped because SSL_write takes an int; the caller sees the count
            // written and sends the rest.
            int count = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            if (count > 0)
                return count;
            int error = SSL_get_error(ssl_, count);
            short events = error == SSL_ERROR_WANT_WRITE  ? POLLOUT
                           : error == SSL_ERROR_WANT_READ ? POLLIN
                                                          : 0;
            if (events == 0 || !waitFor(events, until))
                return -1;
        } else {
            auto count = ::send(socket_, ptr, size, MSG_NOSIGNAL);
            if (count >= 0)
                return count;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLOUT, until))
                return -1;
        }
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    // Large enough for both IPv4 and IPv6 addresses.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, length, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, length, ip, port);
}

void ConnectionStream::shutdownTls() {
    if (ssl_)
        SSL_shutdown(ssl_); // one try: a close_notify, not waiting for the peer's
}

void ConnectionStream::lingeringShutdown(Clock::duration linger) {
    shutdownTls();
    ::shutdown(socket_, SHUT_WR);
    // Closing a socket with unread input can make TCP reset the connection and lose the answer
    // before the client has read it. Input is therefore read and thrown away, TLS records
    // undecrypted, until the client closes, an error occurs or linger has passed. The end time is
    // fixed, so a client that keeps sending cannot prolong it.
    const auto until = Clock::now() + linger;
    char discarded[16 * 1024];
    while (waitFor(POLLIN, until)) {
        auto count = ::recv(socket_, discarded, sizeof discarded, 0);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

} // namespace platform::cloud::server::http
