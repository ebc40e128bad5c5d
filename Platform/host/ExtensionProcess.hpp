#pragma once

// A wallpaper extension's process as the simulated wallpaper service starts it: the bundle's
// executable, run directly (no shell, no path search), with the service's end of a socket pair
// kept here and the other end as the child's descriptor 3 ("MARIVOLT_EXTENSION_HOST_FD=3"). The
// child gets PR_SET_PDEATHSIG (SIGKILL), so it never outlives the service, and every descriptor
// above 3 closed. Its pidfd is opened at once; checks, signals and the reaping go through it.
// It starts with SIGTERM blocked (and every signal's default action): an extension unblocks it
// once it can take the request to end as a stop, so a stop sent while it still starts waits for
// that rather than ending it by the signal (which would read as a crash). One that never unblocks
// it is killed after the stop's grace.
//
// The extension's side (ExtensionHostConnection) takes the inherited socket and checks the
// service in turn.

#include "Platform/ipc/PeerRequirement.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::host {

class ExtensionProcess {
public:
    struct Exit {
        bool signalled = false; // ended by a signal (else exited)
        int code = 0;           // the signal, or the exit status
    };

    /// Starts `executable` (resolved: links followed; it must be a regular executable file).
    /// Nothing, with `error` set, when it cannot be started.
    static std::unique_ptr<ExtensionProcess> start(const std::filesystem::path& executable,
                                                   const std::map<std::string, std::string>& extraEnvironment,
                                                   std::string& error);
    ~ExtensionProcess();
    ExtensionProcess(const ExtensionProcess&) = delete;
    ExtensionProcess& operator=(const ExtensionProcess&) = delete;

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }
    const std::filesystem::path& executable() const { return executable_; }
    /// The service's end of the pair (owned by the caller from now on; -1 after the first call).
    int takeSocket();
    /// The peer as the connection's credentials (the child's pid and this user).
    ipc::PeerCredentials credentials() const;

    /// Nothing when the process runs as this user the very executable that was started (read
    /// through /proc while the process is held by its pidfd), else why not.
    std::optional<std::string> checkPeer() const;

    /// Through the pidfd; false once the process is gone.
    bool signal(int signal) const;
    /// The exit once the process has ended (reaped then); nothing while it runs.
    std::optional<Exit> reap();
    /// Kills and reaps what is left of it.
    void kill();
    /// Asks it to end (SIGTERM), waits at most `grace` for it to, then kills it; reaps it either
    /// way. The exit, when it ended in time.
    std::optional<Exit> stop(std::chrono::milliseconds grace);

private:
    ExtensionProcess() = default;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int socket_ = -1;
    bool reaped_ = false;
    std::filesystem::path executable_;
};

/// Where the simulated wallpaper service runs from, under the system root (the program an
/// extension accepts as its host).
std::filesystem::path wallpaperServiceExecutable();

/// Nothing when process `pid` runs `executable` (both resolved) as this process's user,
/// read while a pidfd holds it; else why not.
std::optional<std::string> checkProcessExecutable(pid_t pid, const std::filesystem::path& executable);

} // namespace platform::host
