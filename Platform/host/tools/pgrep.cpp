// The process lookup tool of the simulated system, for the one form the system's code uses:
//   pgrep -x <name>
// prints the id of every process of this simulated system (those under the system root it runs
// under, see SystemProcesses.hpp) whose name is exactly <name>, one a line, and exits 0 when it
// found one, 1 when it found none, 2 on bad usage. A name is the process's command name (comm),
// which the kernel cuts to 15 characters; a longer name is matched against the base name of the
// process's executable instead (or, where the executable cannot be read, of its first argument),
// for a process whose command name is the name's first 15 characters. Only /proc is read; this
// process itself is never listed.
#include "Platform/host/SystemProcesses.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t commandNameLength = 15;

std::string readCommandName(const fs::path& folder) {
    std::ifstream in(folder / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The base name of the executable; of argv[0] when the executable link cannot be read (a
// process of another user).
std::string longName(const fs::path& folder) {
    std::error_code error;
    const fs::path executable = fs::read_symlink(folder / "exe", error);
    if (!error) {
        std::string name = executable.filename().string();
        // An executable replaced while it runs reads as "<path> (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (name.ends_with(deleted)) {
            name.resize(name.size() - deleted.size());
        }
        return name;
    }
    std::ifstream in(folder / "cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return fs::path(first).filename().string();
}

bool matches(const fs::path& folder, const std::string& name) {
    const std::string command = readCommandName(folder);
    if (name.size() <= commandNameLength) {
        return command == name;
    }
    return command == name.substr(0, commandNameLength) && longName(folder) == name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "-x") != 0 || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: pgrep -x name\n");
        return 2;
    }
    const std::string name = argv[2];
    const std::string self = std::to_string(::getpid());
    bool found = false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
            continue;
        }
        if (matches(entry.path(), name) && platform::host::runsInThisSystem(static_cast<pid_t>(std::stol(pid)))) {
            std::printf("%s\n", pid.c_str());
            found = true;
        }
    }
    if (error) {
        std::fprintf(stderr, "pgrep: cannot read /proc: %s\n", error.message().c_str());
        return 3;
    }
    return found ? 0 : 1;
}
