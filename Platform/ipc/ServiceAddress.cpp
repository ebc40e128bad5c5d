/*
 * Turns a service name and scope into the path of its socket file, and keeps one process-wide
 * launcher callback that is stored and fetched under a mutex.
 */
#include "Platform/ipc/ServiceAddress.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

#include <mutex>
#include <stdexcept>

namespace platform::ipc {

namespace {
std::mutex launcherMutex; // guards launcherHook
ServiceLauncher launcherHook;
} // namespace

std::filesystem::path serviceFolder(ServiceScope scope) {
    if (scope == ServiceScope::user) {
        return foundation::Paths::runtime() / "services";
    }
    return foundation::Paths::systemPath("/var/run/marivolt-services");
}

std::filesystem::path serviceSocketPath(std::string_view name, ServiceScope scope) {
    // The check comes before the name is joined to the folder, so "../x" throws and never becomes
    // a path.
    if (!foundation::isSafeIdentifier(name)) {
        throw std::invalid_argument("not a service name: " + std::string(name));
    }
    return serviceFolder(scope) / (std::string(name) + ".sock");
}

void setServiceLauncher(ServiceLauncher launcher) {
    std::lock_guard lock(launcherMutex);
    launcherHook = std::move(launcher);
}

ServiceLauncher serviceLauncher() {
    std::lock_guard lock(launcherMutex);
    // Returned as a copy made under the lock, so the caller runs it with the mutex already
    // released.
    return launcherHook;
}

} // namespace platform::ipc
