#include "Platform/ipc/Connection.hpp"

#include "Platform/core/SerialExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/ipc/ServiceInstance.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

namespace platform::ipc {

using foundation::PropertyList;

namespace {

const foundation::SystemLog& log() {
    static const foundation::SystemLog logger("platform.ipc", "Connection");
    return logger;
}

std::string launchName(const std::string& name) {
    return name;
}

} // namespace

// MARK: Reply

Reply::Reply(std::weak_ptr<Connection> connection, std::uint64_t id)
    : connection_(std::move(connection)), id_(id) {}

Reply::~Reply() {
    if (answered_ && !*answered_) {
        fail(IpcError::Code::remoteFailure, "the request was not answered");
    }
}

void Reply::send(Message reply) {
    if (!answered_ || *answered_) {
        return;
    }
    *answered_ = true;
    if (auto connection = connection_.lock()) {
        connection->sendReply(id_, std::move(reply), IpcError::Code::remoteFailure, {});
    }
}

void Reply::fail(IpcError::Code code, const std::string& text) {
    if (!answered_ || *answered_) {
        return;
    }
    *answered_ = true;
    if (auto connection = connection_.lock()) {
        connection->sendReply(id_, std::nullopt, code, text);
    }
}

// MARK: Connection

Connection::Connection(std::string name, ServiceScope scope, PeerRequirement requirement, bool client)
    : name_(std::move(name)), scope_(scope), requirement_(std::move(requirement)), client_(client),
      executor_(core::SerialExecutor::make("ipc." + name_)) {}

std::shared_ptr<Connection> Connection::toService(std::string name, ServiceScope scope,
                                                  PeerRequirement serverRequirement) {
    serviceSocketPath(name, scope); // refuses a name that is not a safe identifier
    return std::shared_ptr<Connection>(
        new Connection(std::move(name), scope, std::move(serverRequirement), true));
}

std::shared_ptr<Connection> Connection::adopt(int socket, PeerCredentials peer, std::shared_ptr<void> slot) {
    auto connection = std::shared_ptr<Connection>(new Connection("accepted", ServiceScope::user, {}, false));
    std::lock_guard lock(connection->mutex_);
    connection->socket_ = socket;
    connection->peer_ = peer;
    connection->self_ = connection;
    connection->slot_ = std::move(slot);
    return connection;
}

Connection::~Connection() {
    std::thread reader;
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
        if (socket_ >= 0) {
            ::shutdown(socket_, SHUT_RDWR);
        }
        if (process_) {
            process_->signal(SIGKILL); // no instance outlives its connection
        }
        reader = std::move(reader_);
        finished = std::move(finishedReader_);
    }
    for (auto* thread : {&reader, &finished}) {
        if (thread->joinable()) {
            if (thread->get_id() == std::this_thread::get_id()) {
                thread->detach();
            } else {
                thread->join();
            }
        }
    }
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void Connection::setMessageHandler(MessageHandler handler) {
    std::lock_guard lock(mutex_);
    messageHandler_ = std::make_shared<MessageHandler>(std::move(handler));
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    invalidationHandler_ = std::move(handler);
}

void Connection::setInterruptionHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    interruptionHandler_ = std::move(handler);
}

void Connection::exportInterface(ExportedInterface interface) {
    std::lock_guard lock(mutex_);
    interface_ = std::make_shared<ExportedInterface>(std::move(interface));
}

void Connection::resume() {
    bool reportInvalid = false;
    std::optional<std::string> cannotRead;
    {
        std::lock_guard lock(mutex_);
        if (resumed_) {
            return;
        }
        if (instance_ && failure_ && failure_->code() == IpcError::Code::connectionInvalid && !process_) {
            // An instance that could not be started says so once it is resumed.
            resumed_ = true;
            reportInvalid = true;
        } else if (invalidated_) {
            return;
        } else {
            resumed_ = true;
            if (!client_ && socket_ >= 0) {
                try {
                    startReader(socket_);
                } catch (const std::system_error& error) {
                    cannotRead = error.what(); // no thread could be made: the process is at a limit
                }
            }
        }
    }
    if (reportInvalid) {
        finishInvalidation();
    }
    if (cannotRead) {
        invalidate();
        throw IpcError(IpcError::Code::connectionInvalid, "cannot read the connection: " + *cannotRead);
    }
}

bool Connection::isInvalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

void Connection::post(std::function<void()> work) {
    executor_->post(std::move(work));
}

