#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::host {

/// The simulated system's service manager (`marivolt-host run`): starts each stand-in program at
/// its system-root path and, as the system does, starts it again after it ended. Each service has
/// at most one process at a time. Only the processes it started are ever touched, through the
/// pidfds it opened when starting them; a process of the same name started by anyone else is
/// never signalled. The running services are recorded in statusFile() ({name: pid}, replaced
/// atomically on every change) for tools and tests. One manager runs per system root: a second
/// fails to start (an exclusive lock on lockFile(), which holds the holder's pid).
class HostServiceManager {
public:
    struct Service {
        std::string name;
        std::filesystem::path executable;
    };

    /// The wallpaper agent, the aerial extension and the legacy asset service at their
    /// system-root paths.
    static std::vector<Service> systemServices();
    static std::filesystem::path statusFile();
    static std::filesystem::path lockFile();

    explicit HostServiceManager(std::vector<Service> services,
                                std::chrono::milliseconds restartDelay = std::chrono::milliseconds(200));
    ~HostServiceManager();
    HostServiceManager(const HostServiceManager&) = delete;
    HostServiceManager& operator=(const HostServiceManager&) = delete;

    /// Starts every service and their supervision. Throws std::runtime_error when another manager
    /// runs for this system root or a program cannot start (nothing is left running then).
    void start();
    /// Ends every service (SIGTERM, SIGKILL after two seconds) and waits for them.
    void stop();

    std::optional<pid_t> pidOf(const std::string& name) const;
    int launchCount(const std::string& name) const;

private:
    struct Running {
        Service service;
        pid_t pid = -1;
        int pidfd = -1;
        int launches = 0;
        std::chrono::steady_clock::time_point restartAt{};
    };
    void supervise();
    void launch(Running& running);
    void writeStatus();

    std::chrono::milliseconds restartDelay_;
    mutable std::mutex mutex_; // guards services_
    std::vector<Running> services_;
    int wake_ = -1;
    int lock_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace platform::host
