// Restarting the system's aerial services after staging or a selection write, and waiting until
// they are gone and back. Processes are found with the name lookup tool and ended only through a
// pidfd of a process of this user that runs the system's own program of that name, never by name.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <stdexcept>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Task;

namespace {

bool fromOS27() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 27;
}

platform::foundation::Date wallDate(const platform::core::Clock& clock) {
    const auto since = clock.wallNow().time_since_epoch();
    return platform::foundation::Date::fromUnixTime(std::chrono::duration<double>(since).count());
}

AerialError failure(const std::string& text) {
    return AerialError::invalidManifest(KitResources::localized(text));
}

// The lookup's output: pieces between white space that are 32-bit decimal integers.
std::set<pid_t> parseProcessIdentifiers(std::string_view output) {
    std::set<pid_t> identifiers;
    std::size_t at = 0;
    while (at < output.size()) {
        const auto start = output.find_first_not_of(" \t\r\n\v\f", at);
        if (start == std::string_view::npos) {
            break;
        }
        auto end = output.find_first_of(" \t\r\n\v\f", start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        std::int32_t value = 0;
        const char* first = output.data() + start;
        const char* last = output.data() + end;
        auto [stop, error] = std::from_chars(first, last, value);
        if (error == std::errc() && stop == last) {
            identifiers.insert(static_cast<pid_t>(value));
        }
        at = end;
    }
    return identifiers;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code code;
    return fs::weakly_canonical(a, code) == fs::weakly_canonical(b, code);
}

} // namespace

Task<void> AerialManager::refreshServicesForStagedAssets() {
    diagnosticStep = Step::serviceRefresh;
    aerial_log::info("Starting service refresh for staged assets in " + std::string(toString(mode_)) +
                     " mode");
    co_await platform::core::checkCancellation();
    operationRestartedServices = true;
    std::exception_ptr error;
    try {
        co_await runServiceRefresh();
    } catch (...) {
        error = std::current_exception();
    }
    // Store changes the restart causes count as a recent write of ours, on every way out.
    lastWallpaperWriteDate = wallDate(clock());
    if (error) {
        std::rethrow_exception(error);
    }
    aerial_log::info("Refreshed and observed services reload for staged assets in " +
                     std::string(toString(mode_)) + " mode");
}

Task<void> AerialManager::refreshLegacyStagedAssets() {
    // The service rebuilds its database of assets at start only when it finds none.
    std::error_code code;
    fs::remove(legacyServiceDirectory() / "Aerial.sqlite", code);
    if (code && code != std::errc::no_such_file_or_directory) {
        aerial_log::warning("Could not remove Aerial.sqlite: " + code.message());
    }
    co_await refreshServicesForStagedAssets();
}

Task<void> AerialManager::runServiceRefresh() {
    if (mode_ == AerialSystemMode::legacy) {
        auto client = environment_.daemonClient();
        if (!client) {
            aerial_log::warning("DaemonClient not available for killing idleassetsd");
            throw AerialError::daemonUnavailable();
        }
        if (!(co_await client->killIdleassetsd())) {
            aerial_log::warning("Failed to kill idleassetsd via daemon");
            throw AerialError::daemonUnavailable();
        }
        aerial_log::info("Successfully killed idleassetsd via daemon");
        for (int i = 0; i < legacySettlePauses; ++i) {
            co_await platform::core::checkCancellation();
            co_await platform::core::sleepFor(pauseStep, clock());
        }
        killProcess(agentProcessName);
        co_return;
    }
    for (int i = 0; i < modernSettlePauses; ++i) {
        co_await platform::core::checkCancellation();
        co_await platform::core::sleepFor(pauseStep, clock());
    }
    std::error_code code;
    const bool fullRestart = fromOS27();
    if (fullRestart || fs::exists(serviceRefreshMarkerPath(), code)) {
        // A task of its own, not a child: cancelling the refresh must not cut the restart short
        // halfway, between stopping a service and seeing it back.
        const bool includingExtension = fullRestart;
        auto restart = [this, includingExtension]() -> Task<void> {
            co_await restartWallpaperServices(includingExtension);
        };
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), restart);
        co_await handle.value();
        co_return;
    }
    killProcess(agentProcessName);
}

