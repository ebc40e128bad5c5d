#include "Marivolt/AgentControl/WallpaperAgentConnection.hpp"

#include "Marivolt/AgentControl/CodeRequirement.hpp"
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Marivolt/AgentControl/WallpaperAgentListener.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"

namespace marivolt {

using platform::core::MainExecutor;
using platform::ipc::IpcError;

namespace {

std::exception_ptr unavailable() {
    return std::make_exception_ptr(WallpaperAgentError(WallpaperAgentError::Code::unavailable));
}

// What the caller sees of a failed call: the service's absence, a refused peer or a dropped
// connection all mean the agent is not there to answer.
std::exception_ptr callError(const IpcError& error) {
    switch (error.code()) {
    case IpcError::Code::serviceNotFound:
    case IpcError::Code::connectionInvalid:
    case IpcError::Code::connectionInterrupted:
    case IpcError::Code::peerRefused:
        return unavailable();
    default:
        return std::make_exception_ptr(error);
    }
}

} // namespace

WallpaperAgentConnection::WallpaperAgentConnection(platform::core::Clock& clock,
                                                   std::shared_ptr<platform::ipc::ProcessTable> processes)
    : clock_(clock), processes_(std::move(processes)) {}

platform::core::Task<std::int32_t>
WallpaperAgentConnection::ready(WallpaperAgentIdentity identity, platform::core::Clock& clock,
                                std::shared_ptr<platform::ipc::ProcessTable> processes) {
    auto object = std::make_shared<WallpaperAgentConnection>(clock, std::move(processes));
    co_await platform::core::checkCancellation();
    co_return co_await object->send(std::move(identity));
}

platform::core::Task<std::int32_t> WallpaperAgentConnection::send(WallpaperAgentIdentity identity) {
    // An unreadable agent bundle ends the call before any connection is made.
    const std::string requirement = designatedRequirement(identity.helperURL);
    auto self = shared_from_this();
    auto body = [&self, &identity, &requirement](platform::core::Continuation<std::int32_t> continuation) {
        std::weak_ptr<WallpaperAgentConnection> weak = self;
        continuation.onCancel([weak] {
            if (auto strong = weak.lock())
                strong->cancel();
        });
        MainExecutor::shared().post([self, identity, requirement, continuation] {
            self->start(identity, requirement, continuation);
        });
    };
    co_return co_await platform::core::withContinuation<std::int32_t>(body);
}

void WallpaperAgentConnection::start(const WallpaperAgentIdentity& identity, const std::string& requirement,
                                     platform::core::Continuation<std::int32_t> continuation) {
    if (continuation.isResumed())
        return; // cancelled before it started
    continuation_ = continuation;
    if (continuation.isCancelled()) {
        finish(std::make_exception_ptr(platform::core::CancellationError()));
        return;
    }
    std::weak_ptr<WallpaperAgentConnection> weak = weak_from_this();
    auto onMain = [weak](Result result) {
        MainExecutor::shared().post([weak, result = std::move(result)] {
            if (auto self = weak.lock())
                self->finish(result);
        });
    };
    try {
        connection_ =
            platform::ipc::Connection::toService(identity.label(), platform::ipc::ServiceScope::user,
                                                 peerRequirementForText(requirement, processes_));
    } catch (...) {
        finish(std::current_exception());
        return;
    }
    connection_->setInvalidationHandler([onMain] { onMain(unavailable()); });
    connection_->setInterruptionHandler([onMain] { onMain(unavailable()); });
    timeout_ = platform::core::postAfter(
        MainExecutor::shared(), timeoutInterval,
        [weak] {
            if (auto self = weak.lock())
                self->finish(
                    std::make_exception_ptr(WallpaperAgentError(WallpaperAgentError::Code::timeout)));
        },
        clock_);
    connection_->resume();
    platform::ipc::Message request;
    request.body["method"] = std::string(WallpaperAgentListener::readyMethod);
    request.body["arguments"] = platform::foundation::PropertyList::Array{};
    auto onReply = [onMain](platform::ipc::Message reply) {
        const auto* result = reply.find("result");
        auto pid = result ? result->integer() : std::nullopt;
        if (!pid || *pid < INT32_MIN || *pid > INT32_MAX) {
            onMain(std::make_exception_ptr(
                IpcError(IpcError::Code::malformed, "the reply carries no process identifier")));
            return;
        }
        onMain(static_cast<std::int32_t>(*pid));
    };
    auto onError = [onMain](const IpcError& error) { onMain(callError(error)); };
    // The first send connects, and when nobody listens yet it launches the agent on demand and
    // waits for its socket (in 10 ms steps, up to the connection's launch wait): a second or more
    // on a loaded machine. That wait runs on the thread pool, never on the main thread; the
    // connection is safe to use from there, and every answer comes back through `onMain`. A call
    // ended meanwhile invalidates the connection, and the send then fails or its answer is
    // ignored.
    if (platform::foundation::environmentSwitch("MARIVOLT_AGENT_CONNECT_ON_MAIN")) {
        connection_->sendWithReply(std::move(request), std::move(onReply), std::move(onError));
        return;
    }
    platform::core::ThreadPool::shared().post(
        [connection = connection_, request = std::move(request), onReply = std::move(onReply),
         onError = std::move(onError)]() mutable {
            connection->sendWithReply(std::move(request), std::move(onReply), std::move(onError));
        });
}

void WallpaperAgentConnection::finish(Result result) {
    if (!continuation_)
        return;
    auto continuation = std::move(*continuation_);
    continuation_.reset();
    if (timeout_) {
        timeout_->cancel();
        timeout_.reset();
    }
    if (connection_) {
        connection_->setInvalidationHandler(nullptr);
        connection_->setInterruptionHandler(nullptr);
        connection_->invalidate();
        connection_.reset();
    }
    if (auto* pid = std::get_if<std::int32_t>(&result))
        continuation.resume(*pid);
    else
        continuation.resumeThrowing(std::get<std::exception_ptr>(result));
}

void WallpaperAgentConnection::cancel() {
    std::weak_ptr<WallpaperAgentConnection> weak = weak_from_this();
    MainExecutor::shared().post([weak] {
        if (auto self = weak.lock())
            self->finish(std::make_exception_ptr(platform::core::CancellationError()));
    });
}

} // namespace marivolt
