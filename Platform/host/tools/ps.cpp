// The process listing tool of the simulated system, for the one form the system's code uses:
//   ps -axo pid=,comm=
// prints every process of this simulated system (those under the system root it runs under,
// see SystemProcesses.hpp) that this user may inspect as "<pid> <executable path>", one a line,
// as the other system's tool prints its commands. Other arguments are refused with status 64.
#include "Platform/host/SystemProcesses.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "-axo") != 0 || std::strcmp(argv[2], "pid=,comm=") != 0) {
        std::fprintf(stderr, "usage: ps -axo pid=,comm=\n");
        return 64;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (!platform::host::runsInThisSystem(static_cast<pid_t>(std::stol(name)))) {
            continue;
        }
        std::error_code unreadable;
        const auto executable = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable) {
            std::printf("%5s %s\n", name.c_str(), executable.c_str());
        }
    }
    return 0;
}
