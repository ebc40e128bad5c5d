/*
 * Finds out which system root another process uses by reading its environment block from /proc and
 * applying a fixed order of fallbacks, then compares that root with this process's own. The block
 * holds the environment the process was started with, so a root it came by later does not show
 * there. That is why the environment built here for child programs names the root explicitly.
 */
#include "Platform/host/SystemProcesses.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"

#include <pwd.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace platform::host {

namespace fs = std::filesystem;

namespace {

// The value of `name` in an environment block (NUL-separated "NAME=value" entries), when it is
// an absolute path.
std::optional<fs::path> absoluteEntry(std::string_view block, std::string_view name) {
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t end = block.find('\0', at);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        const std::string_view entry = block.substr(at, end - at);
        // Requiring "=" right after the name keeps "HOME" from matching "HOMEPAGE=/x". The size
        // test comes first so that the index is within the entry.
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
            const std::string_view value = entry.substr(name.size() + 1);
            if (!value.empty() && value.front() == '/') {
                return fs::path(std::string(value));
            }
            // The first entry of that name decides. A relative or empty value counts as unset, and
            // the caller moves on to its next fallback.
            return std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Resolves symbolic links in the part of the path that exists, so two spellings of one folder
// compare equal. If that fails, the textual normal form is used.
fs::path comparable(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

} // namespace

std::optional<fs::path> systemRootOfProcess(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const fs::path folder = fs::path("/proc") / std::to_string(pid);
    std::ifstream in(folder / "environ", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    if (auto root = absoluteEntry(block, "MARIVOLT_SYSTEM_ROOT")) {
        return root;
    }
    std::optional<fs::path> data = absoluteEntry(block, "XDG_DATA_HOME");
    if (!data) {
        std::optional<fs::path> home = absoluteEntry(block, "HOME");
        if (!home) {
            struct stat status {};
            // The owner of the /proc folder tells which user the process runs as, and so whose
            // home folder applies.
            if (::stat(folder.c_str(), &status) != 0) {
                return std::nullopt;
            }
            const passwd* user = ::getpwuid(status.st_uid);
            if (!user || !user->pw_dir || user->pw_dir[0] != '/') {
                return fs::path("/") / ".local" / "share" / "Marivolt" / "SystemRoot";
            }
            home = fs::path(user->pw_dir);
        }
        data = *home / ".local" / "share";
    }
    // With just HOME=/home/a set, this gives "/home/a/.local/share/Marivolt/SystemRoot".
    return *data / "Marivolt" / "SystemRoot";
}

bool runsInThisSystem(pid_t pid) {
    const auto root = systemRootOfProcess(pid);
    // A process whose root cannot be determined is treated as belonging elsewhere.
    if (!root) {
        return false;
    }
    return comparable(*root) == comparable(foundation::Paths::systemRoot());
}

std::map<std::string, std::string> systemProgramEnvironment() {
    auto environment = foundation::Process::currentEnvironment();
    // Replaces any value already in the copied environment; this process's own environment is not
    // changed.
    environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
    return environment;
}

} // namespace platform::host
