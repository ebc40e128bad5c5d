#pragma once

#include "Marivolt/AgentControl/WallpaperAgentIdentity.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/ipc/Connection.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace marivolt {

// The main application's side of the readiness handshake: one call to the agent's listener that
// gives the agent's process identifier. The agent must be the code of the agent bundle on disk
// (its executable one of the bundle's, read through a pidfd) and run as this user.
//
// Errors: WallpaperAgentError unavailable (no such service, the peer failed the check, the
// connection dropped), timeout (no answer within 15 seconds on the given clock) and
// invalidSignature (the agent bundle's requirement cannot be read; no connection is made), the
// IpcError the agent's side reported (remoteFailure, routeMismatch, malformed), or
// platform::core::CancellationError when the awaiting task is cancelled.
//
// All state lives on the main executor; the first of reply, error, drop, time-out or cancellation
// ends the call, the rest are ignored. The request itself is sent from the thread pool: the first
// send may launch the agent on demand and wait for its socket (MARIVOLT_AGENT_CONNECT_ON_MAIN=1
// sends on the main thread).
class WallpaperAgentConnection : public std::enable_shared_from_this<WallpaperAgentConnection> {
public:
    using Result = std::variant<std::int32_t, std::exception_ptr>;
    static constexpr std::chrono::seconds timeoutInterval{15};

    static platform::core::Task<std::int32_t>
    ready(WallpaperAgentIdentity identity, platform::core::Clock& clock = platform::core::defaultClock(),
          std::shared_ptr<platform::ipc::ProcessTable> processes = nullptr);

    explicit WallpaperAgentConnection(platform::core::Clock& clock,
                                      std::shared_ptr<platform::ipc::ProcessTable> processes = nullptr);

    platform::core::Task<std::int32_t> send(WallpaperAgentIdentity identity);
    // Ends the call (main thread). Later calls do nothing.
    void finish(Result result);
    // Ends the call with a cancellation error, from any thread.
    void cancel();

    bool isConnecting() const { return continuation_.has_value(); }
    const std::shared_ptr<platform::ipc::Connection>& connection() const { return connection_; }

private:
    void start(const WallpaperAgentIdentity& identity, const std::string& requirement,
               platform::core::Continuation<std::int32_t> continuation);

    platform::core::Clock& clock_;
    std::shared_ptr<platform::ipc::ProcessTable> processes_;
    // Main thread only.
    std::optional<platform::core::Continuation<std::int32_t>> continuation_;
    std::shared_ptr<platform::ipc::Connection> connection_;
    std::optional<platform::core::WorkHandle> timeout_;
};

} // namespace marivolt
