/*
 * Locates the agent's executable inside its bundle and uses it to register, remove and report a
 * login item, and separately opens URLs through a desktop helper process. Status and registration
 * both begin with the same executable lookup, so a bundle without a usable program is never handed
 * to the registry. Removal skips that lookup and goes by the identifier alone, so an item can
 * still be removed after its bundle has lost its executable.
 */
#include "MarivoltWallpaper/Agent/AgentLoginItem.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Process.hpp"

#include <cstdlib>
#include <thread>

namespace marivolt::wallpaper {

namespace fs = std::filesystem;
using platform::services::ServiceError;

// A null registry falls back to the process-wide one, so the methods below can use the pointer
// without a check.
AgentLoginItem::AgentLoginItem(fs::path agentBundle, std::string identifier,
                               std::shared_ptr<platform::services::JobRegistry> registry)
    : bundle_(std::move(agentBundle)), identifier_(std::move(identifier)),
      registry_(registry ? std::move(registry) : platform::services::JobRegistry::shared()) {}

fs::path AgentLoginItem::executable() const {
    auto bundle = pelwarn::Bundle::open(bundle_);
    auto name = bundle ? bundle->infoString("CFBundleExecutable") : std::nullopt;
    // The name must be a single path component, or the join below could leave Contents/MacOS:
    // "../Tool" is rejected for its slash and ".." by the explicit comparison.
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..")
        return {};
    auto file = bundle_ / "Contents" / "MacOS" / *name;
    std::error_code error;
    // The error_code overload does not throw, so an unreadable path gives the same empty result as
    // a missing file.
    return fs::is_regular_file(file, error) ? file : fs::path();
}

AgentLoginItem::ServiceStatus AgentLoginItem::status() const {
    if (executable().empty())
        return ServiceStatus::notFound;
    return registry_->status(identifier_);
}

void AgentLoginItem::registerService() {
    auto program = executable();
    if (program.empty())
        throw ServiceError(ServiceError::Code::notFound, "The agent bundle has no executable.");
    platform::services::Job job;
    job.label = identifier_;
    job.kind = platform::services::ServiceKind::loginItem;
    job.bundle = bundle_;
    job.propertyList = bundle_ / "Contents" / "Info.plist";
    job.programArguments = {program.string()};
    registry_->add(job);
}

void AgentLoginItem::unregister() {
    if (!registry_->remove(identifier_))
        throw ServiceError(ServiceError::Code::notRegistered, "The agent is not registered as a login item.");
}

bool openURLWithDesktop(const std::string& url) {
    const char* configured = std::getenv("MARIVOLT_URL_OPENER");
    platform::foundation::Process::Configuration configuration;
    // A variable that is set but empty counts as unset.
    configuration.executable = configured && *configured ? configured : "/usr/bin/xdg-open";
    configuration.arguments = {url};
    configuration.standardOutput = platform::foundation::ProcessStream::null();
    configuration.standardError = platform::foundation::ProcessStream::null();
    try {
        auto process = platform::foundation::Process::start(configuration);
        // Not waited for by the caller; a thread of its own reaps it when the handler ends.
        std::thread([process = std::move(process)]() mutable { process.wait(); }).detach();
        return true;
    } catch (const std::exception& error) {
        pelwarn::AppLogger::error(std::string("Could not open ") + url + ": " + error.what());
        return false;
    }
}

} // namespace marivolt::wallpaper
