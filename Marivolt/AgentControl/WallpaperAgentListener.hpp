#pragma once

#include "Marivolt/AgentControl/WallpaperAgentIdentity.hpp"
#include "Platform/ipc/Listener.hpp"

#include <memory>
#include <string>

namespace marivolt {

// The agent's side of the readiness handshake: a listener on the service named by the agent
// job's label that accepts only the main application (same user, and the peer's executable is one
// of the main application's own, read through a pidfd) and answers "readyWithReply:" with this
// process's identifier. Other peers are refused before a connection exists (the caller sees it
// dropped). The owner resumes `listener()` and keeps the object for the process's lifetime.
class WallpaperAgentListener {
public:
    static constexpr const char* readyMethod = "readyWithReply:";

    // Throws what designatedRequirement(of:) throws for the identity's appURL.
    explicit WallpaperAgentListener(const WallpaperAgentIdentity& identity,
                                    std::shared_ptr<platform::ipc::ProcessTable> processes = nullptr);

    platform::ipc::Listener& listener() { return *listener_; }
    const std::string& clientRequirement() const { return clientRequirement_; }

    // The listener's acceptance of a connection whose peer passed the requirement.
    bool shouldAcceptNewConnection(const std::shared_ptr<platform::ipc::Connection>& connection);
    // This process's identifier.
    static std::int32_t readyWithReply();

private:
    std::string clientRequirement_;
    std::unique_ptr<platform::ipc::Listener> listener_;
};

} // namespace marivolt
