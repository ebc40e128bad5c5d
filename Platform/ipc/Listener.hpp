#pragma once

#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/LogRateLimit.hpp"
#include "Platform/ipc/PeerRequirement.hpp"
#include "Platform/ipc/ServiceAddress.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::ipc {

/// How many accepted connections a listener keeps at once: in all, and per peer process. A
/// connection past either bound is refused (logged and counted) until others have ended.
struct ConnectionLimits {
    std::size_t total = 128;
    std::size_t perPeer = 32;
};

/// Serves a named service: binds its socket and hands every accepted connection whose peer passes
/// the client requirement to the connection handler. Peers that fail, and connections past the
/// limits, are refused, logged (at a bounded rate) and counted; the handler never sees them. A
/// connection that cannot be served (no thread for it, a handler that throws) is closed and
/// logged; the listener goes on accepting.
class Listener {
public:
    /// Return true to accept (resume the connection in the handler or later), false to refuse.
    using ConnectionHandler = std::function<bool(const std::shared_ptr<Connection>& connection)>;

    Listener(std::string name, ServiceScope scope,
             PeerRequirement clientRequirement = PeerRequirement::sameUser());
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void setConnectionHandler(ConnectionHandler handler);
    /// Before resume(); the defaults otherwise.
    void setConnectionLimits(ConnectionLimits limits);
    /// Binds and starts accepting. Throws IpcError when the folder is unsafe or another process
    /// serves the name already; a socket left by a process that ended is replaced.
    void resume();
    /// Stops accepting and removes the socket. Accepted connections live on. May be called (or the
    /// listener destroyed) from inside the connection handler: the accept thread then ends on its
    /// own as soon as the handler returns.
    void invalidate();

    const std::filesystem::path& socketPath() const { return path_; }
    std::uint64_t refusedCount() const { return refused_.load(); }
    /// Accepted connections that have not ended yet.
    std::size_t connectionCount() const;

private:
    struct Admissions;
    void acceptLoop(std::shared_ptr<std::atomic<bool>> abandoned);
    // Accepts one connection from `listening`; false when the listener was let go meanwhile.
    bool acceptOne(int listening, const std::shared_ptr<std::atomic<bool>>& abandoned);
    void refuse(int fd, const std::string& reason);
    // Lines of one kind (refusals, or connections that could not be served) at a bounded rate.
    static void logLimited(LogRateLimit& limit, const std::string& line);

    const std::string name_;
    const ServiceScope scope_;
    const PeerRequirement requirement_;
    const std::filesystem::path path_;
    std::mutex mutex_; // guards handler_, socket_, thread_
    ConnectionHandler handler_;
    int socket_ = -1;
    int wake_ = -1;
    std::thread thread_;
    // Set when the listener goes away from inside its own handler: the accept thread then closes
    // the sockets and ends without touching the listener again.
    std::shared_ptr<std::atomic<bool>> abandoned_;
    std::atomic<std::uint64_t> refused_{0};
    // Shared with the accepted connections, which give their slot back when they end (also after
    // the listener is gone).
    std::shared_ptr<Admissions> admissions_;
    LogRateLimit refusalLog_;
    LogRateLimit failureLog_;
};

} // namespace platform::ipc
