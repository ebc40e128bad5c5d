/*
 * Turns incoming messages into calls of the registered route handlers, and their results into
 * replies. The listener's connection handler points each accepted connection at handle(), which
 * checks the request's fields, finds the route, compares both type names and runs the stored
 * function. Errors go to the error handler through report() and, where a reply is expected, to the
 * peer as well. mutex_ is held only while an entry or handler is copied or stored, so handlers run
 * without it.
 */
#include "Platform/ipc/Route.hpp"

#include "Platform/foundation/SystemLog.hpp"

namespace platform::ipc {

using foundation::PropertyList;

RouteServer::RouteServer(std::string serviceName, ServiceScope scope, PeerRequirement clientRequirement)
    : listener_(std::move(serviceName), scope, std::move(clientRequirement)) {
    listener_.setConnectionHandler([this](const std::shared_ptr<Connection>& connection) {
        connection->setMessageHandler([this](Message message, std::optional<Reply> reply) {
            handle(std::move(message), std::move(reply));
        });
        // Comes after setMessageHandler(), so the handler is in place before the connection
        // starts.
        connection->resume();
        return true;
    });
}

void RouteServer::setErrorHandler(std::function<void(const IpcError&)> handler) {
    std::lock_guard lock(mutex_);
    errorHandler_ = std::move(handler);
}

void RouteServer::start() {
    listener_.resume();
}
void RouteServer::stop() {
    listener_.invalidate();
}

void RouteServer::report(const IpcError& error) {
    std::function<void(const IpcError&)> handler;
    {
        std::lock_guard lock(mutex_);
        // Copied out so that an error handler may itself call setErrorHandler() without
        // deadlocking.
        handler = errorHandler_;
    }
    if (handler) {
        handler(error);
    }
}

void RouteServer::handle(Message message, std::optional<Reply> reply) {
    // With no reply object there is no way to answer, so only the error handler hears of it.
    if (!reply) {
        report(IpcError(IpcError::Code::malformed, "a route message that expects no reply"));
        return;
    }
    const PropertyList* name = message.find("route");
    const PropertyList* messageType = message.find("messageType");
    const PropertyList* replyType = message.find("replyType");
    const PropertyList* value = message.find("message");
    if (!name || !name->string() || !messageType || !messageType->string() || !replyType ||
        !replyType->string() || !value) {
        IpcError error(IpcError::Code::malformed, "a request without its route");
        report(error);
        reply->fail(error.code(), error.what());
        return;
    }
    // An unknown name leaves this entry empty, so the test below covers both cases: no such route,
    // and a route registered as String -> Bool but requested as String -> String.
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(*name->string());
        if (it != routes_.end()) {
            entry = it->second;
        }
    }
    if (!entry.handle || entry.messageType != *messageType->string() ||
        entry.replyType != *replyType->string()) {
        IpcError error(IpcError::Code::routeMismatch, "no route " + *name->string() + " (" +
                                                          *messageType->string() + " -> " +
                                                          *replyType->string() + ")");
        report(error);
        reply->fail(error.code(), error.what());
        return;
    }
    // An IpcError keeps its own code, such as malformed when the value does not decode to the
    // message type; other standard exceptions are answered as remoteFailure.
    try {
        Message answer;
        answer.body["reply"] = entry.handle(*value);
        reply->send(std::move(answer));
    } catch (const IpcError& error) {
        report(error);
        reply->fail(error.code(), error.what());
    } catch (const std::exception& error) {
        report(IpcError(IpcError::Code::remoteFailure, error.what()));
        reply->fail(IpcError::Code::remoteFailure, error.what());
    }
}

RouteClient::RouteClient(std::string serviceName, ServiceScope scope, PeerRequirement serverRequirement)
    : connection_(Connection::toService(std::move(serviceName), scope, std::move(serverRequirement))) {
    // Resumed here, so send() needs no separate start call.
    connection_->resume();
}

} // namespace platform::ipc
