#pragma once

// What the renderer's start-up wires around the renderer service (ExtensionBridge): the crash
// recovery that re-checks the extension after its last session closed, and the drain of
// extension health reports.

#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace marivolt::wallpaper {

class WallpaperRendererService;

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
