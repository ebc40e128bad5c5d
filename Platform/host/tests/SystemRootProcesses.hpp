#pragma once

// The processes of one simulated system (those started with its MARIVOLT_SYSTEM_ROOT), for the
// tests that start its services, applications and agents: a test ends every one of them before
// its system root is removed, also when it failed halfway, and also those started detached in a
// session of their own (the settings application, services of a killed manager).

#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace platform::host::testing {

/// This user's processes (other than this one) whose MARIVOLT_SYSTEM_ROOT is `root`.
inline std::vector<pid_t> processesOfSystemRoot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<pid_t> found;
    std::error_code error;
    const std::string wanted = "MARIVOLT_SYSTEM_ROOT=" + root.string();
    const std::string canonical = "MARIVOLT_SYSTEM_ROOT=" + fs::weakly_canonical(root, error).string();
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        struct stat info {};
        if (pid == ::getpid() || ::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::getuid())
            continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        const std::string environ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue; // ended, waiting to be reaped by its parent
        for (std::size_t at = 0; at < environ.size();) {
            const auto end = environ.find('\0', at);
            const std::string_view variable(environ.data() + at,
                                            (end == std::string::npos ? environ.size() : end) - at);
            if (variable == wanted || variable == canonical) {
                found.push_back(pid);
                break;
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    return found;
}

/// Ends the processes of `root`: SIGTERM, then SIGKILL for those still running after `grace`.
/// Returns how many there were.
inline std::size_t endProcessesOfSystemRoot(const std::filesystem::path& root,
                                            std::chrono::milliseconds grace = std::chrono::seconds(3)) {
    const auto pids = processesOfSystemRoot(root);
    for (pid_t pid : pids)
        ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!pids.empty() && !processesOfSystemRoot(root).empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : processesOfSystemRoot(root))
        ::kill(pid, SIGKILL);
    // SIGKILL is delivered at once, but the kernel takes its moment to end the process.
    for (int i = 0; i < 100 && !processesOfSystemRoot(root).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pids.size();
}

/// Ends the processes of a system root when it goes: declare it after the root's folder, so the
/// processes end before the folder is removed.
class SystemRootProcessesGuard {
public:
    explicit SystemRootProcessesGuard(std::filesystem::path root) : root_(std::move(root)) {}
    ~SystemRootProcessesGuard() { endProcessesOfSystemRoot(root_); }
    SystemRootProcessesGuard(const SystemRootProcessesGuard&) = delete;
    SystemRootProcessesGuard& operator=(const SystemRootProcessesGuard&) = delete;

private:
    std::filesystem::path root_;
};

} // namespace platform::host::testing
