#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::host {

class HostInstallationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Puts the simulated system's programs where the system's code looks for them: the tool
/// stand-ins at their other-system paths under the system root (symbolic links to the built
/// tools, so a rebuild needs no new install) and the stand-in wallpaper agent at the path
/// WallpaperAgentHost runs (a copy: the restart of the agent checks each process's executable
/// against that path, and a process started through a link shows the link's target). It also
/// makes the folders of the job registry and the plug-in registry. Installing again changes only
/// what differs.
class HostInstallation {
public:
    /// One program of the tools folder and where it goes.
    struct Program {
        std::string name;            // file name in the tools folder
        std::string otherSystemPath; // absolute path of the other system
        bool copied = false;         // copied rather than linked
    };
    static const std::vector<Program>& programs();

    /// $MARIVOLT_HOST_TOOLS_DIR when it is an absolute path, else the build tree's tools folder.
    static std::filesystem::path toolsDirectory();

    /// Installs into Paths::systemRoot(); returns the paths it created or replaced (empty when
    /// everything was in place). Throws HostInstallationError, before changing anything, when a
    /// program is missing from `toolsDir` or the system root is this machine's own root.
    static std::vector<std::filesystem::path>
    install(const std::filesystem::path& toolsDir = toolsDirectory());

    /// Throws HostInstallationError when `systemRoot` is not absolute or resolves to "/".
    static void checkSystemRoot(const std::filesystem::path& systemRoot);
};

} // namespace platform::host
