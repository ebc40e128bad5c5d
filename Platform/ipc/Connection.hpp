#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/ipc/IpcError.hpp"
#include "Platform/ipc/Message.hpp"
#include "Platform/ipc/PeerRequirement.hpp"
#include "Platform/ipc/ServiceAddress.hpp"
#include "Platform/ipc/Wire.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::core {
class SerialExecutor;
}

namespace platform::ipc {

class Connection;
class ServiceInstanceProcess;

/// The answer a handler owes to a request. Send it once (from any thread); the first answer
/// counts. A reply that is dropped unanswered tells the peer the request failed.
class Reply {
public:
    Reply(std::weak_ptr<Connection> connection, std::uint64_t id);
    ~Reply();
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;

    void send(Message reply);
    void fail(IpcError::Code code, const std::string& text);

private:
    std::weak_ptr<Connection> connection_;
    std::uint64_t id_ = 0;
    std::shared_ptr<bool> answered_ = std::make_shared<bool>(false);
};

/// A named method a connection exports: its arguments and reply are property-list arrays and
/// values; a handler that throws answers the call with that failure.
struct ExportedInterface {
    using Method = std::function<foundation::PropertyList(const foundation::PropertyList::Array& arguments)>;
    std::map<std::string, Method, std::less<>> methods;
};

/// A long-lived connection. Made by Connection::toService (the client side, connecting on first
/// use and again after an interruption) or by a Listener (the accepted side). Handlers run on the
/// connection's own serial executor, one at a time, in arrival order.
///
/// Invalidation is final: the connection was invalidated, its service could not be found or its
/// peer failed the requirement. Interruption (client side only) is the service going away while
/// connected: replies awaited then fail with connectionInterrupted, and the next send connects
/// again. On the accepted side the peer going away invalidates.
///
/// A service instance (Connection::toServiceInstance) is a process of its own, started for this
/// connection alone. It fails in one of two ways, each reported once and final, after which every
/// send fails the same way: invalid (the service is not in the bundle or cannot be started: the
/// invalidation handler, IpcError connectionInvalid) and interrupted (the process ended, crashed
/// or was killed: the interruption handler, IpcError connectionInterrupted). Its process is
/// signalled only through its pidfd and never outlives the connection.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    using MessageHandler = std::function<void(Message message, std::optional<Reply> reply)>;
    using ReplyHandler = std::function<void(Message reply)>;
    using ErrorHandler = std::function<void(const IpcError& error)>;

    static std::shared_ptr<Connection>
    toService(std::string name, ServiceScope scope,
              PeerRequirement serverRequirement = PeerRequirement::sameUser());
    /// The accepted side of `socket` (owned from now on), whose peer passed its check. `slot`, when
    /// given, is held until the connection is invalidated or destroyed (a listener counts its
    /// peers' connections with it).
    static std::shared_ptr<Connection> adopt(int socket, PeerCredentials peer,
                                             std::shared_ptr<void> slot = {});
    /// Starts a new process of the service whose bundle identifier is `serviceName`, found among
    /// the host bundle's "Contents/XPCServices/*.xpc" (serviceInstanceHostBundle()), and connects
    /// to it. Every call starts a process of its own. A service that cannot be found or started
    /// gives a connection that is invalid from the start (reported at resume()).
    static std::shared_ptr<Connection> toServiceInstance(std::string serviceName, foundation::UUID instance);
    /// In a process started as a service instance: the connection to the process that started
    /// it, over the inherited socket (its peer must be this user). Throws IpcError
    /// (connectionInvalid: not started as an instance, or already adopted; peerRefused: another
    /// user). Call it before starting threads: it removes its environment variables.
    static std::shared_ptr<Connection> serviceInstanceConnection();
    /// The instance identifier this process was started with (in a service instance).
    static std::optional<foundation::UUID> serviceInstanceIdentifier();

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setMessageHandler(MessageHandler handler);
    void setInvalidationHandler(std::function<void()> handler);
    void setInterruptionHandler(std::function<void()> handler);
    /// Exports methods answered on this connection (requests carrying a "method" key).
    void exportInterface(ExportedInterface interface);

