#pragma once

// Services that run as processes of their own per connection: a service bundle
// "<host bundle>/Contents/XPCServices/<Name>.xpc" is found by its "CFBundleIdentifier", its
// "Contents/MacOS/<CFBundleExecutable>" is started for each connection, and the two talk over one
// SOCK_SEQPACKET socket pair. Connection::toServiceInstance and
// Connection::serviceInstanceConnection are the two sides; this header holds what they share.

#include "Platform/foundation/UUID.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::ipc {

/// The descriptor number the started service finds its end of the socket at, and the environment
/// variables that tell it so and name its instance.
constexpr int serviceInstanceDescriptor = 3;
constexpr const char* serviceInstanceDescriptorVariable = "MARIVOLT_SERVICE_INSTANCE_FD";
constexpr const char* serviceInstanceIdentifierVariable = "MARIVOLT_SERVICE_INSTANCE";

/// The bundle whose "Contents/XPCServices" is searched: the main bundle of this process (the
/// ".app" holding Contents/MacOS/<executable>, else the executable's folder), or the one set here.
std::filesystem::path serviceInstanceHostBundle();
/// Tests point the search at a bundle of their own; nullopt restores the process's main bundle.
void setServiceInstanceHostBundleForTesting(std::optional<std::filesystem::path> bundle);

/// Where a service's executable is, once it passed its checks.
struct ServiceInstanceExecutable {
    std::filesystem::path serviceBundle; // the ".xpc" folder
    std::filesystem::path executable;    // resolved, inside serviceBundle
};

/// Finds the service named `serviceName` in the services of `hostBundle`. Throws IpcError
/// connectionInvalid with the reason when no service bundle has that identifier, its Info.plist
/// names no usable executable, the executable is missing, not an executable file, or resolves
/// outside its service bundle.
ServiceInstanceExecutable findServiceInstanceExecutable(const std::filesystem::path& hostBundle,
                                                        const std::string& serviceName);

/// One started service process, held by a pidfd. Signals and the wait go through the pidfd only,
/// so a pid the kernel hands out again later is never touched. The destructor kills a process that
/// still runs and reaps it.
class ServiceInstanceProcess {
public:
    struct Started {
        std::unique_ptr<ServiceInstanceProcess> process;
        int socket = -1; // this side's end of the pair (close-on-exec), owned by the caller
    };

    /// Starts the executable with the argument vector {executable} (no shell, no path search),
    /// its end of the pair as descriptor 3 and every other descriptor but 0, 1 and 2 closed.
    /// Throws IpcError connectionInvalid when it cannot be started.
    static Started start(const ServiceInstanceExecutable& executable, const std::string& serviceName,
                         const foundation::UUID& instance);

    ~ServiceInstanceProcess();
    ServiceInstanceProcess(const ServiceInstanceProcess&) = delete;
    ServiceInstanceProcess& operator=(const ServiceInstanceProcess&) = delete;

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }

    /// Sends `signal` through the pidfd; false when the process has ended (or cannot be signalled).
    bool signal(int signal) const;
    /// Waits until the process ends, at most `limit`; true when it has ended.
    bool waitForExit(std::chrono::milliseconds limit) const;
    /// Collects the ended process (waiting for it); later calls do nothing.
    void reap();
    /// Kills the process unless it has ended, and reaps it.
    void killAndReap();

private:
    ServiceInstanceProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

    const pid_t pid_;
    const int pidfd_;
    std::mutex mutex_; // guards reaped_
    bool reaped_ = false;
};

} // namespace platform::ipc
