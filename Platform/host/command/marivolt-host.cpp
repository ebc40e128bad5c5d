// marivolt-host: the host simulation's own command.
//   marivolt-host install [--tools <folder>]
// puts the simulated system's tools and its wallpaper agent under the system root
// ($MARIVOLT_SYSTEM_ROOT, see Paths), taking them from <folder>, else $MARIVOLT_HOST_TOOLS_DIR, else
// the build tree's host-tools folder. It prints each path it created or replaced. Errors exit 1,
// bad usage 64.
#include "Platform/foundation/Paths.hpp"
#include "Platform/host/HostInstallation.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using platform::host::HostInstallation;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::filesystem::path tools = HostInstallation::toolsDirectory();
    bool valid = !arguments.empty() && arguments[0] == "install";
    if (valid && arguments.size() == 3 && arguments[1] == "--tools" && !arguments[2].empty()) {
        tools = std::filesystem::absolute(arguments[2]);
    } else if (arguments.size() != 1) {
        valid = false;
    }
    if (!valid) {
        std::fprintf(stderr, "usage: marivolt-host install [--tools folder]\n");
        return 64;
    }
    try {
        for (const auto& path : HostInstallation::install(tools)) {
            std::printf("installed %s\n", path.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "marivolt-host: %s\n", error.what());
        return 1;
    }
    return 0;
}
