/*
 * Ends the wallpaper agent and the extensions around it, then waits for a new agent. Process
 * lookups run pgrep or ps through the environment's runTool and parse the text into pid sets;
 * restart compares such sets over time to tell old processes from new ones and sends its signals
 * through the process table. A tool that cannot start gives empty text, which reads the same as no
 * process found. What was signalled, refused and observed gathers in one Outcome, which is logged
 * before it is returned.
 */
#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"

#include "MarivoltKit/Extension/WallpaperExtensionRegistration.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/host/SystemProcesses.hpp"

#include <signal.h>

#include <charconv>
#include <cstdlib>

namespace marivolt {

using platform::core::Task;
namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Empty lines are skipped and a last line without a newline still counts: "12\n\n34" calls body
// with 12 and then 34.
template <class F> void forEachLine(std::string_view output, F body) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        if (end > start) {
            body(output.substr(start, end - start));
        }
        start = end + 1;
    }
}

std::optional<pid_t> parsePid(std::string_view text, bool allowSign) {
    // from_chars takes a minus but no plus, so a plus is stripped by hand; a second sign after it
    // is refused, or "+-5" would read as -5.
    if (allowSign && text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    if (!allowSign && text.starts_with('-')) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be the number: "12a" stops early and is refused, as is a value that
    // does not fit 32 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

fs::path setting(const char* variable, const char* otherSystemPath) {
    // Only an absolute path overrides the default; an unset, empty or relative value is passed
    // over.
    if (const char* value = std::getenv(variable); value && value[0] == '/') {
        return value;
    }
    return platform::foundation::Paths::systemPath(otherSystemPath);
}

// One pidfd-checked signal, recorded in the outcome.
void signal(WallpaperAgentProcess::Outcome& outcome, const WallpaperAgentProcess::Environment& environment,
            pid_t pid, const fs::path& executable, int number) {
    if (environment.processes->signalIfExecutable(pid, executable, number)) {
        outcome.signalled.emplace_back(pid, number);
    } else {
        outcome.refused.emplace_back(pid, number);
    }
}

// One shared pid is enough, so a wait built on this ends only when the last of them is gone.
bool intersects(const std::set<pid_t>& a, const std::set<pid_t>& b) {
    for (pid_t pid : a) {
        if (b.count(pid) != 0) {
            return true;
        }
    }
    return false;
}

// A pause on the continuous clock; a cancelled sleep is ignored and still counts as a poll.
Task<void> pause(platform::core::Clock& clock, std::chrono::milliseconds duration) {
    try {
        co_await platform::core::sleepFor(duration, clock);
    } catch (const platform::core::CancellationError&) {
    }
}

} // namespace

WallpaperAgentProcess::Environment WallpaperAgentProcess::Environment::system() {
    Environment environment;
    environment.runTool = [](fs::path tool, std::vector<std::string> arguments) {
        return WallpaperAgentProcess::run(std::move(tool), std::move(arguments));
    };
    environment.processes = platform::ipc::ProcessTable::system();
    environment.clock = &platform::core::defaultClock();
    environment.pgrep = setting("MARIVOLT_PGREP", "/usr/bin/pgrep");
    environment.ps = setting("MARIVOLT_PS", "/bin/ps");
    environment.aerialsExtensionExecutable = platform::foundation::Paths::systemPath(
        "/System/Library/ExtensionKit/Extensions/WallpaperAerialsExtension.appex/Contents/MacOS/"
        "WallpaperAerialsExtension");
    environment.agentExecutable = platform::foundation::Paths::systemPath(
        "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent");
    return environment;
}

std::string WallpaperAgentProcess::Outcome::description() const {
    std::string text = agentWasRunning
                           ? (agentCameBack ? "WallpaperAgent restarted" : "WallpaperAgent did not come back")
                           : "WallpaperAgent was not running";
    // These count signals, not processes: one that gets SIGTERM and later SIGKILL counts twice.
    text += "; signalled " + std::to_string(signalled.size()) + ", refused " + std::to_string(refused.size());
    return text;
}

std::set<pid_t> WallpaperAgentProcess::parseNameLookup(std::string_view output) {
    std::set<pid_t> result;
    forEachLine(output, [&](std::string_view line) {
        if (auto pid = parsePid(trim(line), true)) {
            result.insert(*pid);
        }
    });
    return result;
}

std::set<pid_t>
WallpaperAgentProcess::parseCommandListing(std::string_view output,
                                           const std::function<bool(std::string_view)>& keep) {
    std::set<pid_t> result;
    forEachLine(output, [&](std::string_view line) {
        // Trimmed first because ps pads its pid column. "  412 /opt/a b" then splits at its first
        // space into pid 412 and the command "/opt/a b", whose own space survives.
        line = trim(line);
        const auto space = line.find(' ');
        if (space == std::string_view::npos) {
            return;
        }
        auto pid = parsePid(line.substr(0, space), false);
        if (pid && keep(trim(line.substr(space)))) {
            result.insert(*pid);
        }
    });
    return result;
}

Task<std::string> WallpaperAgentProcess::run(fs::path tool, std::vector<std::string> arguments) {
    // The body holds its own copies, as it runs on a pool thread, where blocking on the child does
    // not hold up the caller.
    auto body = [tool, arguments]() -> std::string {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = tool;
        configuration.arguments = arguments;
        // The simulated system's tools list that system's processes alone.
        configuration.environment = platform::host::systemProgramEnvironment();
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        configuration.standardError = platform::foundation::ProcessStream::null();
        try {
            auto process = platform::foundation::Process::start(configuration);
            // Output is read before waiting, since a child blocked on a full pipe would never
            // exit. The exit status goes unused, so pgrep's status 1 for no match is simply empty
            // output.
            std::string output = process.communicate().first;
            process.wait();
            return isValidUtf8(output) ? output : std::string();
        } catch (const platform::foundation::ProcessError&) {
            return {};
        }
    };
    co_return co_await platform::core::runOn(platform::core::ThreadPool::shared(), body);
}

// Parameters are taken by value so that they live in the coroutine's frame across the suspension.
Task<std::set<pid_t>> WallpaperAgentProcess::processIdentifiersNamed(std::string name,
                                                                     Environment environment) {
    // -x asks for the whole name, so a longer name that merely contains it does not match.
    std::vector<std::string> arguments{"-x", name};
    std::string output = co_await environment.runTool(environment.pgrep, std::move(arguments));
    co_return parseNameLookup(output);
}

Task<std::set<pid_t>> WallpaperAgentProcess::processIdentifiersCommand(std::string command,
                                                                       Environment environment) {
    // The equals signs leave both column titles empty, which keeps a header line out of the
    // output.
    std::vector<std::string> arguments{"-axo", "pid=,comm="};
    std::string output = co_await environment.runTool(environment.ps, std::move(arguments));
    co_return parseCommandListing(output, [&](std::string_view found) { return found == command; });
}

Task<std::set<pid_t>> WallpaperAgentProcess::processIdentifiersExecutable(std::string executable,
                                                                          Environment environment) {
    std::vector<std::string> arguments{"-axo", "pid=,comm="};
    std::string output = co_await environment.runTool(environment.ps, std::move(arguments));
    // The slash makes the match start at a whole path component: "Foo" accepts "/x/Foo" but not
    // "/x/MyFoo".
    const std::string suffix = "/" + executable;
    co_return parseCommandListing(
        output, [&](std::string_view found) { return found == executable || found.ends_with(suffix); });
}

Task<WallpaperAgentProcess::Outcome>
WallpaperAgentProcess::restart(std::optional<std::string> extensionExecutablePath, Environment environment) {
    Outcome outcome;
    platform::core::Clock& clock = *environment.clock;
    // Taken before any signal goes out, so that the SIGKILL step further down can tell survivors
    // from instances started since.
    std::set<pid_t> extensionBefore;
    if (extensionExecutablePath) {
        extensionBefore = co_await processIdentifiersCommand(*extensionExecutablePath, environment);
    }
    const std::set<pid_t> agentBefore = co_await processIdentifiersNamed(agentName, environment);
    outcome.agentWasRunning = !agentBefore.empty();

    for (const char* name : {aerialsExtensionName, agentName}) {
        const bool isAgent = std::string_view(name) == agentName;
        const std::set<pid_t> pids = co_await processIdentifiersNamed(name, environment);
        if (pids.empty()) {
            continue;
        }
        // Reached only when this round found an agent, because an empty lookup skips the round;
        // the extension gets its SIGTERM nowhere else.
        if (isAgent && extensionExecutablePath) {
            for (pid_t pid : extensionBefore) {
                signal(outcome, environment, pid, *extensionExecutablePath, SIGTERM);
            }
        }
        // In place of ending every process of that name: the ones just found, each only while it
        // still runs the system's own executable of that name.
        const fs::path& executable =
            isAgent ? environment.agentExecutable : environment.aerialsExtensionExecutable;
        for (pid_t pid : pids) {
            signal(outcome, environment, pid, executable, SIGTERM);
        }
        // Up to 50 polls 100 ms apart, about 5 s plus the lookups. Running out is no error: the
        // restart goes on. Only the pids found in this round count, so a successor already started
        // does not prolong the wait.
        for (int poll = 0; poll < exitPolls; ++poll) {
            const std::set<pid_t> found = co_await processIdentifiersNamed(name, environment);
            if (!intersects(pids, found)) {
                break;
            }
            co_await pause(clock, pollInterval);
        }
    }

    // Catches aerials processes that outlasted the loop or appeared while the agent was being
    // ended; there is no wait for these to exit.
    const std::set<pid_t> aerialsLeft = co_await processIdentifiersNamed(aerialsExtensionName, environment);
    for (pid_t pid : aerialsLeft) {
        signal(outcome, environment, pid, environment.aerialsExtensionExecutable, SIGTERM);
    }

    if (extensionExecutablePath) {
        const std::set<pid_t> now = co_await processIdentifiersCommand(*extensionExecutablePath, environment);
        for (pid_t pid : now) {
            // A pid missing from the first lookup was started during the restart and is spared.
            if (extensionBefore.count(pid) != 0) {
                signal(outcome, environment, pid, *extensionExecutablePath, SIGKILL);
            }
        }
    }

    // With no agent beforehand there is no return to wait for, so the settling pause is skipped as
    // well.
    if (agentBefore.empty()) {
        pelwarn::AppLogger::info("Wallpaper process restart: " + outcome.description());
        co_return outcome;
    }
    for (int poll = 0; poll < returnPolls; ++poll) {
        const std::set<pid_t> found = co_await processIdentifiersNamed(agentName, environment);
        bool fresh = false;
        for (pid_t pid : found) {
            // Only an unfamiliar pid counts: after {412}, finding {412} keeps polling and {412,
            // 530} ends the wait, which is limited to 80 polls, about 8 s plus the lookups.
            fresh = fresh || agentBefore.count(pid) == 0;
        }
        if (fresh) {
            outcome.agentCameBack = true;
            break;
        }
        co_await pause(clock, pollInterval);
    }
    // This pause follows a wait that ran out as well as one that succeeded.
    co_await pause(clock, settlingTime);
    pelwarn::AppLogger::info("Wallpaper process restart: " + outcome.description());
    co_return outcome;
}

} // namespace marivolt
