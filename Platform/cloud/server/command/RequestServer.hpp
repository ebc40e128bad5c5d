#pragma once

#include "ConnectionStream.hpp"

#include <httplib.h>

#include <chrono>
#include <type_traits>

namespace platform::cloud::server::http {

// How long a connection may take.
struct ConnectionLimits {
    // For each request's request line, headers and body together, from its first byte.
    std::chrono::milliseconds request{10000};
    // Added to a request's time for its body, at this many bytes a second of the declared
    // length: a large upload is not cut off, a trickled one is.
    double bodyBytesPerSecond = 1024 * 1024;
    // How long an answered connection whose body was not read drains before it closes.
    std::chrono::milliseconds linger{2000};
};

// The HTTP library's server (plain, or TLS for SSLServer) serving each connection through a
// ConnectionStream: one buffer for all its requests, so pipelined requests are each answered, in
// order, and a deadline per request instead of per read. The library's request parsing,
// routing and answers are kept.
template <class Base> class RequestServer : public Base {
public:
    using Base::Base;

    void setConnectionLimits(ConnectionLimits limits) { limits_ = limits; }
    const ConnectionLimits& connectionLimits() const { return limits_; }

private:
    bool process_and_close_socket(socket_t sock) override {
        const std::chrono::milliseconds writeTimeout(this->write_timeout_sec_ * 1000 +
                                                     this->write_timeout_usec_ / 1000);
        SSL* ssl = nullptr;
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) {
            ssl = ConnectionStream::acceptTls(sock, this->ssl_context(), limits_.request);
            if (!ssl) {
                ::shutdown(sock, SHUT_RDWR);
                ::close(sock);
                return false;
            }
        }
        bool served = false;
        bool linger = false;
        {
            ConnectionStream stream(sock, ssl, writeTimeout);
            ConnectionStream::setCurrent(&stream);
            auto stopping = [this] { return this->svr_sock_ == INVALID_SOCKET; };
            for (std::size_t count = 0; count < this->keep_alive_max_count_; ++count) {
                if (!stream.waitForRequest(std::chrono::seconds(this->keep_alive_timeout_sec_), stopping))
                    break;
                stream.setDeadline(ConnectionStream::Clock::now() + limits_.request);
                bool closed = false;
                const bool last = count + 1 == this->keep_alive_max_count_ || stopping();
                stream.beginAnswer();
                served = this->process_request(stream, last, closed, nullptr);
                if (!stream.flush())
                    served = false;
                if (!served || closed || stream.closesAfterAnswer())
                    break;
            }
            ConnectionStream::setCurrent(nullptr);
            if (stream.closesAfterAnswer())
                stream.lingeringShutdown(limits_.linger);
            else
                stream.shutdownTls();
            linger = stream.closesAfterAnswer();
        }
        if (!linger)
            ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }

    ConnectionLimits limits_;
};

} // namespace platform::cloud::server::http