void Connection::invalidate() {
    std::map<std::uint64_t, Pending> pending;
    {
        std::lock_guard lock(mutex_);
        if (invalidated_) {
            return;
        }
        invalidated_ = true;
        if (socket_ >= 0) {
            ::shutdown(socket_, SHUT_RDWR);
        }
        if (instance_ && !failure_) {
            failure_ = IpcError(IpcError::Code::connectionInvalid,
                                "the connection to " + name_ + " was invalidated");
        }
        pending.swap(pending_);
    }
    failAll(std::move(pending), IpcError::Code::connectionInvalid, "the connection was invalidated");
    finishInvalidation();
}

void Connection::finishInvalidation() {
    std::function<void()> handler;
    std::shared_ptr<Connection> self;
    std::shared_ptr<void> slot; // the listener's count of this peer's connections, given back here
    {
        std::lock_guard lock(mutex_);
        if (invalidationReported_) {
            return;
        }
        invalidationReported_ = true;
        handler = std::move(invalidationHandler_);
        interruptionHandler_ = nullptr;
        messageHandler_ = nullptr;
        self = std::move(self_);
        slot = std::move(slot_);
    }
    // The accepted side's own reference goes on the executor, after the handler, so the object
    // never ends on its reader thread in the middle of a read.
    post([handler = std::move(handler), self = std::move(self)] {
        if (handler) {
            handler();
        }
    });
}

void Connection::failAll(std::map<std::uint64_t, Pending> pending, IpcError::Code code,
                         const std::string& text) {
    if (pending.empty()) {
        return;
    }
    post([pending = std::move(pending), code, text] {
        IpcError error(code, text);
        for (const auto& [id, entry] : pending) {
            if (entry.onError) {
                entry.onError(error);
            }
        }
    });
}

int Connection::connectOnce() {
    const auto path = serviceSocketPath(name_, scope_);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -errno;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path)) {
        ::close(fd);
        return -ENAMETOOLONG;
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        return -error;
    }
    wire::sizeBuffers(fd);
    return fd;
}

namespace {

// Whether the peer closed its end of the socket (already, without waiting).
bool peerHungUp(int socket) {
    pollfd entry{socket, 0, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

} // namespace

int Connection::ensureConnected(std::unique_lock<std::mutex>& lock) {
    if (failure_) {
        throw *failure_;
    }
    if (invalidated_) {
        throw IpcError(IpcError::Code::connectionInvalid, "the connection to " + name_ + " was invalidated");
    }
    if (socket_ >= 0) {
        // A peer that closed the socket (a service refusing this client, one that ended) is
        // noticed by the reader only when it runs. Sent on, a request would fail as well: let the
        // reader drop the socket first (it delivers what is still buffered, fails that socket's
        // requests and closes it), then connect again. Not from the reader itself, which drops
        // it once this returns.
        if (!peerHungUp(socket_) || !reader_.joinable() || reader_.get_id() == std::this_thread::get_id()) {
            return socket_;
        }
        std::thread reader = std::move(reader_);
        lock.unlock();
        reader.join();
        lock.lock();
        return ensureConnected(lock);
    }
    if (!client_) {
        throw IpcError(IpcError::Code::connectionInvalid, "the peer is gone");
    }
    // A reader of an earlier socket ends on its own once that socket dropped; wait for it here.
    if (finishedReader_.joinable()) {
        std::thread old = std::move(finishedReader_);
        lock.unlock();
        old.join();
        lock.lock();
        if (socket_ >= 0) {
            return socket_;
        }
    }
    int fd = connectOnce();
    if (fd == -ENOENT || fd == -ECONNREFUSED) {
        if (auto launcher = serviceLauncher(); launcher && launcher(launchName(name_), scope_)) {
            const auto until = std::chrono::steady_clock::now() + launchWait_;
            while (fd < 0 && std::chrono::steady_clock::now() < until) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                lock.lock();
                fd = connectOnce();
            }
        }
    }
    if (fd < 0) {
        throw IpcError(IpcError::Code::serviceNotFound,
                       "service " + name_ + " not found: " + std::strerror(-fd));
    }
    auto credentials = peerCredentials(fd);
    std::optional<std::string> refusal = credentials
                                             ? requirement_.check(*credentials)
                                             : std::optional<std::string>("peer credentials unreadable");
    if (refusal) {
        ::close(fd);
        log().log(foundation::LogType::error, "Refused service " + name_ + ": " + *refusal);
        throw IpcError(IpcError::Code::peerRefused, "service " + name_ + " refused: " + *refusal);
    }
    try {
        startReader(fd);
    } catch (const std::system_error& error) {
        // No thread could be made (the process is at a limit): this attempt fails, the next
        // send connects again.
        ::close(fd);
        throw IpcError(IpcError::Code::connectionInterrupted,
                       "cannot read the connection to " + name_ + ": " + error.what());
    }
    socket_ = fd;
    peer_ = credentials;
    return fd;
}

void Connection::startReader(int socket) {
    const std::uint64_t generation = generation_ + 1;
    reader_ = std::thread([this, socket, generation] { readLoop(socket, generation); });
    generation_ = generation; // only once a reader runs for it
}

void Connection::readLoop(int socket, std::uint64_t generation) {
    if (instance_) {
        readInstanceFrames(socket);
        dropped(generation);
        return;
    }
    for (;;) {
        std::optional<wire::Frame> frame;
        try {
            frame = wire::receive(socket);
        } catch (const std::exception& error) {
            // A frame that does not decode, or no memory to read it into: the connection goes,
            // the process stays.
            log().log(foundation::LogType::error, "Dropping connection to " + name_ + ": " + error.what());
            frame.reset();
        }
        if (!frame) {
            break;
        }
        deliver(std::move(*frame));
    }
    dropped(generation);
}

void Connection::dropped(std::uint64_t generation) {
    std::map<std::uint64_t, Pending> pending;
    std::function<void()> interruption;
    bool invalidateNow = false;
    bool invalidatedHere = false;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) {
            return;
        }
        if (socket_ >= 0) {
            ::close(socket_);
            socket_ = -1;
        }
        peer_.reset();
        finishedReader_ = std::move(reader_);
        pending.swap(pending_);
        if (instance_) {
            invalidatedHere = invalidated_;
            if (!invalidated_) {
                failure_ = IpcError(IpcError::Code::connectionInterrupted,
                                    "the connection to " + name_ + " was interrupted");
                interruption = interruptionHandler_;
                interruptionHandler_ = nullptr;
                messageHandler_ = nullptr;
            }
        } else if (invalidated_) {
            // invalidate() already failed the replies and reported.
        } else if (client_) {
            interruption = interruptionHandler_;
        } else {
            invalidated_ = true;
            invalidateNow = true;
        }
    }
    if (instance_) {
        failAll(std::move(pending), IpcError::Code::connectionInterrupted,
                "the connection to " + name_ + " was interrupted");
        if (interruption) {
            post(std::move(interruption));
        }
        endInstanceProcess(invalidatedHere);
    } else if (client_) {
        failAll(std::move(pending), IpcError::Code::connectionInterrupted,
                "the connection to " + name_ + " was interrupted");
        if (interruption) {
            post(std::move(interruption));
        }
    } else {
        failAll(std::move(pending), IpcError::Code::connectionInvalid, "the peer went away");
    }
    if (invalidateNow) {
        finishInvalidation();
    }
}

