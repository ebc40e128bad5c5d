/*
 * Connects the agent's shared objects to the sources they read from: screens, login item,
 * snapshots, trackers and the status item. Most of the wiring is done with callbacks that look up
 * shared objects when they are called, so they report current state and not the state at launch.
 * The tracker steps are plain function objects, which separates the order they run in from what
 * they do.
 */
#include "MarivoltWallpaper/Agent/AgentServices.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlayerManager/Screens/SystemScreens.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "MarivoltWallpaper/Agent/AgentLoginItem.hpp"
#include "MarivoltWallpaper/Agent/AgentProcess.hpp"
#include "MarivoltWallpaper/Agent/AgentSeams.hpp"
#include "MarivoltWallpaper/Agent/RendererService.hpp"
#include "MarivoltWallpaper/Agent/StatusItem.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "MarivoltWallpaper/MenuBar/RecentWallpapers.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Snapshots/SnapshotManager.hpp"
#include "MarivoltWallpaper/Trackers/DailyHeartbeat.hpp"
#include "MarivoltWallpaper/Trackers/PerformanceMonitor.hpp"
#include "MarivoltWallpaper/Trackers/WallpaperKeepTracker.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"

namespace marivolt::wallpaper {

std::vector<ScreenRef> agentScreens() {
    return windowSystemScreens();
}

namespace {

class AgentLoginItemSwitch final : public LoginItemSwitch {
public:
    AgentLoginItemSwitch()
        : item_(pelwarn::Bundle::main().bundlePath(),
                pelwarn::Bundle::main().bundleIdentifier().value_or("")) {}
    // Only an enabled registration counts as on; one still waiting for approval reads as off.
    bool isEnabled() const override { return item_.status() == platform::services::ServiceStatus::enabled; }
    void registerService() override { item_.registerService(); }
    void unregister() override { item_.unregister(); }

private:
    AgentLoginItem item_;
};

} // namespace

void installSystemScreens() {
    installWindowSystemScreens();
}

AgentTrackerSteps AgentTrackerSteps::system(std::shared_ptr<PlayerManager> playerManager) {
    AgentTrackerSteps steps;
    steps.startHeartbeat = [] {
        auto& heartbeat = DailyHeartbeat::shared();
        // The heartbeat gets a callback and not a reading, so the power source and low power mode
        // are those of the moment it asks. The callback is set before start() so that it is in
        // place for the first beat.
        heartbeat.setPowerState([] {
            auto state = PowerPlaybackMonitor::shared().state.get();
            return DailyHeartbeat::PowerState{std::string(toString(state.source)), state.lowPowerMode};
        });
        heartbeat.start();
    };
    steps.startHealthDrain = [] { startExtensionHealthDrain(); };
    // The step holds a shared pointer, so the player manager lives at least as long as the step
    // does.
    steps.startKeepTracker = [playerManager] { WallpaperKeepTracker::shared()->start(playerManager); };
    return steps;
}

void startTrackersAndHealthDrain(const AgentTrackerSteps& steps) {
    // The array holds pointers to avoid copying the function objects, and its order is the start
    // order. An empty step is skipped, since calling an empty std::function would throw.
    for (const auto* step : {&steps.startHeartbeat, &steps.startHealthDrain, &steps.startKeepTracker})
        if (*step)
            (*step)();
}

std::shared_ptr<void> startSnapshots() {
    // With a factory installed, the default manager is neither created nor made the sink here, so
    // the two do not compete.
    if (AgentSeams::hasSnapshotManagerFactory())
        return AgentSeams::startSnapshotManager();
    SnapshotManager::installAsSink();
    return SnapshotManager::shared();
}

void startExtensionHealthDrain() {
    auto& drain = ExtensionHealthDrain::shared();
    // Guards the handler list as well as the start: a second call would otherwise append the same
    // handler again and report each failure group twice.
    if (drain.isStarted())
        return;
    // Agent mode only: each kind of failure is counted once a day in analytics.
    ExtensionHealthDrain::groupHandlers().push_back([](const std::vector<ExtensionHealthGroup>& groups) {
        ExtensionHealthDrain::shared().reportDailyFailures(groups);
    });
    drain.start();
}

std::shared_ptr<StatusItem> StatusItem::shared() {
    // Built on the first call and shared from then on. That call also creates
    // PlayerManager::shared() if it does not exist yet, so the screens must be installed before
    // it.
    static std::shared_ptr<StatusItem> item = [] {
        Environment environment;
        environment.playerManager = PlayerManager::shared();
        environment.isSharedPlayerManager = true;
        // Both performance callbacks share this one monitor: the reset clears the previous sample
        // that belongs to the same object the reading uses.
        auto monitor = std::make_shared<PerformanceMonitor>();
        environment.readPerformance = [monitor] {
            auto reading = monitor->sample();
            Performance performance{PerformanceMonitor::formatCPU(reading.cpuPercentage), std::nullopt};
            if (reading.memoryFootprintBytes) {
                // Capped at INT64_MAX so that the count stays non-negative when taken as a signed
                // 64-bit number: 2^63 becomes 2^63 - 1. Without a footprint reading, memory stays
                // unset and only the CPU text is given.
                auto bytes = std::min<std::uint64_t>(*reading.memoryFootprintBytes, INT64_MAX);
                performance.memory = monitor->memoryFormatter.string(bytes);
            }
            return performance;
        };
        environment.resetPerformance = [monitor] { monitor->previousSample.reset(); };
        environment.pauseReason = [] { return PowerPlaybackMonitor::shared().pauseReason(); };
        environment.loginItem = std::make_shared<AgentLoginItemSwitch>();
        environment.openURL = openURLWithDesktop;
        // Each call makes a panel model for the given display, while the player manager and the
        // recent wallpapers behind it are shared.
        environment.makePanelModel = [](const std::optional<platform::foundation::UUID>& display,
                                        std::function<void()> openApp) -> std::shared_ptr<MenuBarPanelModel> {
            auto& suite = platform::foundation::UserDefaults::appGroup();
            return MenuBarPanelModel::make(PlayerManager::shared(), RecentWallpapers::shared(),
                                           FavoriteWallpapers::make(suite), PlaybackStore(suite), display,
                                           std::move(openApp));
        };
        environment.recordRecentWallpapers = [](const std::vector<PlaylistItem>& shown) {
            RecentWallpapers::shared()->record(shown);
        };
        environment.showAlert = [](const std::string& message) {
            // Alerts on screen are kept here until answered.
            static std::vector<std::shared_ptr<platform::ui::Alert>> shown;
            auto alert = std::make_shared<platform::ui::Alert>();
            alert->messageText = message;
            shown.push_back(alert);
            // The answer callback captures a raw pointer because a shared one would make the alert
            // own itself through its own callback. The list above is the owner.
            auto* raw = alert.get();
            alert->show([raw](long) {
                // Removal is posted and not done directly, since erasing the entry may destroy the
                // alert while its callback is still running. The pointer is only compared, never
                // dereferenced.
                platform::core::MainExecutor::shared().post(
                    [raw] { std::erase_if(shown, [raw](const auto& kept) { return kept.get() == raw; }); });
            });
        };
        environment.trackQuit = [](const std::string& event, const std::string& source,
                                   const std::string& path) {
            pelwarn::Analytics::track(event, pelwarn::AnyDictionary{{"source", pelwarn::AnyValue(source)},
                                                                    {"path", pelwarn::AnyValue(path)}});
        };
        environment.isExtensionPathActive = [] {
            // Read on each call, so a change of the active path is seen without rebuilding the
            // status item.
            return SharedSettings::shared().activeWallpaperPath().get() == ActiveWallpaperPath::extension;
        };
        environment.terminate = [] { platform::ui::Application::shared().terminate(0); };
        return make(std::move(environment));
    }();
    return item;
}

} // namespace marivolt::wallpaper
