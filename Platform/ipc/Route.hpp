#pragma once

// Typed routes: a route has a name, a message type and a reply type. Both sides are built from the
// same route values; a request names all three, and a server answers only a route that matches
// in every one (else routeMismatch).

#include "Platform/core/Task.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/Listener.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::ipc {

/// The message type of a route that carries none.
struct NoMessage {
    bool operator==(const NoMessage&) const = default;
};

/// How a route's message and reply types travel. Specialised for the types routes use.
template <class T> struct RouteCodec;

template <> struct RouteCodec<std::string> {
    static constexpr const char* typeName = "String";
    static foundation::PropertyList encode(const std::string& value) { return value; }
    static std::optional<std::string> decode(const foundation::PropertyList& value) {
        if (auto text = value.string())
            return *text;
        return std::nullopt;
    }
};

template <> struct RouteCodec<bool> {
    static constexpr const char* typeName = "Bool";
    static foundation::PropertyList encode(bool value) { return value; }
    static std::optional<bool> decode(const foundation::PropertyList& value) { return value.boolean(); }
};

template <> struct RouteCodec<NoMessage> {
    static constexpr const char* typeName = "None";
    static foundation::PropertyList encode(const NoMessage&) {
        return foundation::PropertyList::Dictionary{};
    }
    static std::optional<NoMessage> decode(const foundation::PropertyList&) { return NoMessage{}; }
};

template <class M, class R> struct Route {
    using MessageType = M;
    using ReplyType = R;
    std::string name;
};

/// The request of a route as it goes over the wire.
template <class M, class R> Message encodeRouteRequest(const Route<M, R>& route, const M& message) {
    Message request;
    request.body["route"] = route.name;
    request.body["messageType"] = RouteCodec<M>::typeName;
    request.body["replyType"] = RouteCodec<R>::typeName;
    request.body["message"] = RouteCodec<M>::encode(message);
    return request;
}

/// Serves routes on a listener: one handler per route, run on the connection's executor. A handler
/// that throws answers with remoteFailure and the exception's text.
class RouteServer {
public:
    RouteServer(std::string serviceName, ServiceScope scope, PeerRequirement clientRequirement);

    template <class M, class R>
    void registerRoute(const Route<M, R>& route, std::function<R(const M&)> handler) {
        Entry entry;
        entry.messageType = RouteCodec<M>::typeName;
        entry.replyType = RouteCodec<R>::typeName;
        entry.handle = [handler = std::move(handler)](const foundation::PropertyList& value) {
            auto message = RouteCodec<M>::decode(value);
            if (!message) {
                throw IpcError(IpcError::Code::malformed, "the message does not have the route's type");
            }
            return RouteCodec<R>::encode(handler(*message));
        };
        std::lock_guard lock(mutex_);
        routes_[route.name] = std::move(entry);
    }

    /// Called with every error while serving (a bad request, a refused reply); serving goes on.
    void setErrorHandler(std::function<void(const IpcError&)> handler);

    void start();
    void stop();
    /// Before start(); the listener's defaults otherwise.
    void setConnectionLimits(ConnectionLimits limits) { listener_.setConnectionLimits(limits); }
    std::uint64_t refusedCount() const { return listener_.refusedCount(); }
    std::size_t connectionCount() const { return listener_.connectionCount(); }
    const std::filesystem::path& socketPath() const { return listener_.socketPath(); }

private:
    struct Entry {
        std::string messageType;
        std::string replyType;
        std::function<foundation::PropertyList(const foundation::PropertyList&)> handle;
    };
    void handle(Message message, std::optional<Reply> reply);
    void report(const IpcError& error);

    Listener listener_;
    std::mutex mutex_; // guards routes_, errorHandler_
    std::map<std::string, Entry, std::less<>> routes_;
    std::function<void(const IpcError&)> errorHandler_;
};

/// Sends routes to a named service over one long-lived connection.
class RouteClient {
public:
    RouteClient(std::string serviceName, ServiceScope scope, PeerRequirement serverRequirement);

    /// The reply, or the IpcError of the connection or the server.
    template <class M, class R> core::Task<R> send(Route<M, R> route, M message) {
        auto connection = connection_;
        Message reply = co_await connection->sendWithReply(encodeRouteRequest(route, message));
        const foundation::PropertyList* value = reply.find("reply");
        std::optional<R> decoded = value ? RouteCodec<R>::decode(*value) : std::nullopt;
        if (!decoded) {
            throw IpcError(IpcError::Code::malformed,
                           "the reply to " + route.name + " does not have the route's type");
        }
        co_return *decoded;
    }
    template <class R> core::Task<R> send(Route<NoMessage, R> route) {
        return send(std::move(route), NoMessage{});
    }

    const std::shared_ptr<Connection>& connection() const { return connection_; }

private:
    std::shared_ptr<Connection> connection_;
};

} // namespace platform::ipc
