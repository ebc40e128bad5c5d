#pragma once

// A plain TCP connection to a loopback server for tests that must control every byte of a
// request (trickled, pipelined, framed wrongly) and read the answers as they come.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace cloudtest {

struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

class RawConnection {
public:
    using Clock = std::chrono::steady_clock;

    explicit RawConnection(int port) {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor_);
            throw std::runtime_error("cannot connect");
        }
    }
    ~RawConnection() { ::close(descriptor_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the server no longer takes bytes (it closed or reset the connection).
    bool send(std::string_view bytes) const {
        while (!bytes.empty()) {
            auto sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // The next whole answer (headers and a Content-Length body), or nullopt when none comes
    // within `wait` or the connection ends first.
    std::optional<RawAnswer> readAnswer(std::chrono::milliseconds wait) {
        const auto until = Clock::now() + wait;
        while (true) {
            if (auto answer = takeAnswer())
                return answer;
            if (!receive(until))
                return std::nullopt;
        }
    }

    // The next answer's status line and headers (without the blank line) as they came, leaving
    // what follows them; nullopt when they do not come whole within `wait`. For answers whose
    // body is not sent (HEAD) or not yet (an interim 100).
    std::optional<std::string> readHead(std::chrono::milliseconds wait) {
        const auto until = Clock::now() + wait;
        while (true) {
            if (auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
                std::string head = buffer_.substr(0, end);
                buffer_.erase(0, end + 4);
                return head;
            }
            if (!receive(until))
                return std::nullopt;
        }
    }

    // Whether the server ends the connection within `wait` (everything it sends is dropped).
    bool closedWithin(std::chrono::milliseconds wait) {
        const auto until = Clock::now() + wait;
        while (receive(until))
            buffer_.clear();
        return ended_;
    }

private:
    bool receive(Clock::time_point until) {
        if (ended_)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd descriptor{descriptor_, POLLIN, 0};
        if (left <= 0 || ::poll(&descriptor, 1, static_cast<int>(left)) <= 0)
            return false;
        char bytes[65536];
        auto count = ::recv(descriptor_, bytes, sizeof bytes, 0);
        if (count <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(bytes, static_cast<std::size_t>(count));
        return true;
    }

    std::optional<RawAnswer> takeAnswer() {
        auto end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos)
            return std::nullopt;
        RawAnswer answer;
        std::string_view head(buffer_.data(), end);
        auto lineEnd = head.find("\r\n");
        std::string_view statusLine = head.substr(0, lineEnd);
        if (statusLine.size() >= 12)
            answer.status = std::stoi(std::string(statusLine.substr(9, 3)));
        while (lineEnd != std::string_view::npos) {
            head.remove_prefix(lineEnd + 2);
            lineEnd = head.find("\r\n");
            auto line = head.substr(0, lineEnd);
            auto colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            std::string name(line.substr(0, colon));
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            answer.headers[name] = std::string(value);
        }
        std::size_t length = 0;
        if (auto found = answer.headers.find("content-length"); found != answer.headers.end())
            length = std::stoul(found->second);
        if (buffer_.size() < end + 4 + length)
            return std::nullopt;
        answer.body = buffer_.substr(end + 4, length);
        buffer_.erase(0, end + 4 + length);
        return answer;
    }

    int descriptor_ = -1;
    std::string buffer_;
    bool ended_ = false;
};

} // namespace cloudtest