bool Connection::readInstanceFrames(int socket) {
    pollfd entries[2] = {{socket, POLLIN, 0}, {process_->pidfd(), POLLIN, 0}};
    for (;;) {
        entries[0].revents = entries[1].revents = 0;
        int ready = ::poll(entries, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true;
        }
        if (entries[1].revents != 0) {
            return false; // the process ended: what it sent last is not delivered after its end
        }
        std::optional<wire::Frame> frame;
        try {
            frame = wire::receive(socket);
        } catch (const IpcError& error) {
            log().log(foundation::LogType::error, "Dropping service instance " + name_ + ": " + error.what());
            frame.reset();
        }
        if (!frame) {
            return true;
        }
        deliver(std::move(*frame));
    }
}

void Connection::endInstanceProcess(bool invalidatedHere) {
    // Invalidated here: the service saw its socket close and gets a moment to end on its own.
    // Otherwise the socket dropped or the process ended: whatever is left of it is killed.
    if (!invalidatedHere || !process_->waitForExit(std::chrono::seconds(1))) {
        process_->signal(SIGKILL);
    }
    process_->reap();
}

void Connection::deliver(wire::Frame frame) {
    std::weak_ptr<Connection> weak = weak_from_this();
    if (frame.kind == wire::Kind::reply || frame.kind == wire::Kind::error) {
        Pending entry;
        {
            std::lock_guard lock(mutex_);
            auto it = pending_.find(frame.id);
            if (it == pending_.end()) {
                return; // a late answer to a request already failed
            }
            entry = std::move(it->second);
            pending_.erase(it);
        }
        post([entry = std::move(entry), frame = std::move(frame)]() mutable {
            if (frame.kind == wire::Kind::reply) {
                if (entry.onReply) {
                    entry.onReply(std::move(frame.message));
                }
            } else if (entry.onError) {
                auto code = static_cast<IpcError::Code>(frame.errorCode);
                if (frame.errorCode < 0 || frame.errorCode > static_cast<int>(IpcError::Code::malformed)) {
                    code = IpcError::Code::remoteFailure;
                }
                entry.onError(IpcError(code, frame.errorText));
            }
        });
        return;
    }
    std::shared_ptr<MessageHandler> handler;
    std::shared_ptr<ExportedInterface> interface;
    {
        std::lock_guard lock(mutex_);
        handler = messageHandler_;
        interface = interface_;
    }
    post([weak, handler, interface, frame = std::move(frame)]() mutable {
        std::optional<Reply> reply;
        if (frame.kind == wire::Kind::request) {
            reply.emplace(weak, frame.id);
        }
        const PropertyList* method = frame.message.find("method");
        if (interface && method && method->string() && reply) {
            auto found = interface->methods.find(*method->string());
            if (found == interface->methods.end()) {
                reply->fail(IpcError::Code::routeMismatch, "no method " + *method->string());
                return;
            }
            const PropertyList* arguments = frame.message.find("arguments");
            try {
                PropertyList result = found->second(arguments && arguments->array() ? *arguments->array()
                                                                                    : PropertyList::Array{});
                Message answer;
                answer.body["result"] = std::move(result);
                reply->send(std::move(answer));
            } catch (const std::exception& error) {
                reply->fail(IpcError::Code::remoteFailure, error.what());
            }
            return;
        }
        if (handler && *handler) {
            (*handler)(std::move(frame.message), std::move(reply));
        } else if (reply) {
            reply->fail(IpcError::Code::routeMismatch, "the peer handles no messages");
        }
    });
}

