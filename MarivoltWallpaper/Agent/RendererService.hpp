#pragma once

// The renderer's side of the extension bridge as far as the agent's start-up needs it: the
// service the system wallpaper extension connects to, the crash recovery that re-checks the
// extension after its last session closed, and the drain of extension health reports. The
// frames themselves come with the extension bridge; until then a session is a connection that
// keeps the renderer alive and nothing more.

#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/ipc/Listener.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace marivolt::wallpaper {

class WallpaperRendererService : public std::enable_shared_from_this<WallpaperRendererService> {
public:
    static constexpr std::chrono::seconds idleDelay{60};

    // Null when `hostApplication` carries no "Contents/Extensions/MarivoltWallpaperExtension.appex".
    // Otherwise a service listening (once resumed) on `serviceName` for processes of this user
    // whose executable lies inside the extension bundle. Main thread.
    static std::shared_ptr<WallpaperRendererService>
    make(const std::filesystem::path& hostApplication, const std::string& serviceName,
         platform::core::Clock& clock = platform::core::defaultClock());

    std::function<void()> onIdle;
    std::function<void()> onSessionOpened;
    std::function<void()> onSessionClosed;

    int sessionCount() const { return sessionCount_; }
    platform::ipc::Listener& listener() { return *listener_; }

    // With no session open and onIdle set: replaces a pending idle check by one that runs after
    // idleDelay and then, if still no session is open, logs and calls onIdle.
    void scheduleIdleCheck();
    bool hasPendingIdleCheck() const { return idleCheck_.has_value(); }

private:
    WallpaperRendererService(std::filesystem::path extension, const std::string& serviceName,
                             platform::core::Clock& clock);
    bool accept(const std::shared_ptr<platform::ipc::Connection>& connection);
    void sessionClosed();

    std::filesystem::path extension_;
    platform::core::Clock& clock_;
    std::unique_ptr<platform::ipc::Listener> listener_;
    int sessionCount_ = 0; // main thread
    std::optional<platform::core::WorkHandle> idleCheck_;
};

class ExtensionCrashRecovery {
public:
    ExtensionCrashRecovery(std::filesystem::path hostApplication, std::filesystem::path extension,
                           platform::core::Clock& clock = platform::core::defaultClock());
    ~ExtensionCrashRecovery();

    std::function<bool()> hasClients;
    std::function<void()> onSettled;

    bool isPending() const { return pending_.has_value(); }
    // Replaces a pending check by one after `delay`: when it runs and no client came back, the
    // recovery has nothing left to wait for and calls onSettled. Main thread.
    void scheduleCheck(platform::core::Clock::Duration delay);
    void cancelPendingCheck();

private:
    void check();

    std::filesystem::path hostApplication_;
    std::filesystem::path extension_;
    platform::core::Clock& clock_;
    std::optional<platform::core::WorkHandle> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Wires the renderer's service and crash recovery together: the recovery has clients while the
// service has a session; a settled recovery runs the service's idle check; a session opening
// cancels a pending check; the last session closing schedules one after `recheckDelay`; the
// service going idle calls `terminate` unless a check is pending. The service is held weakly; the
// recovery must outlive the service's handlers (the delegate owns both).
void connectRendererRecovery(const std::shared_ptr<WallpaperRendererService>& service,
                             ExtensionCrashRecovery& recovery, std::function<void()> terminate,
                             platform::core::Clock::Duration recheckDelay = std::chrono::seconds(5));

// The process-wide list of extension health report handlers, drained at start, then every hour.
class ExtensionHealthDrain {
public:
    static constexpr std::chrono::seconds interval{3600};
    static ExtensionHealthDrain& shared();
    ExtensionHealthDrain() = default;
    ~ExtensionHealthDrain() { timer_.cancel(); }
    ExtensionHealthDrain(const ExtensionHealthDrain&) = delete;
    ExtensionHealthDrain& operator=(const ExtensionHealthDrain&) = delete;

    void addReportHandler(std::function<void()> handler);
    // Drains at once and then every interval on `clock`; a second call does nothing. Main thread.
    void start(platform::core::Clock& clock = platform::core::defaultClock());
    void drain();
    bool isStarted() const { return started_; }
    std::size_t handlerCount() const { return handlers_.size(); }

private:
    std::vector<std::function<void()>> handlers_; // main thread
    bool started_ = false;
    platform::core::WorkHandle timer_;
};

} // namespace marivolt::wallpaper