Task<void> AerialManager::restartWallpaperServices(bool includingAerialsExtension) {
    std::set<pid_t> extension =
        includingAerialsExtension ? systemProcessIdentifiers(aerialsExtensionProcessName) : std::set<pid_t>{};
    const std::set<pid_t> agent = systemProcessIdentifiers(agentProcessName);
    const bool extensionWasRunning = !extension.empty();
    if (includingAerialsExtension) {
        killProcess(aerialsExtensionProcessName);
        co_await waitForProcessExit(aerialsExtensionProcessName, extension, exitTimeout);
    }
    killProcess(agentProcessName);
    co_await waitForProcessExit(agentProcessName, agent, exitTimeout);
    if (includingAerialsExtension) {
        // The extension may have come back while the agent restarted; that one belongs to the old
        // agent and is stopped again, and is not taken for the relaunch.
        const std::set<pid_t> returned = systemProcessIdentifiers(aerialsExtensionProcessName);
        if (!returned.empty()) {
            extension.insert(returned.begin(), returned.end());
            killProcess(aerialsExtensionProcessName);
            co_await waitForProcessExit(aerialsExtensionProcessName, returned, exitTimeout);
        }
    }
    if (!agent.empty()) {
        co_await waitForProcessRelaunch(agentProcessName, agent, relaunchTimeout);
    }
    if (includingAerialsExtension && extensionWasRunning && !agent.empty()) {
        co_await waitForProcessRelaunch(aerialsExtensionProcessName, extension, relaunchTimeout);
    }
}

const fs::path* AerialManager::expectedExecutable(const std::string& name) const {
    if (name == agentProcessName) {
        return &environment_.agentExecutable;
    }
    if (name == aerialsExtensionProcessName) {
        return &environment_.aerialsExtensionExecutable;
    }
    return nullptr;
}

void AerialManager::killProcess(const std::string& name) {
    const ToolResult lookup = environment_.runTool(environment_.pgrep, {"-x", name});
    if (!lookup.started) {
        if (fromOS27()) {
            throw std::runtime_error("Could not list processes named " + name + ": " + lookup.error);
        }
        aerial_log::warning("Could not list processes named " + name + ": " + lookup.error);
        return;
    }
    std::set<pid_t> candidates =
        lookup.status == 0 ? parseProcessIdentifiers(lookup.output) : std::set<pid_t>{};
    const fs::path* executable = expectedExecutable(name);
    int ended = 0;
    int failed = 0;
    for (pid_t pid : candidates) {
        auto info = environment_.processes->lookup(pid);
        if (!info || info->uid != ::geteuid() || !executable) {
            continue; // gone, another user's, or a program we do not stop
        }
        if (environment_.processes->signalIfExecutable(pid, *executable, SIGTERM)) {
            ++ended;
        } else if (auto still = environment_.processes->lookup(pid);
                   still && sameFile(still->executable, *executable)) {
            ++failed; // still there, running the system's program: the signal itself failed
        }
    }
    if (failed > 0) {
        const std::string text = "Could not terminate " + name + " (status 2)";
        if (fromOS27()) {
            throw failure(text);
        }
        aerial_log::warning(text + "; preserving pre-macOS 27 behavior");
        return;
    }
    aerial_log::info("Terminated or confirmed absent: " + name + " (status: " + (ended > 0 ? "0" : "1") +
                     ")");
}

std::set<pid_t> AerialManager::processIdentifiers(const std::string& name) {
    const ToolResult lookup = environment_.runTool(environment_.pgrep, {"-x", name});
    if (!lookup.started) {
        aerial_log::warning("Could not inspect process " + name + ": " + lookup.error);
        return {};
    }
    if (lookup.status != 0) {
        return {};
    }
    return parseProcessIdentifiers(lookup.output);
}

std::set<pid_t> AerialManager::systemProcessIdentifiers(const std::string& name) {
    const fs::path* executable = expectedExecutable(name);
    std::set<pid_t> own;
    for (pid_t pid : processIdentifiers(name)) {
        auto info = environment_.processes->lookup(pid);
        if (executable && info && info->uid == ::geteuid() && sameFile(info->executable, *executable)) {
            own.insert(pid);
        }
    }
    return own;
}

Task<void> AerialManager::waitForProcessExit(std::string name, std::set<pid_t> previousIdentifiers,
                                             platform::core::Clock::Duration timeout) {
    if (previousIdentifiers.empty()) {
        co_return;
    }
    const auto deadline = clock().now() + timeout;
    for (;;) {
        if (clock().now() >= deadline) {
            throw failure(name + " did not exit during the wallpaper service refresh");
        }
        co_await platform::core::checkCancellation();
        const std::set<pid_t> running = systemProcessIdentifiers(name);
        bool anyLeft = false;
        for (pid_t pid : previousIdentifiers) {
            anyLeft = anyLeft || running.count(pid) != 0;
        }
        if (!anyLeft) {
            co_return;
        }
        co_await platform::core::sleepFor(exitPollInterval, clock());
    }
}

Task<pid_t> AerialManager::waitForProcessRelaunch(std::string name, std::set<pid_t> excluding,
                                                  platform::core::Clock::Duration timeout) {
    const auto deadline = clock().now() + timeout;
    for (;;) {
        if (clock().now() >= deadline) {
            throw failure(name + " did not relaunch after the wallpaper service refresh");
        }
        co_await platform::core::checkCancellation();
        for (pid_t pid : systemProcessIdentifiers(name)) {
            if (excluding.count(pid) == 0) {
                co_return pid;
            }
        }
        co_await platform::core::sleepFor(relaunchPollInterval, clock());
    }
}

} // namespace marivolt
