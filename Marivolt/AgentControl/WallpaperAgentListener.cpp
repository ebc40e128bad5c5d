#include "Marivolt/AgentControl/WallpaperAgentListener.hpp"

#include "Marivolt/AgentControl/CodeRequirement.hpp"

#include <unistd.h>

namespace marivolt {

WallpaperAgentListener::WallpaperAgentListener(const WallpaperAgentIdentity& identity,
                                               std::shared_ptr<platform::ipc::ProcessTable> processes)
    : clientRequirement_(designatedRequirement(identity.appURL)) {
    listener_ = std::make_unique<platform::ipc::Listener>(
        identity.label(), platform::ipc::ServiceScope::user,
        peerRequirementForText(clientRequirement_, std::move(processes)));
    // The listener lives inside this object, so the handler never outlives it.
    listener_->setConnectionHandler([this](const std::shared_ptr<platform::ipc::Connection>& connection) {
        return shouldAcceptNewConnection(connection);
    });
}

bool WallpaperAgentListener::shouldAcceptNewConnection(
    const std::shared_ptr<platform::ipc::Connection>& connection) {
    // The listener's requirement checked the user already; the check stays here as well so a
    // connection handed over by any other path cannot skip it.
    auto peer = connection->peer();
    if (!peer || peer->uid != ::geteuid())
        return false;
    platform::ipc::ExportedInterface interface;
    interface.methods.emplace(readyMethod, [](const platform::foundation::PropertyList::Array&) {
        return platform::foundation::PropertyList(readyWithReply());
    });
    connection->exportInterface(std::move(interface));
    connection->resume();
    return true;
}

std::int32_t WallpaperAgentListener::readyWithReply() {
    return static_cast<std::int32_t>(::getpid());
}

} // namespace marivolt
