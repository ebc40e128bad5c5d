#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform::ipc {

/// Where a service is reached: per-user services in the user's runtime folder, privileged ones in
/// a folder of the (simulated) system root that only its owner may write.
enum class ServiceScope { user, privileged };

/// The folder of a scope's sockets: Paths::runtime()/"services" for the user, the system root's
/// "/var/run/marivolt-services" for privileged services.
std::filesystem::path serviceFolder(ServiceScope scope);

/// The socket of a named service. The name must be a safe identifier (letters, digits, "-", "_",
/// "."); std::invalid_argument otherwise.
std::filesystem::path serviceSocketPath(std::string_view name, ServiceScope scope);

/// Starts a registered service whose listener is not there (launch on demand). Returns true when
/// it started something worth waiting for. Platform/services installs one; without it a missing
/// listener is simply not found.
using ServiceLauncher = std::function<bool(const std::string& name, ServiceScope scope)>;
void setServiceLauncher(ServiceLauncher launcher);
ServiceLauncher serviceLauncher();

} // namespace platform::ipc
