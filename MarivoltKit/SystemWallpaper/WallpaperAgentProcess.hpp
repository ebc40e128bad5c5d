#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/ipc/ProcessTable.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

/// Refreshes the system's wallpaper service: ends the aerials extension, the wallpaper agent and
/// our extension's processes, then waits until the system has started its agent again.
///
/// Processes are found with the system's lookup tools (pgrep, ps); they are ended only through
/// pidfds of processes that still run the executable expected of them (the system process's own
/// file, or our extension's), never by name and never by a pid that may have been reused.
/// Nothing here throws: the restart returns an outcome that callers may ignore, and logs it.
class WallpaperAgentProcess {
public:
    WallpaperAgentProcess() = delete;

    static constexpr const char* aerialsExtensionName = "WallpaperAerialsExtension";
    static constexpr const char* agentName = "WallpaperAgent";
    static constexpr int exitPolls = 50;
    static constexpr int returnPolls = 80;
    static constexpr std::chrono::milliseconds pollInterval{100};
    static constexpr std::chrono::milliseconds settlingTime{1500};

    /// What the restart works with. `system()` is the machine's (tool paths and the system
    /// processes' executables under the simulated system root); tests put fakes in.
    struct Environment {
        /// Runs a tool and gives its standard output (empty when it cannot start).
        std::function<platform::core::Task<std::string>(std::filesystem::path, std::vector<std::string>)>
            runTool;
        std::shared_ptr<platform::ipc::ProcessTable> processes;
        platform::core::Clock* clock = nullptr; // the continuous clock
        std::filesystem::path pgrep;
        std::filesystem::path ps;
        std::filesystem::path aerialsExtensionExecutable;
        std::filesystem::path agentExecutable;

        static Environment system();
    };

    struct Outcome {
        bool agentWasRunning = false;
        bool agentCameBack = false;
        /// Signals delivered (pid, signal) and refused (the process was gone or ran another file).
        std::vector<std::pair<pid_t, int>> signalled;
        std::vector<std::pair<pid_t, int>> refused;
        std::string description() const;
    };

    static platform::core::Task<Outcome> restart(std::optional<std::string> extensionExecutablePath,
                                                 Environment environment = Environment::system());

    static platform::core::Task<std::set<pid_t>> processIdentifiersNamed(std::string name,
                                                                         Environment environment);
    static platform::core::Task<std::set<pid_t>> processIdentifiersCommand(std::string command,
                                                                           Environment environment);
    static platform::core::Task<std::set<pid_t>> processIdentifiersExecutable(std::string executable,
                                                                              Environment environment);

    /// Runs `tool` with its output in a pipe and its errors discarded; the output as UTF-8 text,
    /// empty when it cannot start or is not UTF-8. Runs on the thread pool.
    static platform::core::Task<std::string> run(std::filesystem::path tool,
                                                 std::vector<std::string> arguments);

    /// The lines of a name lookup: one decimal pid each.
    static std::set<pid_t> parseNameLookup(std::string_view output);
    /// The "pid command" lines of a command listing whose command satisfies `keep`.
    static std::set<pid_t> parseCommandListing(std::string_view output,
                                               const std::function<bool(std::string_view)>& keep);
};

} // namespace marivolt