    /// Starts delivering (the accepted side starts reading). Sends before resume() are allowed.
    /// Throws IpcError (connectionInvalid) when the accepted side cannot start reading (the
    /// process cannot make another thread); the connection is then invalidated.
    void resume();
    void invalidate();
    bool isInvalidated() const;

    /// Sends without awaiting an answer; errors go to nobody but the log.
    void send(Message message);
    /// Sends a request; exactly one of the handlers runs, on the connection's executor.
    void sendWithReply(Message message, ReplyHandler onReply, ErrorHandler onError);
    core::Task<Message> sendWithReply(Message message);
    /// Calls an exported method of the peer.
    core::Task<foundation::PropertyList> invoke(std::string method,
                                                foundation::PropertyList::Array arguments);

    /// The peer of the current socket, when connected.
    std::optional<PeerCredentials> peer() const;
    const std::string& serviceName() const { return name_; }

    /// A service instance's process: sends `signal` through its pidfd. False when this is no
    /// instance, its process never started or has ended.
    bool signalInstance(int signal) const;
    /// A service instance's process id (0 when this is no instance or it never started).
    int instanceProcessId() const;
    /// Runs `read` with the instance's process id while its pidfd is held, and keeps the result
    /// only when the process is still alive afterwards, so a reused pid is never read.
    std::optional<std::uint64_t>
    readInstanceProcess(const std::function<std::optional<std::uint64_t>(int pid)>& read) const;
    /// What ended a service instance connection (connectionInvalid or connectionInterrupted).
    std::optional<IpcError> instanceFailure() const;

    /// How long a client waits for a service that the launcher started (real time: the process
    /// has to come up). Default 5 seconds.
    void setLaunchWait(std::chrono::milliseconds wait) { launchWait_ = wait; }

private:
    friend class Reply;
    struct Pending {
        ReplyHandler onReply;
        ErrorHandler onError;
    };

    Connection(std::string name, ServiceScope scope, PeerRequirement requirement, bool client);
    int ensureConnected(std::unique_lock<std::mutex>& lock); // socket, or throws IpcError
    int connectOnce();
    void startReader(int socket);
    void readLoop(int socket, std::uint64_t generation);
    bool readInstanceFrames(int socket); // false when the process ended first
    void endInstanceProcess(bool invalidatedHere);
    void dropped(std::uint64_t generation);
    void sendFrame(const wire::Frame& frame);
    void sendReply(std::uint64_t id, std::optional<Message> reply, IpcError::Code code,
                   const std::string& text);
    void deliver(wire::Frame frame);
    void finishInvalidation();
    void failAll(std::map<std::uint64_t, Pending> pending, IpcError::Code code, const std::string& text);
    void post(std::function<void()> work);

    const std::string name_;
    const ServiceScope scope_;
    const PeerRequirement requirement_;
    const bool client_;
    std::chrono::milliseconds launchWait_{5000};
    std::shared_ptr<core::SerialExecutor> executor_;

    mutable std::mutex mutex_; // guards every field below
    int socket_ = -1;
    std::optional<PeerCredentials> peer_;
    std::uint64_t generation_ = 0;
    std::thread reader_;
    std::thread finishedReader_;
    bool resumed_ = false;
    bool invalidated_ = false;
    bool invalidationReported_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Pending> pending_;
    std::shared_ptr<MessageHandler> messageHandler_;
    std::shared_ptr<ExportedInterface> interface_;
    std::function<void()> invalidationHandler_;
    std::function<void()> interruptionHandler_;
    std::shared_ptr<Connection> self_; // an accepted connection lives until invalidated
    std::shared_ptr<void> slot_;       // given back at invalidation
    bool instance_ = false;
    std::unique_ptr<ServiceInstanceProcess> process_; // set once at creation, never replaced
    std::optional<IpcError> failure_;                 // an instance's final failure
};

} // namespace platform::ipc
