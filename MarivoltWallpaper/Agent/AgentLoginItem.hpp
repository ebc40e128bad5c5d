#pragma once

#include "Platform/services/JobRegistry.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace marivolt::wallpaper {

// The agent registered as a login item of its own (the run-at-login switch of the status item),
// in the service registry of Platform/services: a login-item job labelled with the agent's bundle
// identifier whose program is the agent's own executable. A login item needs the user's approval
// when the registry says so; the status reads requires approval until it is given.
class AgentLoginItem {
public:
    using ServiceStatus = platform::services::ServiceStatus;

    AgentLoginItem(std::filesystem::path agentBundle, std::string identifier,
                   std::shared_ptr<platform::services::JobRegistry> registry = nullptr);

    // notFound when the bundle has no executable; otherwise the registry's status.
    ServiceStatus status() const;
    // Throws ServiceError notFound without an executable.
    void registerService();
    // Throws ServiceError notRegistered when there is no registration.
    void unregister();

    const std::string& label() const { return identifier_; }

private:
    std::filesystem::path executable() const;

    std::filesystem::path bundle_;
    std::string identifier_;
    std::shared_ptr<platform::services::JobRegistry> registry_;
};

// Opens a URL with the desktop's URL handler ($MARIVOLT_URL_OPENER, else xdg-open), started with
// an argument list (never through a shell) and not waited for. False when it could not start.
bool openURLWithDesktop(const std::string& url);

} // namespace marivolt::wallpaper
