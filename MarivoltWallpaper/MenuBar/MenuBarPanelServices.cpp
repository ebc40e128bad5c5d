/*
 * Connects the panel to the system: it switches the login item, starts processes, shows alerts and
 * reads the reduce-motion setting. Callers see the login item through the LoginItemSwitch
 * interface alone. Processes and alerts outlive the call that creates them, so a waiting thread
 * and a static list keep them until they are finished.
 */
#include "MarivoltWallpaper/MenuBar/MenuBarPanelServices.hpp"

#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Appearance.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/ui/Alert.hpp"

#include <thread>

namespace marivolt::wallpaper {

namespace {

class HostLoginItem final : public LoginItemSwitch {
public:
    explicit HostLoginItem(const std::filesystem::path& host)
        : service_(platform::services::AppService::loginItem(MenuBarPanelModel::hostBundleIdentifier, host)) {
    }
    // The status is asked for anew on each call, so a change made outside the agent is seen.
    bool isEnabled() const override {
        return service_.status() == platform::services::ServiceStatus::enabled;
    }
    void registerService() override { service_.registerService(); }
    void unregister() override { service_.unregister(); }

private:
    platform::services::AppService service_;
};

} // namespace

std::shared_ptr<LoginItemSwitch> hostLoginItem(const std::filesystem::path& hostApplication) {
    return std::make_shared<HostLoginItem>(hostApplication);
}

// True means that the process started; its exit status is not reported.
bool launchDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return false;
    platform::foundation::Process::Configuration configuration;
    configuration.executable = arguments.front();
    configuration.arguments.assign(arguments.begin() + 1, arguments.end());
    configuration.standardOutput = platform::foundation::ProcessStream::null();
    configuration.standardError = platform::foundation::ProcessStream::null();
    try {
        auto process = platform::foundation::Process::start(configuration);
        // The thread owns the process and waits for it, so a finished child is collected without
        // blocking the caller.
        std::thread([process = std::move(process)]() mutable { process.wait(); }).detach();
        return true;
    } catch (const std::exception& error) {
        pelwarn::AppLogger::error("Could not start " + arguments.front() + ": " + error.what());
        return false;
    }
}

void showPanelAlert(const std::string& message) {
    // The list has no lock and is trimmed on the main executor, so alerts must be shown from there
    // as well.
    static std::vector<std::shared_ptr<platform::ui::Alert>> shown;
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->messageText = message;
    shown.push_back(alert);
    auto* raw = alert.get();
    alert->show([raw](long) {
        // Removal is posted because dropping the last reference here could destroy the alert while
        // its own callback is running.
        platform::core::MainExecutor::shared().post(
            [raw] { std::erase_if(shown, [raw](const auto& kept) { return kept.get() == raw; }); });
    });
}

bool systemReducesMotion() {
    return platform::declarative::SystemAppearance::current().reduceMotion;
}

} // namespace marivolt::wallpaper
