#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::host {

/// The simulated system's wallpaper agent: runs the stand-in agent program found at the system
/// root's "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent" and, as
/// the system does, starts it again after it ended. Only processes it started itself are ever
/// touched (stop() ends the current one through its pidfd).
class WallpaperAgentHost {
public:
    static std::filesystem::path agentExecutable();

    explicit WallpaperAgentHost(std::chrono::milliseconds restartDelay = std::chrono::milliseconds(200));
    ~WallpaperAgentHost();
    WallpaperAgentHost(const WallpaperAgentHost&) = delete;
    WallpaperAgentHost& operator=(const WallpaperAgentHost&) = delete;

    /// Starts the agent and its supervision. Throws foundation::ProcessError when it cannot start.
    void start();
    void stop();
    std::optional<pid_t> currentPid() const;
    int launchCount() const { return launches_.load(); }

private:
    void supervise();

    std::chrono::milliseconds restartDelay_;
    mutable std::mutex mutex_; // guards pid_, pidfd_
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int wake_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<int> launches_{0};
    std::thread thread_;
};

} // namespace platform::host
