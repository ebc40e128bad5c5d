// The simulated system's wallpaper agent. WallpaperAgentHost (and `marivolt-host run`) runs it
// from the system root's "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/
// WallpaperAgent" (installed there as a copy, so that the running process's executable is that
// path) and starts it again after it ended. At start it applies the host's store rewrite setting
// (WallpaperAgentStoreRewrite: the real agent dropping a choice it cannot keep), before anything
// else: it is a small program, so the rewrite is done as soon as the process exists. Then it runs
// the wallpaper service (WallpaperService, beside its own executable, else in the host tools
// folder) as its child, which ends with it, and waits until a signal ends it.
#include "Platform/host/HostInstallation.hpp"
#include "Platform/host/SystemSettingsStore.hpp"
#include "Platform/host/WallpaperAgentStoreRewrite.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path servicePath() {
    std::error_code error;
    const auto beside = fs::read_symlink("/proc/self/exe", error).parent_path() / "WallpaperService";
    if (!error && ::access(beside.c_str(), X_OK) == 0) {
        return beside;
    }
    return platform::host::HostInstallation::toolsDirectory() / "WallpaperService";
}

} // namespace

int main(int, char** argv) {
    // The system's agent always has a store index: a fresh system root gets the default one.
    try {
        platform::host::SystemSettingsStore::createIfMissing();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "WallpaperAgent: %s\n", failure.what());
    }
    platform::host::WallpaperAgentStoreRewrite::applyAtStart();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    const pid_t agent = ::getpid();
    const auto service = servicePath();
    const pid_t child = ::fork();
    if (child == 0) {
        // The service ends with the agent, however the agent ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != agent) {
            ::_exit(0);
        }
        sigprocmask(SIG_UNBLOCK, &signals, nullptr);
        ::execv(service.c_str(), argv);
        std::fprintf(stderr, "WallpaperAgent: cannot run %s\n", service.c_str());
        ::_exit(127);
    }
    for (;;) {
        int signal = 0;
        sigwait(&signals, &signal);
        if (signal == SIGCHLD) {
            // The service ended on its own: the agent stays, as the real one does without a
            // wallpaper to show.
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            continue;
        }
        if (child > 0) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
        return 0;
    }
}
