#pragma once

// The renderer's recovery of the extension path. When the last extension session has closed
// while the extension is still the selected wallpaper of some screen, it waits until the desktop
// can be seen, restarts the system's WallpaperAgent (which starts the extension again; at most
// three times per rolling hour of one login session, never within 30 seconds of the previous
// restart) and gives the extension 20 seconds to connect again. When it does not come back, or
// the budget is spent, it gives up: it records the login session, so the main application keeps
// the classic path until the next login, and opens the main application in its background
// recovery mode.
//
// All of it lives on the main thread. Its waits are on the continuous clock, so they keep counting
// while the machine sleeps; at most one delayed check waits at any time.

#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/system/SessionDictionary.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

class ExtensionCrashRecovery : public std::enable_shared_from_this<ExtensionCrashRecovery> {
public:
    using Clock = platform::core::Clock;
    using Duration = Clock::Duration;

    static constexpr const char* defaultProvider = "com.pelwarn.Marivolt.WallpaperExtension";
    static constexpr const char* recoveryArgument = "--wallpaper-path-recovery";
    static constexpr auto firstCheckDelay = std::chrono::seconds(5);
    static constexpr auto hiddenDesktopRecheck = std::chrono::seconds(60);
    static constexpr auto screenChangeRecheck = std::chrono::seconds(2);
    static constexpr auto minimumRestartSpacing = std::chrono::seconds(30);
    static constexpr auto reconnectAllowance = std::chrono::seconds(20);

    // What the recovery works with; every empty field takes the process's own.
    struct Environment {
        Clock* clock = nullptr;                                       // continuousClock()
        std::shared_ptr<platform::system::SystemEvents> systemEvents; // SystemEvents::shared()
        // The UUIDs of the screens in canonical text form, in the platform's order.
        std::function<std::vector<std::string>()> screenUUIDs;
        std::function<std::optional<platform::system::SessionDictionary>()> sessionDictionary;
        std::function<bool()> isMainDisplayAsleep; // the screens' sleep state
        // The application-group suite ("wallpaperAgentRestartedAt", the restart budget and the
        // crashed login).
        std::optional<platform::foundation::UserDefaults> appGroup;
        std::function<platform::core::Task<void>(std::optional<std::string> extensionExecutable)>
            restartAgent;
        // Whether some running application has this bundle identifier.
        std::function<bool(const std::string& identifier)> isApplicationRunning;
        // Starts the application's executable with the arguments; throws when it cannot.
        std::function<void(const std::filesystem::path& application,
                           const std::vector<std::string>& arguments)>
            openApplication;
        std::optional<std::filesystem::path> storeURL; // the system wallpaper store's index
    };

    // The recovery for the main application at `appURL` and its extension bundle at
    // `extensionURL`, observing the screen unlocking, the screens waking and the session becoming
    // active. Main thread.
    static std::shared_ptr<ExtensionCrashRecovery> make(std::filesystem::path appURL,
                                                        std::filesystem::path extensionURL);
    static std::shared_ptr<ExtensionCrashRecovery>
    make(std::filesystem::path appURL, std::filesystem::path extensionURL, Environment environment);
    ~ExtensionCrashRecovery();
    ExtensionCrashRecovery(const ExtensionCrashRecovery&) = delete;
    ExtensionCrashRecovery& operator=(const ExtensionCrashRecovery&) = delete;

    // Set by the owner: whether the renderer has an open session, and what to do when an episode
    // ends (the renderer's idle check).
    std::function<bool()> hasClients;
    std::function<void()> onSettled;

    bool isPending() const { return isPending_; }
    // Starts or continues an episode: a check after `delay`, replacing any that waits.
    void schedule(Duration delay);
    // Ends an episode at once (a session opened), without onSettled.
    void cancel();

    const std::string& provider() const { return provider_; }
    const std::optional<std::string>& extensionExecutable() const { return extensionExecutable_; }
    const std::filesystem::path& storeURL() const { return storeURL_; }
    std::optional<Clock::TimePoint> verifyDeadline() const { return verifyDeadline_; }
    bool desktopWasHidden() const { return desktopWasHidden_; }

    // The main application's recovery start: its bundle's main executable, started without a
    // shell, detached, in a session of its own. Throws std::runtime_error when the bundle names no
    // runnable executable or it cannot start.
    static void startApplication(const std::filesystem::path& application,
                                 const std::vector<std::string>& arguments);

private:
    ExtensionCrashRecovery(std::filesystem::path appURL, std::filesystem::path extensionURL,
                           Environment environment);
    void observe();

    platform::core::Task<void> check();
    void giveUp(const std::string& reason);
    void scheduleAt(Clock::TimePoint deadline);
    void screensChanged();
    void settle();
    bool isSelectedOnAnyScreen(const platform::foundation::PropertyList::Dictionary& store) const;
    bool isDesktopVisible() const;

    Clock& clock() const;
    platform::foundation::UserDefaults appGroup() const;
    double wallSeconds() const;

    std::filesystem::path appURL_;
    std::string provider_;
    std::optional<std::string> extensionExecutable_;
    std::filesystem::path storeURL_;
    Environment environment_;

    std::optional<platform::core::TaskHandle<void>> task_;
    std::uint64_t scheduled_ = 0; // counts schedule() calls, so a check can tell it was replaced
    std::vector<platform::reactive::AnyCancellable> observers_;
    std::optional<Clock::TimePoint> verifyDeadline_;
    bool desktopWasHidden_ = false;
    bool isPending_ = false;
};

} // namespace marivolt::wallpaper