void Connection::sendFrame(const wire::Frame& frame) {
    std::unique_lock lock(mutex_);
    int socket = ensureConnected(lock);
    wire::send(socket, frame);
}

void Connection::sendReply(std::uint64_t id, std::optional<Message> reply, IpcError::Code code,
                           const std::string& text) {
    wire::Frame frame;
    frame.id = id;
    if (reply) {
        frame.kind = wire::Kind::reply;
        frame.message = std::move(*reply);
    } else {
        frame.kind = wire::Kind::error;
        frame.errorCode = static_cast<int>(code);
        frame.errorText = text;
    }
    try {
        sendFrame(frame);
    } catch (const IpcError& error) {
        log().log(foundation::LogType::error, std::string("Reply not sent: ") + error.what());
    }
}

void Connection::send(Message message) {
    wire::Frame frame;
    frame.kind = wire::Kind::message;
    frame.message = std::move(message);
    try {
        sendFrame(frame);
    } catch (const IpcError& error) {
        log().log(foundation::LogType::error, "Message to " + name_ + " not sent: " + error.what());
    }
}

void Connection::sendWithReply(Message message, ReplyHandler onReply, ErrorHandler onError) {
    wire::Frame frame;
    frame.kind = wire::Kind::request;
    frame.message = std::move(message);
    std::unique_lock lock(mutex_);
    try {
        int socket = ensureConnected(lock);
        frame.id = nextId_++;
        pending_[frame.id] = Pending{std::move(onReply), std::move(onError)};
        try {
            wire::send(socket, frame);
        } catch (...) {
            auto it = pending_.find(frame.id);
            if (it != pending_.end()) {
                onError = std::move(it->second.onError);
                pending_.erase(it);
            } else {
                return; // the drop already answered it
            }
            throw;
        }
    } catch (const IpcError& error) {
        // A service not found or refused fails this request only: the next one tries again.
        lock.unlock();
        post([onError, error] {
            if (onError) {
                onError(error);
            }
        });
    }
}

core::Task<Message> Connection::sendWithReply(Message message) {
    auto self = shared_from_this();
    auto shared = std::make_shared<Message>(std::move(message));
    auto body = [self, shared](core::Continuation<Message> continuation) {
        self->sendWithReply(
            std::move(*shared), [continuation](Message reply) { continuation.resume(std::move(reply)); },
            [continuation](const IpcError& error) { continuation.resumeThrowing(error); });
    };
    co_return co_await core::withContinuation<Message>(body);
}

core::Task<PropertyList> Connection::invoke(std::string method, PropertyList::Array arguments) {
    Message request;
    request.body["method"] = std::move(method);
    request.body["arguments"] = std::move(arguments);
    Message reply = co_await sendWithReply(std::move(request));
    const PropertyList* result = reply.find("result");
    if (!result) {
        throw IpcError(IpcError::Code::malformed, "the reply carries no result");
    }
    co_return *result;
}

std::optional<PeerCredentials> Connection::peer() const {
    std::lock_guard lock(mutex_);
    return peer_;
}

} // namespace platform::ipc
